/*
 * Tests an Engine.IO session from the outside, with each test playing the server by hand. Frames
 * go in through the fake transport, time moves only when a test advances the fake clock, and
 * results are read from the signal spies and the transport's list of sent frames. The session has
 * to receive the open packet before messages count, so tests either call openWith() or play the
 * handshake themselves. After that they cover unwrapping, the session id, the heartbeat, and the
 * ways a connection ends.
 */
#include <QSignalSpy>
#include <QTest>

#include "net/engine_io_session.h"
#include "support/fake_clock.h"
#include "support/fake_web_socket_transport.h"

namespace {

// A session on a fake transport and a fake clock, with spies on its signals.
struct Session {
    // The order of these fields matters. The session is built from the transport and clock and the
    // spies from the session, and destruction runs in reverse. Several tests also unpack the
    // struct with structured bindings, which go by position, so a field added or moved here must
    // be changed there too.
    FakeClock clock;
    FakeWebSocketTransport transport;
    EngineIoSession session{transport, clock};
    QSignalSpy opened{&session, &EngineIoSession::opened};
    QSignalSpy failed{&session, &EngineIoSession::failed};
    QSignalSpy lost{&session, &EngineIoSession::lost};
    QSignalSpy messages{&session, &EngineIoSession::message};
    QSignalSpy attachments{&session, &EngineIoSession::attachment};

    // Opens and plays the server's open packet.
    void openWith(int pingIntervalMs, int pingTimeoutMs) {
        session.open(QUrl("ws://127.0.0.1:1/"));
        transport.handshake(pingIntervalMs, pingTimeoutMs);
    }
};

}  // namespace

