/*
 * Starts a client with fresh call singletons on fakes, and turns event texts into Socket.IO frames
 * and back. A test accepts the connection before it sends events, as both go through the transport
 * that the client opened.
 */
#include "support/fake_call_server.h"

#include <QCoreApplication>
#include <QTest>
#include <utility>

#include "data/socket_handler.h"
#include "net/json_writer.h"
#include "rtc/call_preferences.h"
#include "rtc/call_roster.h"
#include "rtc/rtc_handler.h"
#include "rtc/rtc_seams.h"

QString callPacket(const QString& event, const QString& text) {
    QString out = QStringLiteral("[");
    appendJson(event, out);
    out += QLatin1Char(',');
    appendJson(text, out);
    out += QLatin1Char(']');
    return out;
}

FakeCallServer::FakeCallServer() {
    ProcessSingleton<RTCHandler>::reset();
    ProcessSingleton<CallRoster>::reset();
    ProcessSingleton<CallPreferences>::reset();
    installRtcSeams({stack, settings});
    SocketHandler::_instance().setUri("http://192.0.2.7:3000/");
}

FakeCallServer::~FakeCallServer() {
    // Runs while core, stack and settings still exist, since members are destroyed after this
    // body.
    ProcessSingleton<RTCHandler>::reset();
    ProcessSingleton<CallRoster>::reset();
    ProcessSingleton<CallPreferences>::reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void FakeCallServer::settle() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
    }
}

void FakeCallServer::acceptConnection() {
    // Lets a connection request still in the queue create its transport first.
    settle();
    FakeWebSocketTransport* transport = core.callTransport();
    QVERIFY(transport != nullptr);
    transport->handshake();
    transport->serverText("40");
}

void FakeCallServer::serverSends(const QString& event, const QString& text) {
    core.callTransport()->serverText(QStringLiteral("42") + callPacket(event, text));
    settle();
}

QStringList FakeCallServer::takeSent() {
    QStringList out;
    // Emptying the list makes each call return only new frames; those without "42" are dropped for
    // good.
    for (const QString& frame : std::exchange(core.callTransport()->sent, {})) {
        if (frame.startsWith(QStringLiteral("42"))) {
            out.append(frame.mid(2));
        }
    }
    return out;
}
