/*
 * Exercises a WebSocketClient over real loopback sockets, against a server whose bytes each test
 * scripts down to single header bits. ScriptedServer parses the handshake request and the client's
 * frames by itself, while ClientEvents turns the client's signals and text callback into one
 * ordered list of strings. A typical test opens the client, writes prepared frames, then compares
 * that list, the client's state and the frames the server recorded. The server runs on the test's
 * own thread, so nothing moves until the event loop spins; that is why the tests wait with QTRY_
 * macros or qWaitFor() instead of checking at once.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <memory>

#include "net/web_socket_client.h"

namespace {

// Opcodes with bit 0x8 set are control frames: the protocol lets them carry at most 125 bytes and
// forbids fragmenting them. The others carry message data, and a continuation extends the message
// begun by an earlier text or binary frame.
constexpr quint8 kContinuation = 0x0;
constexpr quint8 kText = 0x1;
constexpr quint8 kBinary = 0x2;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;

// A frame as a server writes it; `firstByteBits` adds to FIN and the opcode
// (such as a reserved bit), and a masked one is what a server must not send.
QByteArray serverFrame(quint8 opcode, const QByteArray& payload, bool final = true,
                       quint8 firstByteBits = 0, bool masked = false) {
    QByteArray frame;
    // FIN is the top bit and the opcode the low four, so a final text frame starts with 0x81 and
    // the same frame with `firstByteBits` 0x40 starts with 0xC1.
    frame += char((final ? 0x80 : 0) | firstByteBits | opcode);
    const quint8 maskBit = masked ? 0x80 : 0;
    const auto length = static_cast<quint64>(payload.size());
    // Lengths up to 125 fit in the second byte itself. The values 126 and 127 are markers there,
    // for a 16-bit or a 64-bit length that follows.
    if (length < 126) {
        frame += char(maskBit | length);
    } else if (length <= 0xFFFF) {
        frame += char(maskBit | 126);
        // High byte first: a payload of 300 bytes (0x012C) gives the header bytes 7E 01 2C after
        // the first one.
        frame += char(length >> 8);
        frame += char(length & 0xFF);
    } else {
        frame += char(maskBit | 127);
        // Eight bytes, most significant first, so 65536 becomes 00 00 00 00 00 01 00 00.
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += char((length >> shift) & 0xFF);
        }
    }
    if (!masked) {
        return frame + payload;
    }
    // Any key will do, since only the mask bit matters to the test that asks for this. The payload
    // is still masked properly, so the frame is well formed apart from its direction.
    const QByteArray key("\x11\x22\x33\x44", 4);
    frame += key;
    for (qsizetype i = 0; i < payload.size(); ++i) {
        frame += char(payload[i] ^ key[i % 4]);
    }
    return frame;
}

QByteArray textFrame(const QString& text, bool final = true) {
    return serverFrame(kText, text.toUtf8(), final);
}

// Gives the two-byte big-endian code and then the reason: 1000 (0x03E8) becomes 03 E8. Without a
// reason the payload is exactly those two bytes, which is also the form expected in the client's
// own close frames.
QByteArray closePayload(quint16 code, const QByteArray& reason = {}) {
    QByteArray payload(2, Qt::Uninitialized);
    qToBigEndian<quint16>(code, payload.data());
    return payload + reason;
}

// The header of a frame announcing a payload it does not carry; by default
// a whole text message.
QByteArray announcedLength(quint64 length, quint8 firstByte = 0x81) {
    // The 64-bit form is used whatever the length, even for 41, so the header is always ten bytes.
    // `firstByte` can turn it into a first text fragment (0x01) or a final continuation (0x80).
    QByteArray header;
    header += char(firstByte);
    // 127 with the mask bit clear, as a server's frame must have it.
    header += char(0x7F);
    for (int shift = 56; shift >= 0; shift -= 8) {
        header += char((length >> shift) & 0xFF);
    }
    return header;
}

// Computes the handshake accept: the SHA-1 of the key followed by the protocol's fixed GUID, in
// Base64. The key goes in as the Base64 text of the header, not decoded, so stray spaces around it
// would change the result.
QByteArray acceptFor(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

// "%ACCEPT%" in a scripted handshake answer stands for the right accept.
// Long enough for a server to answer on loopback, short enough not to slow
// the tests that wait for the client to end the TCP connection.
constexpr int kShortGraceMs = 200;

// The accept depends on the key in the request, so it can only be filled in when the answer is
// written, not here.
const QByteArray kAcceptingAnswer =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n";

// A frame the client sent, as the server read it.
struct ClientFrame {
    quint8 opcode = 0;
    bool final = false;
    bool masked = false;
    quint8 lengthField = 0;  // the 7-bit length (126 and 127 announce longer ones)
    // Four bytes, or empty when the frame came unmasked.
    QByteArray maskKey;
    QByteArray payload;  // unmasked
    // Lets a test compare the header and the masked payload byte for byte, which the parsed fields
    // alone would not allow.
    QByteArray raw;      // the frame's bytes as they came
};

// The close frame a client must write for that code, under its mask key.
QByteArray maskedCloseFrame(quint16 code, const QByteArray& maskKey) {
    // 0x88 is FIN with the close opcode; 0x82 is the mask bit with a length of 2, the code alone
    // without a reason.
    QByteArray frame("\x88\x82", 2);
    frame += maskKey;
    const QByteArray payload = closePayload(code);
    for (qsizetype i = 0; i < payload.size(); ++i) {
        frame += char(payload[i] ^ maskKey[i % 4]);
    }
    return frame;
}

// A WebSocket server on one local port playing a script: it answers the
// handshake as told, records the request and the client's frames, and
// writes whatever bytes a test gives it. One connection at a time.
class ScriptedServer : public QObject {
  public:
    // Takes the listening object from the caller so that a configured QSslServer can stand in for
    // the plain one; everything after the accept works the same on both.
    explicit ScriptedServer(std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>(),
                            const QHostAddress& address = QHostAddress::LocalHost)
        : _server(std::move(server)) {
        // This signal comes once a socket is in the pending queue. For a QSslServer that is after
        // the TLS handshake, so accept() gets a socket that is ready for HTTP.
        connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this,
                &ScriptedServer::accept);
        // Port 0 lets the system pick a free one, so tests cannot collide; url() and port() report
        // the choice. A failure to listen shows only through isListening().
        _server->listen(address, 0);
    }

    ~ScriptedServer() override {
        // The connections end with the server, after this object's members:
        // their last signals must not reach it.
        for (QTcpSocket* socket : _server->findChildren<QTcpSocket*>()) {
            // Accepted sockets are children of the QTcpServer, so the search also finds those of
            // earlier connections. `_server` is declared before `_connection` and `_received` and
            // so is destroyed after them, while the lambdas set up in accept() use both.
            socket->disconnect(this);
        }
    }

    bool isListening() const { return _server->isListening(); }
    QUrl url(const QString& scheme = QStringLiteral("ws"),
             const QString& pathAndQuery = "/") const {
        const QString host = _server->serverAddress().protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(_server->serverAddress().toString())
                                 : _server->serverAddress().toString();
        // The path goes in last because each arg() call looks for place markers in the text built
        // so far, and an escape such as "%20" looks like one.
        return QUrl(QStringLiteral("%1://%2:%3%4")
                        .arg(scheme, host)
                        .arg(_server->serverPort())
                        .arg(pathAndQuery));
    }
    quint16 port() const { return _server->serverPort(); }

    // The handshake answer; "%ACCEPT%" becomes the right accept, and an empty
    // one leaves the request unanswered.
    QByteArray answer = kAcceptingAnswer;
    // Bytes written right after the answer, in the same write.
    QByteArray afterAnswer;

    // Doubles as the parser's state: while it is empty, incoming bytes belong to the handshake;
    // once set, they are frames.
    QByteArray request;  // as received
    QByteArray key;      // its Sec-WebSocket-Key
    // Holds the current connection's frames only, since accept() clears it. A frame appears here
    // once all its bytes have come.
    QList<ClientFrame> frames;
    // Turns true when the current connection's socket disconnects, whichever side ended it.
    bool clientGone = false;

    // Needs an accepted connection, as `_connection` is used unchecked: wait for the request or
    // for opened() first.
    void write(const QByteArray& bytes) {
        _connection->write(bytes);
        // Hands the bytes to the system now instead of at the next turn of the event loop, so that
        // successive calls are not gathered into one write.
        _connection->flush();
    }
    // Writes in small pieces of changing sizes, letting the client read
    // after each, so its reads end anywhere in a frame.
    void writeInPieces(const QByteArray& bytes) {
        // One round of nine pieces covers 234 bytes. The single bytes split headers and UTF-8
        // sequences, and the 200 keeps long inputs from taking too many turns.
        static constexpr int kPieceSizes[] = {1, 2, 3, 1, 5, 8, 13, 1, 200};
        qsizetype at = 0;
        for (int i = 0; at < bytes.size(); ++i) {
            const qsizetype size = kPieceSizes[i % std::size(kPieceSizes)];
            // mid() stops at the end of the data, so the last piece may be shorter than its size;
            // `at` then passes the end and the loop stops.
            write(bytes.mid(at, size));
            at += size;
            // The client reads only while events are processed, so without this the pieces would
            // pile up and be read together.
            QCoreApplication::processEvents();
        }
    }
    void writeAnswer() { write(QByteArray(answer).replace("%ACCEPT%", acceptFor(key))); }
    // Closes after what was already written has gone out, so write() followed by hangUp() still
    // delivers the bytes.
    void hangUp() { _connection->disconnectFromHost(); }

  private:
    // Makes the newest socket the current one and starts its record afresh, so a client that opens
    // twice on one server leaves only its second handshake in `request`, `key` and `frames`.
    void accept() {
        QTcpSocket* socket = _server->nextPendingConnection();
        if (socket == nullptr) {
            return;
        }
        _connection = socket;
        _received.clear();
        request.clear();
        key.clear();
        frames.clear();
        clientGone = false;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A socket replaced by a newer connection may still have data or a disconnect to
            // report; this check, here and below, keeps it from touching the newer one's record.
            if (socket == _connection) {
                _received += socket->readAll();
                // One read may hold the end of the request and the first frames. readRequest()
                // takes its part out of `_received`, and readFrames() then goes on with the rest.
                readRequest();
                readFrames();
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == _connection) {
                clientGone = true;
            }
        });
    }

    // Acts once per connection, when the blank line that ends the header has arrived. Until then
    // the bytes stay in `_received`.
    void readRequest() {
        const qsizetype end = _received.indexOf("\r\n\r\n");
        // The check on `request` also keeps a "\r\n\r\n" inside later frame bytes from being taken
        // for a second request.
        if (!request.isEmpty() || end < 0) {
            return;
        }
        request = _received.left(end + 4);
        _received.remove(0, end + 4);
        // Splitting at '\n' leaves a '\r' at each line's end, which trimmed() removes from the
        // key. Header names are compared in lower case, as HTTP ignores their case.
        for (const QByteArray& line : request.split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:")) {
                key = line.mid(line.indexOf(':') + 1).trimmed();
            }
        }
        if (!answer.isEmpty()) {
            // One write for both, so that the client can find frames in the same read as the end
            // of the handshake header. The copy keeps the placeholder in `answer` for a later
            // connection.
            write(QByteArray(answer).replace("%ACCEPT%", acceptFor(key)) + afterAnswer);
        }
    }

    // Takes whole frames off the front of `_received` and stops at the first incomplete one,
    // leaving its bytes untouched to be parsed again from the start at the next read. Two bytes
    // are the least that tell the opcode and the length field.
    void readFrames() {
        while (!request.isEmpty() && _received.size() >= 2) {
            const auto* data = reinterpret_cast<const uchar*>(_received.constData());
            ClientFrame frame;
            frame.final = (data[0] & 0x80) != 0;
            frame.opcode = data[0] & 0xF;
            frame.masked = (data[1] & 0x80) != 0;
            frame.lengthField = data[1] & 0x7F;
            qsizetype at = 2;
            quint64 length = frame.lengthField;
            // `at` becomes the offset just past the length. With a length field of 126 and the
            // bytes 00 7E, the payload has 126 bytes and `at` is 4, so a masked frame takes 4 + 4
            // + 126 = 134 bytes.
            if (frame.lengthField == 126) {
                if (_received.size() < 4) {
                    return;
                }
                length = qFromBigEndian<quint16>(data + 2);
                at = 4;
            } else if (frame.lengthField == 127) {
                if (_received.size() < 10) {
                    return;
                }
                length = qFromBigEndian<quint64>(data + 2);
                at = 10;
            }
            const qsizetype keySize = frame.masked ? 4 : 0;
            if (_received.size() < at + keySize + qsizetype(length)) {
                return;
            }
            frame.raw = _received.left(at + keySize + qsizetype(length));
            frame.maskKey = _received.mid(at, keySize);
            frame.payload = _received.mid(at + keySize, qsizetype(length));
            // The mask test belongs in the loop condition: without a mask `maskKey` is empty and
            // must not be indexed.
            for (qsizetype i = 0; frame.masked && i < frame.payload.size(); ++i) {
                frame.payload[i] = char(frame.payload[i] ^ frame.maskKey[i % 4]);
            }
            // `data` points into `_received`, so this must come after its last use; the next round
            // fetches the pointer anew.
            _received.remove(0, at + keySize + qsizetype(length));
            frames.append(frame);
        }
    }

    std::unique_ptr<QTcpServer> _server;
    // Becomes null by itself when the socket is deleted.
    QPointer<QTcpSocket> _connection;
    QByteArray _received;
};

// Everything a client reports, in order: "opened", "text:…", "binary:<hex>",
// "failed:…", "closed:…".
struct ClientEvents {
    // Takes the client's text handler for itself, so a test that sets its own handler afterwards
    // gets no more entries in `texts`. The handler keeps `this`, so the object must be alive
    // whenever a text arrives.
    explicit ClientEvents(WebSocketClient& client) {
        QObject::connect(&client, &WebSocketClient::opened, &context,
                         [this] { events << QStringLiteral("opened"); });
        QObject::connect(&client, &WebSocketClient::failed, &context,
                         [this](const QString& error) { events << "failed:" + error; });
        QObject::connect(&client, &WebSocketClient::closed, &context,
                         [this](const QString& reason) { events << "closed:" + reason; });
        QObject::connect(&client, &WebSocketClient::binaryReceived, &context,
                         [this](const QByteArray& bytes) {
                             events << "binary:" + QString::fromLatin1(bytes.toHex());
                         });
        client.setTextHandler([this](QString&& text) {
            // Full texts go to `texts`, while `events` keeps only the first 40 characters; a test
            // expecting a long message in `events` has to cut it the same way.
            texts << text;
            events << "text:" + text.left(40);
        });
    }
    // Counts by prefix, so "failed:" matches whatever the error text is.
    int count(const QString& prefix) const {
        return int(std::count_if(events.begin(), events.end(),
                                 [&prefix](const QString& e) { return e.startsWith(prefix); }));
    }

    // The receiver of the signal connections: when it is destroyed, Qt drops them.
    QObject context;
    QStringList events;
    QStringList texts;
};

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in `_data` fills a table for
// the one named before the suffix, which then runs once per row with its values read by QFETCH.
// Each test builds its own server and client, so no connection carries over from one row to the
// next.
class TestWebSocketClient : public QObject {
    Q_OBJECT

    // Opens `client` on `server` and waits for opened().
    static bool openOn(WebSocketClient& client, ScriptedServer& server, ClientEvents& events) {
        client.open(server.url());
        // Spins the event loop until the event shows up or qWaitFor() times out. It expects
        // exactly one "opened", so it suits only the first opening recorded in `events`.
        return QTest::qWaitFor([&] { return events.count("opened") == 1; });
    }

  private slots:
    // The server's accept for the RFC's sample key is the RFC's sample answer.
    void scriptedServerComputesTheKnownAccept() {
        // Ties acceptFor() to a published pair, so that the handshake tests do not merely compare
        // the client with a helper sharing its mistake.
        QCOMPARE(acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    }

    void handshakeRequest_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("path and query") << "127.0.0.1"
                                        << "/socket.io/?EIO=3&transport=websocket"
                                        << QByteArray("/socket.io/?EIO=3&transport=websocket");
        // The URL has no path at all, but a request line cannot have an empty target: the client
        // must send "/".
        QTest::newRow("no path") << "127.0.0.1"
                                 << "" << QByteArray("/");
        // Escapes must go out as they stand: decoding "%20" would put a space in the middle of the
        // request line.
        QTest::newRow("encoded path") << "127.0.0.1"
                                      << "/a%20b/?q=%C3%A4" << QByteArray("/a%20b/?q=%C3%A4");
        QTest::newRow("IPv6 host") << "::1"
                                   << "/x" << QByteArray("/x");
    }
    void handshakeRequest() {
        QFETCH(QString, address);
        QFETCH(QString, pathAndQuery);
        QFETCH(QByteArray, target);
        ScriptedServer server(std::make_unique<QTcpServer>(), QHostAddress(address));
        // A machine without IPv6 cannot listen on ::1, which says nothing about the client, so the
        // row is skipped rather than failed.
        if (!server.isListening()) {
            QSKIP("no such loopback address here");
        }
        WebSocketClient client;
        ClientEvents events(client);
        client.open(server.url(QStringLiteral("ws"), pathAndQuery));
        // Checked before the event loop runs: open() only starts the connection.
        QCOMPARE(client.state(), WebSocketClient::State::Connecting);
        QTRY_COMPARE(events.events, QStringList{"opened"});
        QCOMPARE(client.state(), WebSocketClient::State::Open);

        // Trimming the whole request first drops the blank line at its end, so the split gives no
        // empty lines; the loop then removes each line's '\r'.
        QList<QByteArray> lines = server.request.trimmed().split('\n');
        for (QByteArray& line : lines) {
            line = line.trimmed();
        }
        // The request line has to come first. The headers are looked up anywhere in the list,
        // since their order does not matter.
        QCOMPARE(lines.takeFirst(), "GET " + target + " HTTP/1.1");
        // The Host header takes IPv6 addresses in brackets, and the port must be there because it
        // is not the scheme's default.
        const QByteArray host =
            address.contains(':') ? "[" + address.toLatin1() + "]" : address.toLatin1();
        QVERIFY(lines.contains("Host: " + host + ":" + QByteArray::number(server.port())));
        QVERIFY(lines.contains("Upgrade: websocket"));
        QVERIFY(lines.contains("Connection: Upgrade"));
        QVERIFY(lines.contains("Sec-WebSocket-Version: 13"));
        // The protocol asks for a 16-byte nonce, which is 24 characters in Base64.
        QCOMPARE(QByteArray::fromBase64(server.key).size(), 16);
    }

    void keysDifferBetweenConnections() {
        ScriptedServer server;
        WebSocketClient client;
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        const QByteArray firstKey = server.key;
        // Opens again without closing first. Waiting for the second "opened" ensures that
        // `server.key` already belongs to the new request.
        client.open(server.url());
        QTRY_COMPARE(events.count("opened"), 2);
        QVERIFY(server.key != firstKey);
    }

    void handshakeAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("hangUp");
        // Empty: the connection opens.
        QTest::addColumn<QString>("failure");
        QTest::newRow("canonical") << kAcceptingAnswer << false << QString();
        // Header names and these values ignore case, Connection is a comma-separated list in which
        // "upgrade" may come second, and the space after a colon is optional.
        QTest::newRow("names and values in other cases")
            << QByteArray(
                   "HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\n"
                   "CONNECTION: keep-alive, upgrade\r\nsec-websocket-accept:%ACCEPT%\r\n\r\n")
            << false << QString();
        // A well-formed accept, but for another key: the client must compare the value and not
        // just see that there is one.
        QTest::newRow("wrong accept")
            << QByteArray(kAcceptingAnswer).replace("%ACCEPT%", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")
            << false << "WebSocket handshake refused: wrong Sec-WebSocket-Accept";
        QTest::newRow("no accept")
            << QByteArray("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n")
            << false << "WebSocket handshake refused: wrong Sec-WebSocket-Accept";
        QTest::newRow("bad request")
            << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n") << false
            << "WebSocket handshake refused: HTTP/1.1 400 Bad Request";
        // All the headers are right, so only the status code can make the client refuse.
        QTest::newRow("plain HTTP answer")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n")
            << false << "WebSocket handshake refused: HTTP/1.1 200 OK";
        QTest::newRow("no Upgrade")
            << QByteArray(
                   "HTTP/1.1 101 OK\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n")
            << false << "WebSocket handshake refused: no \"Upgrade: websocket\" header";
        QTest::newRow("upgrade to something else")
            << QByteArray(
                   "HTTP/1.1 101 OK\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n")
            << false << "WebSocket handshake refused: no \"Upgrade: websocket\" header";
        QTest::newRow("Connection without upgrade")
            << QByteArray(
                   "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n"
                   "Sec-WebSocket-Accept: %ACCEPT%\r\n\r\n")
            << false << "WebSocket handshake refused: no \"Connection: Upgrade\" header";
        // The client's request offers no extension, so a server choosing one would go on to send
        // frames the client cannot read.
        QTest::newRow("extension not offered")
            << QByteArray(
                   "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: %ACCEPT%\r\n"
                   "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n")
            << false
            << "WebSocket handshake refused: the server chose what was not offered "
               "(sec-websocket-extensions: permessage-deflate)";
        // The header never ends, so the client has to give up on its size: waiting for the blank
        // line would last forever.
        QTest::newRow("endless header")
            << "HTTP/1.1 101 OK\r\nX-Filler: " + QByteArray(20000, 'a') << false
            << "WebSocket handshake refused: response header too large";
        QTest::newRow("hang-up before the answer")
            << QByteArray() << true << "The remote host closed the connection";
        // Part of a valid header must not count as an answer; the end of the connection is
        // reported just as if nothing had come.
        QTest::newRow("hang-up in the middle of the answer")
            << QByteArray("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\n") << true
            << "The remote host closed the connection";
    }
    void handshakeAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, hangUp);
        QFETCH(QString, failure);
        ScriptedServer server;
        server.answer = answer;
        WebSocketClient client;
        ClientEvents events(client);
        client.open(server.url());
        if (hangUp) {
            // Before the request there may be no accepted connection to hang up. Once it is seen,
            // readRequest() has also written the row's partial answer, which hangUp() lets out
            // first.
            QTRY_VERIFY(!server.request.isEmpty());
            server.hangUp();
        }
        if (failure.isEmpty()) {
            QTRY_COMPARE(events.events, QStringList{"opened"});
            QCOMPARE(client.state(), WebSocketClient::State::Open);
            return;
        }
        QTRY_COMPARE(events.events, QStringList{"failed:" + failure});
        QCOMPARE(client.state(), WebSocketClient::State::Closed);
        // Nothing more once the connection is gone on both sides.
        QTRY_VERIFY(server.clientGone);
        // Compared again after the disconnect, which would reveal a closed() or a second failed()
        // sent late.
        QCOMPARE(events.events, QStringList{"failed:" + failure});
    }

    void framesRightAfterTheAnswerAreKept() {
        ScriptedServer server;
        // The explicit size is needed because a plain literal would end at its zero byte, leaving
        // an empty payload.
        server.afterAnswer = textFrame("first") + serverFrame(kBinary, QByteArray("\x00\xff", 2)) +
                             textFrame("second");
        WebSocketClient client;
        ClientEvents events(client);
        client.open(server.url());
        const QStringList expected{"opened", "text:first", "binary:00ff", "text:second"};
        QTRY_COMPARE(events.events, expected);
    }

    // Every length encoding, and UTF-8 sequences of every length.
    void textsArriveWhole_data() {
        QTest::addColumn<QString>("text");
        // An empty message is still a message: it must be delivered, not skipped for having no
        // payload.
        QTest::newRow("empty") << QString();
        QTest::newRow("125 bytes, 7-bit length") << QString(125, 'a');
        QTest::newRow("126 bytes, 16-bit length") << QString(126, 'b');
        QTest::newRow("65535 bytes, 16-bit length") << QString(65535, 'c');
        QTest::newRow("65536 bytes, 64-bit length") << QString(65536, 'd');
        QTest::newRow("2-byte sequences") << QStringLiteral("Grüße, café, ñandú");
        QTest::newRow("3-byte sequences") << QStringLiteral("€ ☃ 中文 ✓");
        QTest::newRow("4-byte sequences") << QStringLiteral("😀 𝄞 🎉");
        // Each repeat is 2 + 3 + 4 = 9 bytes, so the 90000 bytes need the 64-bit length and are
        // likely to be read in several parts, some ending inside a sequence.
        QTest::newRow("long non-ASCII") << QStringLiteral("ä€😀").repeated(10000);
        // Not a byte-order mark: "\uFEFF1" is not Engine.IO's close packet "1".
        QTest::newRow("leading U+FEFF") << QString(QChar(0xFEFF)) + QStringLiteral("1");
        // It is sent as EF BB BF, which QString::fromUtf8() drops at the start of its input; the
        // client must not lose it that way.
        QTest::newRow("U+FEFF alone") << QString(QChar(0xFEFF));
    }
    void textsArriveWhole() {
        QFETCH(QString, text);
        ScriptedServer server;
        WebSocketClient client;
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        // The second message shows that the client found the exact end of the first: one byte too
        // many or too few would spoil the next header.
        server.write(textFrame(text) + textFrame("end"));
        QTRY_COMPARE(events.texts.size(), 2);
        QCOMPARE(events.texts.first(), text);
    }

    // A flood delivers the same messages in the same order however the
    // reads cut it.
    void floodArrivesInOrder_data() {
        QTest::addColumn<bool>("inPieces");
        QTest::newRow("one write") << false;
        QTest::newRow("small pieces") << true;
    }
    void floodArrivesInOrder() {
        QFETCH(bool, inPieces);
        QStringList messages;
        // The filler runs from 0 to 249 characters, so frames with 7-bit and 16-bit lengths
        // alternate: message 1 has 37 filler characters, message 4 has 148. Every seventh message
        // uses a two-byte character, so its byte and character counts differ.
        for (int i = 0; i < 1500; ++i) {
            messages << QStringLiteral("42[\"message\",{\"n\":%1,\"text\":\"%2\"}]")
                            .arg(i)
                            .arg(QString(i * 37 % 250, QChar(i % 7 == 0 ? 0x00e9 : 'x')));
        }
        // Past 65535 bytes, this puts one frame with a 64-bit length in the midst of the short
        // ones.
        messages.insert(700, QString(70000, 'L'));
        QByteArray bytes;
        for (const QString& message : messages) {
            bytes += textFrame(message);
        }
        ScriptedServer server;
        WebSocketClient client;
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        if (inPieces) {
            server.writeInPieces(bytes);
        } else {
            server.write(bytes);
        }
        QTRY_COMPARE(events.texts.size(), messages.size());
        QCOMPARE(events.texts, messages);
    }

    // Control frames may come between the fragments of a message; a UTF-8
    // sequence may be cut between fragments.
    void fragmentsAndControlFrames() {
        ScriptedServer server;
        WebSocketClient client;
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        // In UTF-8 this is 77 C3 B6 72 6C 64. Cutting after two bytes leaves C3 at the end of one
        // fragment and B6 at the start of the next, so a client decoding each fragment alone would
        // fail.
        const QByteArray wörld = QStringLiteral("wörld").toUtf8();
        // The ping and the pong must not disturb the message being gathered. In the binary message
        // the middle fragment is empty, and the final byte FF, which UTF-8 never contains, must
        // pass unchecked.
        server.write(serverFrame(kText, "Hello, ", false) + serverFrame(kPing, "are you there?") +
                     serverFrame(kContinuation, wörld.left(2), false) +
                     serverFrame(kPong, "unasked") + serverFrame(kContinuation, wörld.mid(2)) +
                     serverFrame(kBinary, QByteArray("\x00\x01", 2), false) +
                     serverFrame(kContinuation, "", false) + serverFrame(kContinuation, "\xff") +
                     textFrame("after"));
        const QStringList expected{"opened", "text:Hello, wörld", "binary:0001ff", "text:after"};
        QTRY_COMPARE(events.events, expected);
        // Only the ping asks for an answer, so the unasked pong must not bring a second frame. The
        // pong has to repeat the ping's payload.
        QTRY_COMPARE(server.frames.size(), 1);
        const ClientFrame pong = server.frames.first();
        QCOMPARE(pong.opcode, kPong);
        QVERIFY(pong.final);
        QVERIFY(pong.masked);
        QCOMPARE(pong.payload, QByteArray("are you there?"));
    }

    // Fragments read in pieces that end anywhere (in headers, in payloads,
    // in a UTF-8 sequence) make the same message, right at the limit.
    void fragmentsCutAnywhereArriveWhole() {
        // Each repeat is 2 + 3 + 4 + 3 = 12 bytes, 6000 in all.
        const QByteArray text = QStringLiteral("ä€😀xyz").repeated(500).toUtf8();
        QByteArray bytes;
        qsizetype at = 0;
        for (int i = 0; at < text.size(); ++i) {
            // The sizes run 0, 97, 194 and so on up to 679, then wrap to 76. The first fragment is
            // thus empty, yet still sets the message's type; the nineteenth is cut from 346 to the
            // 259 bytes left and carries FIN.
            const qsizetype size = std::min<qsizetype>(i * 97 % 700, text.size() - at);
            const bool last = at + size == text.size();
            bytes += serverFrame(i == 0 ? kText : kContinuation, text.mid(at, size), last);
            if (i % 3 == 1) {
                bytes += serverFrame(kPing, "p");
            }
            at += size;
        }
        ScriptedServer server;
        WebSocketClient client;
        // Exactly the message's payload, so a client that counted frame headers or the pings in
        // between towards the limit would refuse it.
        client.setMaxMessageSize(text.size());
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        server.writeInPieces(bytes + textFrame("after"));
        QTRY_COMPARE(events.texts.size(), 2);
        QCOMPARE(events.texts.first(), QString::fromUtf8(text));
        QCOMPARE(events.texts.last(), QStringLiteral("after"));
        QCOMPARE(client.state(), WebSocketClient::State::Open);
    }

    void protocolErrors_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("maxMessageSize");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("what");
        // Zero tells the test to leave the client's own limit in place.
        const qint64 byDefault = 0;
        QTest::newRow("masked frame") << serverFrame(kText, "x", true, 0, true) << byDefault << 1002
                                      << "masked frame from the server";
        // 0x40 is the first reserved bit, which only a negotiated extension may use, and the
        // client offers none.
        QTest::newRow("reserved bit")
            << serverFrame(kText, "x", true, 0x40) << byDefault << 1002 << "reserved bits set";
        QTest::newRow("unknown data opcode")
            << serverFrame(0x3, "x") << byDefault << 1002 << "unknown opcode";
        QTest::newRow("unknown control opcode")
            << serverFrame(0xB, "x") << byDefault << 1002 << "unknown opcode";
        QTest::newRow("continuation without a message")
            << serverFrame(kContinuation, "x") << byDefault << 1002
            << "continuation frame without a message";
        QTest::newRow("text inside a fragmented text")
            << serverFrame(kText, "a", false) + textFrame("b") << byDefault << 1002
            << "new message inside a fragmented one";
        // One byte over what a control frame may carry, and the first size to need the 16-bit
        // length.
        QTest::newRow("ping over 125 bytes")
            << serverFrame(kPing, QByteArray(126, 'p')) << byDefault << 1002
            << "control frame longer than 125 bytes";
        QTest::newRow("fragmented ping")
            << serverFrame(kPing, "p", false) << byDefault << 1002 << "fragmented control frame";
        // The protocol requires this bit to be zero, so it is a malformed frame (1002). The 2^62
        // rows below are well-formed lengths and so merely too large (1009).
        QTest::newRow("64-bit length with its top bit set")
            << announcedLength(quint64(1) << 63) << byDefault << 1002
            << "frame length out of range";
        // C3 starts a two-byte sequence, but 28 is an ordinary "(" and cannot complete it.
        QTest::newRow("invalid UTF-8") << serverFrame(kText, "\xc3\x28") << byDefault << 1007
                                       << "text message that is not UTF-8";
        // E2 82 is a valid start of a three-byte sequence, so the fault only exists because the
        // message ends there: the client has to check again at the final fragment.
        QTest::newRow("UTF-8 cut at the end of the last fragment")
            << serverFrame(kText, "ok", false) + serverFrame(kContinuation, "\xe2\x82") << byDefault
            << 1007 << "text message that is not UTF-8";
        // A close payload is either empty or starts with a two-byte code.
        QTest::newRow("close with a one-byte payload")
            << serverFrame(kClose, "\x03") << byDefault << 1002
            << "close frame with a one-byte payload";
        // 1005 stands for "no code received" and is reserved for local use, so it must not appear
        // in a frame.
        QTest::newRow("close with a code never sent")
            << serverFrame(kClose, closePayload(1005)) << byDefault << 1002 << "invalid close code";
        QTest::newRow("close reason not UTF-8")
            << serverFrame(kClose, closePayload(1000, "\xff")) << byDefault << 1007
            << "close reason that is not UTF-8";
        QTest::newRow("one frame over the limit") << textFrame(QString(101, 'x')) << qint64(100)
                                                  << 1009 << "message larger than the limit";
        // Neither fragment is over the limit, but 60 + 41 = 101 is: the sum has to be checked, not
        // each frame.
        QTest::newRow("fragments over the limit")
            << serverFrame(kText, QByteArray(60, 'x'), false) +
                   serverFrame(kContinuation, QByteArray(41, 'x'))
            << qint64(100) << 1009 << "message larger than the limit";
        // Refused on its header: the payload is not waited for.
        QTest::newRow("huge announced length") << announcedLength(quint64(1) << 40) << byDefault
                                               << 1009 << "message larger than the limit";
        QTest::newRow("2^62-byte announced length")
            << announcedLength(quint64(1) << 62) << byDefault << 1009
            << "message larger than the limit";
        QTest::newRow("first fragment announcing more than the limit")
            << announcedLength(quint64(1) << 62, 0x01) << byDefault << 1009
            << "message larger than the limit";
        // 60 bytes held and 41 announced make 101. The test sends only a 6-byte frame after this
        // header, so a client waiting for the payload would never report the fault.
        QTest::newRow("continuation announcing past the limit")
            << serverFrame(kText, QByteArray(60, 'x'), false) + announcedLength(41, 0x80)
            << qint64(100) << 1009 << "message larger than the limit";
    }
    void protocolErrors() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, maxMessageSize);
        QFETCH(int, code);
        QFETCH(QString, what);
        ScriptedServer server;
        WebSocketClient client;
        // The server never ends the TCP connection here, so the client does it when its grace is
        // over; a long grace would outlast the wait for `clientGone`.
        client.setClosingGraceMs(kShortGraceMs);
        if (maxMessageSize > 0) {
            client.setMaxMessageSize(maxMessageSize);
        }
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        // A message right at the limit still arrives; nothing after the fault.
        const QString early(maxMessageSize > 0 ? int(maxMessageSize) : 5, 'e');
        // A single write puts the good message, the fault and the message after it close together,
        // so the client may hold "late" in its buffer when it finds the fault.
        server.write(textFrame(early) + bytes + textFrame("late"));

        const QStringList expected{"opened", "text:" + early.left(40),
                                   "closed:WebSocket protocol error: " + what};
        QTRY_COMPARE(events.events, expected);
        QCOMPARE(client.state(), WebSocketClient::State::Closed);
        QTRY_VERIFY(server.clientGone);
        // Exactly one frame, a masked close with the code alone: the text of the error stays on
        // the client's side.
        QCOMPARE(server.frames.size(), 1);
        QCOMPARE(server.frames.first().opcode, kClose);
        QVERIFY(server.frames.first().masked);
        QCOMPARE(server.frames.first().payload, closePayload(quint16(code)));
        // The first match could have come before a late extra event; by now the connection is
        // over.
        QCOMPARE(events.events, expected);
    }

    void serverCloses_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("echo");
        QTest::addColumn<QString>("reason");
        // The echo repeats the code and not the reason, which goes to closed() instead.
        QTest::newRow("code and reason")
            << closePayload(1000, "bye") << closePayload(1000) << "bye";
        QTest::newRow("code without reason")
            << closePayload(1001) << closePayload(1001) << "transport close";
        // A close without a code is answered with an equally empty one: no code may be made up for
        // it.
        QTest::newRow("no code") << QByteArray() << QByteArray() << "transport close";
    }
    void serverCloses() {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, echo);
        QFETCH(QString, reason);
        ScriptedServer server;
        WebSocketClient client;
        client.setClosingGraceMs(kShortGraceMs);
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        server.write(serverFrame(kClose, payload));
        QTRY_COMPARE(server.frames.size(), 1);
        QCOMPARE(server.frames.first().opcode, kClose);
        QVERIFY(server.frames.first().masked);
        QCOMPARE(server.frames.first().payload, echo);
        // The server does not end the TCP connection: the client does once the
        // grace is over; nothing follows closed().
        QTRY_VERIFY(server.clientGone);
        QCOMPARE(events.events, (QStringList{"opened", "closed:" + reason}));
        QCOMPARE(client.state(), WebSocketClient::State::Closed);
    }

    // The close frame that ends a connection reaches the server even when the
    // client is let go as soon as it reports closed() (as the transport does);
    // the TCP connection then ends when the server ends it or, if it does
    // not, when the grace is over.
    void closeFrameOutlivesTheClient_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("maxMessageSize");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("serverHangsUp");
        const qint64 byDefault = 0;
        // Each case is run twice, once for either side ending the TCP connection, which makes
        // eight rows.
        const struct {
            const char* name;
            QByteArray bytes;
            qint64 maxMessageSize;
            int code;
        } cases[] = {
            {"echo of the server's close", serverFrame(kClose, closePayload(1001)), byDefault,
             1001},
            {"malformed frame", serverFrame(kText, "x", true, 0x40), byDefault, 1002},
            {"bad UTF-8", serverFrame(kText, "\xc3\x28"), byDefault, 1007},
            {"oversized message", textFrame(QString(101, 'x')), qint64(100), 1009},
        };
        for (const auto& c : cases) {
            QTest::addRow("%s, server hangs up", c.name)
                << c.bytes << c.maxMessageSize << c.code << true;
            QTest::addRow("%s, grace ends", c.name)
                << c.bytes << c.maxMessageSize << c.code << false;
        }
    }
    void closeFrameOutlivesTheClient() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, maxMessageSize);
        QFETCH(int, code);
        QFETCH(bool, serverHangsUp);
        ScriptedServer server;
        // Parent of the client. The socket that finishes the closing is looked for among its
        // children once the client itself is gone.
        QObject owner;
        QPointer<WebSocketClient> client = new WebSocketClient(&owner);
        // Waiting on the server must not end early by the grace.
        client->setClosingGraceMs(serverHangsUp ? 60000 : kShortGraceMs);
        if (maxMessageSize > 0) {
            client->setMaxMessageSize(maxMessageSize);
        }
        ClientEvents events(*client);
        // Deletion waits for the event loop, so the client is not destroyed while it is still
        // emitting closed().
        connect(client, &WebSocketClient::closed, client, &QObject::deleteLater);
        QVERIFY(openOn(*client, server, events));
        server.write(bytes + textFrame("late"));

        QTRY_COMPARE(server.frames.size(), 1);
        const ClientFrame& frame = server.frames.first();
        QCOMPARE(frame.maskKey.size(), 4);
        // The mask key cannot be known beforehand, so the expected frame is built with the key the
        // client chose. Comparing raw bytes covers the header too.
        QCOMPARE(frame.raw, maskedCloseFrame(quint16(code), frame.maskKey));
        QTRY_VERIFY(!client);
        QCOMPARE(events.events.size(), 2);
        QVERIFY(events.events.last().startsWith("closed:"));
        if (serverHangsUp) {
            // The client left the TCP close to the server.
            const QList<QTcpSocket*> closing = owner.findChildren<QTcpSocket*>();
            QCOMPARE(closing.size(), 1);
            QCOMPARE(closing.first()->state(), QAbstractSocket::ConnectedState);
            QVERIFY(!server.clientGone);
            server.hangUp();
            // The grace is a minute in this branch, far longer than the wait, so the socket can
            // only go in time because of the hang-up.
            QTRY_VERIFY(owner.findChildren<QTcpSocket*>().isEmpty());
        } else {
            QTRY_VERIFY(server.clientGone);
            QTRY_VERIFY(owner.findChildren<QTcpSocket*>().isEmpty());
        }
        QCOMPARE(server.frames.size(), 1);
    }

    // What came before the end of the TCP connection is delivered first.
    void serverHangsUp_data() {
        QTest::addColumn<QByteArray>("lastBytes");
        QTest::addColumn<QString>("closedEvent");
        // Without a close frame the socket's error text becomes the reason.
        QTest::newRow("without a close frame")
            << QByteArray() << "closed:The remote host closed the connection";
        // Once a close frame has come, its reason counts and the end of the TCP connection that
        // follows is no error.
        QTest::newRow("right after its close frame")
            << serverFrame(kClose, closePayload(1001, "going")) << "closed:going";
    }
    void serverHangsUp() {
        QFETCH(QByteArray, lastBytes);
        QFETCH(QString, closedEvent);
        ScriptedServer server;
        WebSocketClient client;
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        server.write(textFrame("last") + lastBytes);
        // Follows the write at once, so the client may learn of the end while the last frames are
        // still unread.
        server.hangUp();
        QTRY_COMPARE(events.events, (QStringList{"opened", "text:last", closedEvent}));
        QCOMPARE(client.state(), WebSocketClient::State::Closed);
    }

    void clientCloses_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("close with a reason")
            << serverFrame(kClose, closePayload(1000, "done")) << "done";
        QTest::newRow("close without a reason")
            << serverFrame(kClose, closePayload(1000)) << "transport close";
        // After the client's own close, a hang-up is an ordinary end: the reason is "transport
        // close" and not the socket error that serverHangsUp() expects.
        QTest::newRow("hang-up instead of a close frame") << QByteArray() << "transport close";
    }
    void clientCloses() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        ScriptedServer server;
        WebSocketClient client;
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        client.close();
        // No event loop has run yet: the state changes inside close(), which is what makes the
        // sendText() below too late.
        QCOMPARE(client.state(), WebSocketClient::State::Closing);
        client.sendText("not sent once closing");
        QTRY_COMPARE(server.frames.size(), 1);
        QCOMPARE(server.frames.first().opcode, kClose);
        QVERIFY(server.frames.first().masked);
        QCOMPARE(server.frames.first().payload, closePayload(1000));

        // Messages the server still sends are no longer delivered.
        server.write(textFrame("late") + answer);
        if (answer.isEmpty()) {
            server.hangUp();
        }
        QTRY_COMPARE(events.events, (QStringList{"opened", "closed:" + reason}));
        QCOMPARE(client.state(), WebSocketClient::State::Closed);
        QTRY_VERIFY(server.clientGone);
        // Still only the close frame: the text was dropped rather than queued, and the server's
        // close, being an answer, gets none in return.
        QCOMPARE(server.frames.size(), 1);
        QCOMPARE(events.events, (QStringList{"opened", "closed:" + reason}));
    }

    void closeEndsWithoutAnAnswer() {
        ScriptedServer server;
        WebSocketClient client;
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        client.close();
        // The grace is left at the client's default, so the wait is longer than the five seconds
        // QTRY_COMPARE allows.
        QTRY_COMPARE_WITH_TIMEOUT(events.events, (QStringList{"opened", "closed:transport close"}),
                                  6000);
        QTRY_VERIFY(server.clientGone);
        QCOMPARE(events.count("closed"), 1);
    }

    void sendText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lengthField");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("125 bytes") << QString(125, 'a') << 125;
        QTest::newRow("126 bytes") << QString(126, 'b') << 126;
        // The last length that fits in 16 bits, so the field must still be 126 and not 127.
        QTest::newRow("65535 bytes") << QString(65535, 'c') << 126;
        QTest::newRow("70000 bytes") << QString(70000, 'd') << 127;
        // The field counts UTF-8 bytes: 6 for the first word, 3 for the euro sign, 4 for the
        // emoji, 6 for the last two characters and 3 spaces make 22, where the QString has only 13
        // units.
        QTest::newRow("non-ASCII") << QStringLiteral("héllo € 😀 中文") << 22;
        // One step of 8 bytes leaves 5 over, which must go on with the right bytes of the mask
        // key.
        QTest::newRow("odd length past the 8-byte steps") << QString(13, 'e') << 13;
    }
    void sendText() {
        QFETCH(QString, text);
        QFETCH(int, lengthField);
        ScriptedServer server;
        WebSocketClient client;
        ClientEvents events(client);
        QVERIFY(openOn(client, server, events));
        client.sendText(text);
        QTRY_COMPARE(server.frames.size(), 1);
        const ClientFrame frame = server.frames.first();
        QCOMPARE(frame.opcode, kText);
        QVERIFY(frame.final);
        QVERIFY(frame.masked);
        QCOMPARE(int(frame.lengthField), lengthField);
        QCOMPARE(frame.payload, text.toUtf8());
    }

    void eachFrameHasItsOwnMask() {
        ScriptedServer server;
        WebSocketClient client;
        ClientEvents events(client);
        // Had this been queued instead of dropped, it would be the first frame, which the last
        // check expects to be "message 0".
        client.sendText("before opening: ignored");
        QVERIFY(openOn(client, server, events));
        for (int i = 0; i < 8; ++i) {
            client.sendText(QStringLiteral("message %1").arg(i));
        }
        QTRY_COMPARE(server.frames.size(), 8);
        QSet<QByteArray> keys;
        for (const ClientFrame& frame : server.frames) {
            keys.insert(frame.maskKey);
        }
        // Random keys may repeat by chance, so the test asks only that they are not all the same.
        QVERIFY2(keys.size() > 1, "every frame used the same mask key");
        QCOMPARE(server.frames.first().payload, QByteArray("message 0"));
    }

    // The text handler ends the connection in the middle of what one read
    // brought: nothing more of it is delivered.
    void handlerEndsTheConnection_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");
        // An abort is silent: no closed event follows it.
        QTest::newRow("abort") << "abort" << QStringList{"opened", "text:1", "text:2"};
        // close() still waits for the server's answer, so the client reads past the remaining
        // messages without delivering them and takes "bye" from the close frame.
        QTest::newRow("close") << "close"
                               << QStringList{"opened", "text:1", "text:2", "closed:bye"};
        QTest::newRow("delete") << "delete" << QStringList{"opened", "text:1", "text:2"};
    }
    void handlerEndsTheConnection() {
        QFETCH(QString, action);
        QFETCH(QStringList, expected);
        ScriptedServer server;
        // Held by pointer so that the handler can destroy the client from within the client's own
        // call.
        auto client = std::make_unique<WebSocketClient>();
        ClientEvents events(*client);
        QVERIFY(openOn(*client, server, events));
        // Replaces the handler ClientEvents installed, so this one has to add the text events
        // itself.
        client->setTextHandler([&](QString&& text) {
            events.events << "text:" + text;
            if (text != "2") {
                return;
            }
            if (action == "abort") {
                client->abort();
            } else if (action == "close") {
                client->close();
            } else {
                // The client is gone when the handler returns, so the code that called it must not
                // touch the client again.
                client.reset();
            }
        });
        // One write, so that the frames after "2" are likely to be in the client's buffer already
        // when the handler acts.
        server.write(textFrame("1") + textFrame("2") + textFrame("3") + serverFrame(kBinary, "4") +
                     textFrame("5") + serverFrame(kClose, closePayload(1000, "bye")));
        QTRY_VERIFY(server.clientGone);
        QCOMPARE(events.events, expected);
        if (client) {
            QCOMPARE(client->state(), WebSocketClient::State::Closed);
        }
        // After close(), the server's close frame is its answer; otherwise
        // it is never seen, so there is no echo.
        QCOMPARE(server.frames.size(), action == "close" ? 1 : 0);
    }

    void refusedConnectionFails() {
        quint16 closedPort = 0;
        {
            // Borrows a free port from the system and gives it back at the end of the block, so
            // that nothing should be listening there when the client connects.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        WebSocketClient client;
        ClientEvents events(client);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(closedPort)));
        QTRY_COMPARE(events.events.size(), 1);
        // The error's wording comes from the socket layer, so only the word "refused" is looked
        // for; the full text is printed if that fails.
        QVERIFY2(events.events.first().startsWith("failed:") &&
                     events.events.first().contains("refused", Qt::CaseInsensitive),
                 qPrintable(events.events.first()));
        QCOMPARE(client.state(), WebSocketClient::State::Closed);
    }

    void otherSchemesFailAtOnce_data() {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("http") << QUrl("http://127.0.0.1:1/");
        QTest::newRow("no host") << QUrl("ws:///path");
    }
    void otherSchemesFailAtOnce() {
        QFETCH(QUrl, url);
        WebSocketClient client;
        ClientEvents events(client);
        client.open(url);
        // No event loop runs between open() and this check, so failed() must be emitted from
        // within open().
        QCOMPARE(events.count("failed:"), 1);
        QCOMPARE(client.state(), WebSocketClient::State::Closed);
    }

    // abort(), close() while connecting, destruction and a new open() end a
    // connection without a signal, whatever the server does afterwards.
    void quietEnds_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("openFirst");
        QTest::newRow("abort while connecting") << "abort" << false;
        QTest::newRow("close while connecting") << "close" << false;
        QTest::newRow("destroy while connecting") << "destroy" << false;
        QTest::newRow("abort while open") << "abort" << true;
        QTest::newRow("destroy while open") << "destroy" << true;
        QTest::newRow("open again while open") << "reopen" << true;
    }
    void quietEnds() {
        QFETCH(QString, action);
        QFETCH(bool, openFirst);
        ScriptedServer server;
        ScriptedServer otherServer;
        // The second server never answers, which holds the reopened client in Connecting for the
        // state check at the end.
        otherServer.answer.clear();
        if (!openFirst) {
            server.answer.clear();
        }
        auto client = std::make_unique<WebSocketClient>();
        ClientEvents events(*client);
        client->open(server.url());
        // Waiting for the request ensures there is a TCP connection to end, even in the rows where
        // the handshake gets no answer.
        QTRY_VERIFY(!server.request.isEmpty());
        if (openFirst) {
            QTRY_COMPARE(events.events, QStringList{"opened"});
        }
        if (action == "abort") {
            client->abort();
        } else if (action == "close") {
            client->close();
        } else if (action == "destroy") {
            client.reset();
        } else {
            client->open(otherServer.url());
        }
        // The server goes on as if nothing happened.
        if (openFirst) {
            server.write(textFrame("ignored") + serverFrame(kClose, closePayload(1000)));
        } else {
            server.writeAnswer();
        }
        QTRY_VERIFY(server.clientGone);
        QCOMPARE(events.events, openFirst ? QStringList{"opened"} : QStringList{});
        // These endings skip the closing handshake, so not even a close frame may reach the
        // server.
        QCOMPARE(server.frames.size(), 0);
        if (client) {
            // After reopening, the state is that of the new connection; the other actions leave
            // the client closed, unless it was destroyed.
            const auto expected = action == "reopen" ? WebSocketClient::State::Connecting
                                                     : WebSocketClient::State::Closed;
            QCOMPARE(client->state(), expected);
        }
    }

    void secureConnection() {
        if (!QSslSocket::supportsSsl()) {
            QSKIP("no TLS backend");
        }
        // The macro has to expand to a string literal, since it is joined to "/tls/" at compile
        // time.
        const QString tls = QStringLiteral(VARNEL_TEST_SUPPORT_DIR "/tls/");
        QFile certificateFile(tls + "localhost.crt");
        QFile keyFile(tls + "localhost.key");
        QVERIFY(certificateFile.open(QIODevice::ReadOnly));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QSslCertificate certificate(&certificateFile, QSsl::Pem);
        const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        QVERIFY(!certificate.isNull());
        QVERIFY(!key.isNull());

        auto tlsServer = std::make_unique<QSslServer>();
        QSslConfiguration serverConfiguration = QSslConfiguration::defaultConfiguration();
        serverConfiguration.setLocalCertificate(certificate);
        serverConfiguration.setPrivateKey(key);
        // Must be set before a client connects, because each accepted socket starts its TLS
        // handshake with this configuration.
        tlsServer->setSslConfiguration(serverConfiguration);
        ScriptedServer server(std::move(tlsServer));
        server.afterAnswer = textFrame("over TLS");

        // Not trusted by default: the handshake fails.
        WebSocketClient untrusting;
        ClientEvents untrustingEvents(untrusting);
        untrusting.open(server.url(QStringLiteral("wss")));
        QTRY_COMPARE(untrustingEvents.events.size(), 1);
        QVERIFY2(untrustingEvents.events.first().startsWith("failed:"),
                 qPrintable(untrustingEvents.events.first()));

        WebSocketClient client;
        QSslConfiguration clientConfiguration = QSslConfiguration::defaultConfiguration();
        // The server's own certificate becomes the only authority this client trusts, so the
        // system's store plays no part in the result.
        clientConfiguration.setCaCertificates({certificate});
        client.setSslConfiguration(clientConfiguration);
        ClientEvents events(client);
        client.open(server.url(QStringLiteral("wss")));
        // The frame was written together with the handshake answer, so this also covers early
        // frames on an encrypted socket.
        QTRY_COMPARE(events.events, (QStringList{"opened", "text:over TLS"}));
        client.sendText("back over TLS");
        QTRY_COMPARE(server.frames.size(), 1);
        QCOMPARE(server.frames.first().payload, QByteArray("back over TLS"));
    }
};

// Runs on a QCoreApplication, which provides the event loop sockets and timers need without
// requiring a display.
QTEST_GUILESS_MAIN(TestWebSocketClient)
#include "test_web_socket_client.moc"