class TestEngineIoSession : public QObject {
    Q_OBJECT
  private slots:
    void handshakeOpensAndMessagesUnwrap() {
        Session s;
        auto& [clock, transport, session, opened, failed, lost, messages, attachments] = s;
        session.open(QUrl("ws://127.0.0.1:1/socket.io/?EIO=3&transport=websocket"));
        transport.acceptOpen();
        transport.serverText("40");  // before the open packet: ignored
        QCOMPARE(messages.size(), 0);
        transport.handshake();
        QCOMPARE(opened.size(), 1);
        QVERIFY(session.isOpen());
        // Of the seven frames from here on only two come through. "40" loses its leading 4 and
        // arrives as "0", and the binary 04 01 02 loses its type byte and arrives as 01 02.
        transport.serverText("40");
        transport.serverText("6");   // noop
        transport.serverText("7x");  // unknown engine type
        transport.serverText("");
        transport.serverBinary(QByteArray("\x04\x01\x02", 3));
        transport.serverBinary(QByteArray("\x01\x02", 2));  // no 0x04 type byte
        transport.serverBinary(QByteArray());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), "0");
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.at(0).at(0).toByteArray(), QByteArray("\x01\x02", 2));
        // Sending adds the same leading 4 that receiving strips.
        session.send("2[\"x\"]");
        QCOMPARE(transport.sent, QStringList{"42[\"x\"]"});
    }

    // The open packet's "sid" while that connection is open, and only then:
    // it is what name claims are signed with.
    void sessionIdIsTheOpenPacketsWhileOpen() {
        Session s;
        EngineIoSession& session = s.session;
        QCOMPARE(session.sessionId(), "");
        s.openWith(25000, 20000);
        QCOMPARE(session.sessionId(), "fake");
        s.transport.serverClose("gone");
        QCOMPARE(session.sessionId(), "");
        // An id that is a number, or missing, does not fail the handshake: the session opens and
        // reports an empty id.
        const QStringList opens{R"(0{"sid":"second","pingInterval":1000,"pingTimeout":1000})",
                                R"(0{"sid":7,"pingInterval":1000,"pingTimeout":1000})",
                                R"(0{"pingInterval":1000,"pingTimeout":1000})"};
        const QStringList expected{"second", "", ""};
        // One session is reused for every round, so this also checks that an id never survives
        // into the next connection.
        for (int i = 0; i < opens.size(); ++i) {
            session.open(QUrl("ws://127.0.0.1:1/"));
            s.transport.acceptOpen();
            s.transport.serverText(opens[i]);
            QVERIFY(session.isOpen());
            QCOMPARE(session.sessionId(), expected[i]);
            session.close();
            QCOMPARE(session.sessionId(), "");
        }
    }

    void badHandshakeFails_data() {
        QTest::addColumn<QString>("open");
        QTest::newRow("not json") << "0{";
        // From here on the rows are valid JSON with a good pingTimeout, so only the interval can
        // be the cause of the failure. 1e300 is a valid JSON number but far beyond any int.
        QTest::newRow("no interval") << R"(0{"pingTimeout":1000})";
        QTest::newRow("zero interval") << R"(0{"pingInterval":0,"pingTimeout":1000})";
        QTest::newRow("text interval") << R"(0{"pingInterval":"5","pingTimeout":1000})";
        QTest::newRow("absurd interval") << R"(0{"pingInterval":1e300,"pingTimeout":1000})";
    }
    void badHandshakeFails() {
        QFETCH(QString, open);
        Session s;
        auto& [clock, transport, session, opened, failed, lost, messages, attachments] = s;
        session.open(QUrl("ws://127.0.0.1:1/"));
        transport.acceptOpen();
        transport.serverText(open);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), "invalid handshake");
        QVERIFY(!session.isOpen());
        QVERIFY(!transport.isOpen);
    }

    // The client pings every pingInterval; answered pings keep it open, and
    // anything the server sends counts as a sign of life.
    void pingsKeepItAlive() {
        Session s;
        s.openWith(100, 80);
        int pings = 0;
        for (int ms = 0; ms < 1000; ms += 10) {
            s.clock.advance(10);
            // Taking each ping out of the list counts it once, and the pong goes back within the
            // same 10 ms step, well inside the 80 ms timeout.
            while (s.transport.sent.removeOne("2")) {
                ++pings;
                s.transport.serverText("3");
            }
        }
        QCOMPARE(s.lost.size(), 0);
        QCOMPARE(pings, 10);  // at 100, 200, ... 1000 ms
    }

    // No pong within pingTimeout: the connection counts as lost, exactly then.
    void missingPongLosesTheConnection() {
        Session s;
        s.openWith(100, 50);
        // The ping leaves at 100 ms, so with a 50 ms timeout the connection must still stand at
        // 149 ms and be lost at 150 ms.
        s.clock.advance(100);
        QCOMPARE(s.transport.sent, QStringList{"2"});
        s.clock.advance(49);
        QCOMPARE(s.lost.size(), 0);
        s.clock.advance(1);
        QCOMPARE(s.lost.size(), 1);
        QCOMPARE(s.lost.at(0).at(0).toString(), "ping timeout");
        QVERIFY(!s.transport.isOpen);
    }

    void serverCloseAndTransportLoss() {
        // A close packet from the server and a dropped transport must look the same to the
        // listener: one signal, same reason.
        for (const bool enginePacket : {true, false}) {
            Session s;
            auto& [clock, transport, session, opened, failed, lost, messages, attachments] = s;
            s.openWith(25000, 20000);
            if (enginePacket) {
                transport.serverText("1");
            } else {
                transport.serverClose();
            }
            QCOMPARE(lost.size(), 1);
            QCOMPARE(lost.at(0).at(0).toString(), "transport close");
        }
    }

    void quietCloseSignalsNothing() {
        Session s;
        s.openWith(50, 50);
        s.session.close();
        s.transport.serverText("42[\"late\"]");
        QCOMPARE(s.clock.pendingTimers(), 0);  // the heartbeat stopped with it
        // Long enough for a heartbeat left running to ping at 50 ms and report a loss at 100 ms.
        s.clock.advance(1000);
        QCOMPARE(s.lost.size(), 0);
        QCOMPARE(s.failed.size(), 0);
        QCOMPARE(s.messages.size(), 0);
        QCOMPARE(s.transport.sent, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestEngineIoSession)
#include "test_engine_io_session.moc"
