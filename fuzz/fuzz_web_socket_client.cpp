// Drives a WebSocketClient through arbitrary bytes from a loopback server,
// written in pieces that end anywhere, after a correct handshake or, when the
// first byte says so, after a handshake response of the input's own.
//
// Input: one flags byte (bit 0: the response is the first piece, with
// "%ACCEPT%" standing for the right accept), then pieces, each a length
// byte and that many bytes (the last one takes what is left).
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cstdint>
#include <memory>

#include "net/web_socket_client.h"

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "fuzz_web_socket_client";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

QByteArray acceptFor(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray keyOf(const QByteArray& request) {
    for (const QByteArray& line : request.split('\n')) {
        if (line.toLower().startsWith("sec-websocket-key:")) {
            return line.mid(line.indexOf(':') + 1).trimmed();
        }
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    application();
    static QTcpServer server;
    if (!server.isListening() && !server.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    if (size == 0) {
        return 0;
    }
    const bool ownResponse = (data[0] & 1) != 0;
    QList<QByteArray> pieces;
    for (size_t at = 1; at < size;) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const bool last = at + 1 + length >= size || data[at] == 0xFF;
        const size_t taken = last ? size - at - 1 : length;
        pieces.append(QByteArray(reinterpret_cast<const char*>(data + at + 1),
                                 static_cast<qsizetype>(taken)));
        at += 1 + taken;
    }

    auto client = std::make_unique<WebSocketClient>();
    client->setMaxMessageSize(4096);
    client->setClosingGraceMs(5);
    bool ended = false;
    QObject::connect(client.get(), &WebSocketClient::failed, [&ended] { ended = true; });
    QObject::connect(client.get(), &WebSocketClient::closed, [&ended] { ended = true; });
    // What a real user does with texts: reply, so writes happen mid-read.
    WebSocketClient* raw = client.get();
    client->setTextHandler([raw](QString&& text) {
        if (text.startsWith(u'c')) {
            raw->close();
        } else if (text.size() < 8) {
            raw->sendText(text);
        }
    });
    client->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())));
    if (!QTest::qWaitFor([] { return server.hasPendingConnections(); }, 2000)) {
        return 0;
    }
    std::unique_ptr<QTcpSocket> connection(server.nextPendingConnection());
    QByteArray request;
    (void)QTest::qWaitFor(
        [&] {
            request += connection->readAll();
            return request.contains("\r\n\r\n") || ended;
        },
        2000);
    const QByteArray accept = acceptFor(keyOf(request));
    qsizetype first = 0;
    if (ownResponse && !pieces.isEmpty()) {
        connection->write(pieces.first().replace("%ACCEPT%", accept));
        first = 1;
    } else {
        connection->write(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            accept + "\r\n\r\n");
    }
    connection->flush();
    QCoreApplication::processEvents();
    for (qsizetype i = first; i < pieces.size() && !ended; ++i) {
        connection->write(pieces[i]);
        connection->flush();
        // Lets the client read this piece before the next is written.
        (void)QTest::qWaitFor([&] { return connection->bytesToWrite() == 0; }, 100);
        QCoreApplication::processEvents();
    }
    if (!ended) {
        connection->disconnectFromHost();
        (void)QTest::qWaitFor([&] { return ended; }, 200);
    }
    client.reset();
    connection.reset();
    QCoreApplication::processEvents();
    return 0;
}
