#include "net/web_socket_client.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QStringEncoder>
#include <QTcpSocket>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <utility>

namespace Frame = WebSocketFrame;

namespace {

// The most a handshake response's status line and headers may take.
constexpr qsizetype kMaxHandshakeResponse = 16 * 1024;
// An emptied receive buffer keeps its room for the next reads, unless one
// big message made it this large.
constexpr qsizetype kKeptBufferCapacity = qsizetype(8) << 20;
// The most read from the socket in one go beyond the frame being waited
// for: what the receive buffer holds stays near the largest frame accepted.
constexpr qint64 kReadChunk = qint64(1) << 20;

// The codes this side chooses for its own close frames; a valid code from the server is echoed
// instead.
constexpr quint16 kNormalClosure = 1000;
constexpr quint16 kProtocolErrorCode = 1002;
constexpr quint16 kInvalidDataCode = 1007;
constexpr quint16 kMessageTooBigCode = 1009;

// The reason closed() carries when no close frame text or socket error takes its place.
QString transportClose() {
    return QStringLiteral("transport close");
}

QString refused(const QString& what) {
    return QStringLiteral("WebSocket handshake refused: ") + what;
}

// Close codes a server may send; the others are reserved or must never
// appear on the wire.
bool isValidCloseCode(quint16 code) {
    // So 1000 and 3000 pass, while 1005, 1015 and 2999 do not.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

// Called once per outgoing frame, since the protocol wants a new mask key for each.
quint32 randomMaskKey() {
    return QRandomGenerator::global()->generate();
}

// The server shows that it understood the upgrade by returning this value. key is the Base64 text
// exactly as sent in the request, not the 16 bytes behind it.
QByteArray acceptFor(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

// Takes the URL's parts fully encoded, so they are plain ASCII and toLatin1() loses nothing.
// defaultPort decides whether Host names the port: for wss, 443 is left out and 8443 is written.
QByteArray upgradeRequest(const QUrl& url, int defaultPort, const QByteArray& key) {
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without brackets; they are needed to tell its colons from the one
    // before the port.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (const int port = url.port(defaultPort); port != defaultPort) {
        host += ':' + QByteArray::number(port);
    }
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
           "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// Whether a comma-separated header value lists token, in any case.
bool listsToken(const QByteArray& value, const char* token) {
    // Whole parts are compared, so "keep-alive, Upgrade" lists "upgrade" but "upgraded" does not.
    const QList<QByteArray> parts = value.split(',');
    return std::any_of(parts.begin(), parts.end(), [token](const QByteArray& part) {
        return part.trimmed().compare(token, Qt::CaseInsensitive) == 0;
    });
}

}  // namespace

WebSocketClient::WebSocketClient(QObject* parent) : QObject(parent) {
    _closeGrace.setSingleShot(true);
    _closeGrace.setInterval(_closingGraceMs);
    connect(&_closeGrace, &QTimer::timeout, this,
            [this] { finishClosed(transportClose(), /*graceful=*/false); });
}

// The destructor may run inside one of the socket's own signals (a handler
// deleted this object); the socket must then outlive the emission. Any other
// time it goes at once: a deferred delete would never run once this
// thread's event loop has ended, as it has when a network thread stops.
class WebSocketClient::SocketCall {
  public:
    explicit SocketCall(WebSocketClient* client) : _client(client) { ++client->_socketCalls; }
    // This guard can outlive the client when a handler deletes it during the call; there is then
    // no count left to lower.
    ~SocketCall() {
        if (_client) {
            --_client->_socketCalls;
        }
    }
    SocketCall(const SocketCall&) = delete;
    SocketCall& operator=(const SocketCall&) = delete;

  private:
    QPointer<WebSocketClient> _client;  // null once the client is gone
};

WebSocketClient::~WebSocketClient() {
    const QPointer<QTcpSocket> socket = _socket;
    dropSocket(/*graceful=*/false);
    if (_socketCalls == 0) {
        delete socket.data();
    }
    // Sockets still waiting for the server to end the connection go on
    // doing so under this object's parent (which outlives it, and takes them
    // along at the latest when it goes); without a parent, they go at once.
    // Their close frames are on the wire already.
    for (const QPointer<QTcpSocket>& socket : _closingSockets) {
        if (!socket) {
            continue;
        }
        if (parent() != nullptr) {
            socket->setParent(parent());
        } else {
            delete socket.data();
        }
    }
}

void WebSocketClient::open(const QUrl& url) {
    // The former connection ends even if the new URL turns out to be unusable.
    dropSocket(/*graceful=*/false);
    const bool secure = url.scheme() == QLatin1String("wss");
    if ((!secure && url.scheme() != QLatin1String("ws")) || url.host().isEmpty()) {
        _state = State::Closed;
        // Emitted before open() returns. The handler may already have opened another URL or
        // deleted this object, so nothing may follow.
        emit failed(QStringLiteral("Not a WebSocket URL: %1").arg(url.toDisplayString()));
        return;
    }
    quint32 keyWords[4];
    QRandomGenerator::global()->fillRange(keyWords);
    const QByteArray key =
        QByteArray(reinterpret_cast<const char*>(keyWords), sizeof keyWords).toBase64();
    const int defaultPort = secure ? 443 : 80;
    // The request and the answer it must get come from the same key. The request waits here until
    // the socket can carry it.
    _request = upgradeRequest(url, defaultPort, key);
    _expectedAccept = acceptFor(key);
    _state = State::Connecting;

    QSslSocket* secureSocket = nullptr;
    if (secure) {
        secureSocket = new QSslSocket(this);
        secureSocket->setSslConfiguration(_sslConfiguration);
        // For TLS, connected comes before the encryption is negotiated, so the handshake has to
        // wait for encrypted.
        connect(secureSocket, &QSslSocket::encrypted, this, &WebSocketClient::sendHandshake);
        _socket = secureSocket;
    } else {
        _socket = new QTcpSocket(this);
        connect(_socket, &QTcpSocket::connected, this, &WebSocketClient::sendHandshake);
    }
    connect(_socket, &QTcpSocket::readyRead, this, &WebSocketClient::onReadyRead);
    // An error is often followed by disconnected. Whichever arrives first drops the socket and
    // cuts its signals, so the ending is handled once.
    connect(_socket, &QTcpSocket::errorOccurred, this, &WebSocketClient::onSocketEnded);
    connect(_socket, &QTcpSocket::disconnected, this, &WebSocketClient::onSocketEnded);
    const auto port = static_cast<quint16>(url.port(defaultPort));
    if (secureSocket != nullptr) {
        secureSocket->connectToHostEncrypted(url.host(), port);
    } else {
        _socket->connectToHost(url.host(), port);
    }
}

void WebSocketClient::sendText(const QString& message) {
    if (_state != State::Open) {
        return;
    }
    // The text is encoded straight behind room for the largest header; the
    // header then goes just in front of it, so the frame is one buffer and
    // one write. Stateless: a lone surrogate at the end becomes a
    // replacement character instead of waiting for a next call.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray buffer(Frame::kMaxHeaderSize + utf8.requiredSpace(message.size()),
                      Qt::Uninitialized);
    char* payload = buffer.data() + Frame::kMaxHeaderSize;
    const qsizetype length = utf8.appendToBuffer(payload, message) - payload;
    const qsizetype headerSize = Frame::clientHeaderSize(static_cast<quint64>(length));
    // For "hi", length is 2 and headerSize 6: the frame starts six bytes before the payload and
    // eight bytes are written. The unused room in front is not sent.
    char* frame = payload - headerSize;
    const quint32 maskKey = randomMaskKey();
    Frame::writeClientHeader(frame, Frame::Text, static_cast<quint64>(length), maskKey);
    Frame::applyMask(payload, length, maskKey);
    _socket->write(frame, headerSize + length);
}

// While Connecting there is no WebSocket yet to send a close frame on. In Idle, Closing and Closed
// nothing happens, so a repeated call sends no second close frame.
void WebSocketClient::close() {
    if (_state == State::Connecting) {
        abort();
    } else if (_state == State::Open) {
        sendClose(kNormalClosure);
        _state = State::Closing;
        _closeGrace.start();
    }
}

void WebSocketClient::abort() {
    dropSocket(/*graceful=*/false);
    // An object that was never opened stays Idle.
    if (_state != State::Idle) {
        _state = State::Closed;
    }
}

void WebSocketClient::setSslConfiguration(const QSslConfiguration& configuration) {
    _sslConfiguration = configuration;
}

void WebSocketClient::setClosingGraceMs(int ms) {
    _closingGraceMs = ms;
    _closeGrace.setInterval(ms);
}

void WebSocketClient::sendHandshake() {
    _socket->write(std::exchange(_request, {}));
}

void WebSocketClient::onReadyRead() {
    const SocketCall call(this);
    const QPointer<WebSocketClient> self(this);
    const quint64 generation = _generation;
    // Reads are bounded, so what one signal announced may take several;
    // the socket signals only for new bytes.
    do {
        readAvailable();
        if (_state == State::Connecting) {
            if (!takeHandshakeResponse()) {
                if (!self || generation != _generation) {
                    return;  // refused
                }
                continue;  // incomplete
            }
            _state = State::Open;
            emit opened();
            if (!self || generation != _generation) {
                return;
            }
        }
        processFrames();
        if (!self || generation != _generation) {
            return;
        }
    } while (_socket->bytesAvailable() > 0);
}

void WebSocketClient::onSocketEnded() {
    const SocketCall call(this);
    // The end may come with bytes not handled yet, such as the server's
    // close frame or the last messages before it: those count first.
    if (_socket->bytesAvailable() > 0) {
        const QPointer<WebSocketClient> self(this);
        const quint64 generation = _generation;
        onReadyRead();
        // A close frame among those last bytes has already ended the connection and reported it,
        // and _socket is then null.
        if (!self || generation != _generation) {
            return;
        }
    }
    // UnknownSocketError is also what error() gives when nothing went wrong, so it yields no text
    // and the cases below supply their own.
    const QString error = _socket->error() == QAbstractSocket::UnknownSocketError
                              ? QString()
                              : _socket->errorString();
    switch (_state) {
        case State::Connecting:
            fail(error.isEmpty()
                     ? QStringLiteral("Connection closed before the WebSocket handshake")
                     : error);
            break;
        case State::Open:
            finishClosed(error.isEmpty() ? transportClose() : error, /*graceful=*/false);
            break;
        case State::Closing:
            // We asked to close; the server hanging up is the expected end.
            finishClosed(transportClose(), /*graceful=*/false);
            break;
        case State::Idle:
        case State::Closed:
            break;
    }
}

void WebSocketClient::readAvailable() {
    const qsizetype used = _buffer.size();
    const qint64 room = std::max<qint64>(kReadChunk, _awaitedFrameSize - used);
    const qint64 available = std::min(_socket->bytesAvailable(), room);
    if (available <= 0) {
        return;
    }
    _buffer.resize(used + available);
    const qint64 got = _socket->read(_buffer.data() + used, available);
    _buffer.resize(used + std::max<qint64>(got, 0));
}

bool WebSocketClient::takeHandshakeResponse() {
    const qsizetype end = _buffer.indexOf("\r\n\r\n");
    // The limit covers both a header that ends too late and one that has not ended yet. A larger
    // buffer is fine if the blank line comes early, since the rest is frames.
    if (end > kMaxHandshakeResponse || (end < 0 && _buffer.size() > kMaxHandshakeResponse)) {
        fail(refused(QStringLiteral("response header too large")));
        return false;
    }
    if (end < 0) {
        return false;
    }
    const QString refusal = handshakeRefusal(QByteArrayView(_buffer.constData(), end));
    if (!refusal.isEmpty()) {
        fail(refusal);
        return false;
    }
    // What follows the blank line is already frames.
    _readPos = end + 4;
    return true;
}

// Returns an empty string to accept the response, otherwise the text for failed(). Lines are split
// at "\n" and trimmed, which also removes the "\r". Only the protocol version and the code 101
// count in the status line, not the words after them.
QString WebSocketClient::handshakeRefusal(QByteArrayView response) const {
    const QList<QByteArray> lines = response.toByteArray().split('\n');
    const QByteArray statusLine = lines.first().trimmed();
    const QList<QByteArray> status = statusLine.split(' ');
    if (status.size() < 2 || status[0] != "HTTP/1.1" || status[1] != "101") {
        return refused(QString::fromLatin1(statusLine));
    }
    QByteArray upgrade;
    QByteArray connection;
    QByteArray accept;
    QByteArray unasked;  // extensions or subprotocols, none of which we offer
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a name before a colon are skipped, not refused.
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "upgrade") {
            upgrade = value;
        } else if (name == "connection") {
            // This header may be repeated, so its values are joined: "keep-alive" and "Upgrade"
            // become ",keep-alive,Upgrade". The empty first part matches no token.
            connection += ',' + value;
        } else if (name == "sec-websocket-accept") {
            accept = value;
        } else if (name == "sec-websocket-extensions" || name == "sec-websocket-protocol") {
            unasked = name + ": " + value;
        }
    }
    if (upgrade.compare("websocket", Qt::CaseInsensitive) != 0) {
        return refused(QStringLiteral("no \"Upgrade: websocket\" header"));
    }
    if (!listsToken(connection, "upgrade")) {
        return refused(QStringLiteral("no \"Connection: Upgrade\" header"));
    }
    // Compared exactly, because upper and lower case differ in Base64.
    if (accept != _expectedAccept) {
        return refused(QStringLiteral("wrong Sec-WebSocket-Accept"));
    }
    // Going on would mean reading frames by rules not applied here, such as compressed payloads. A
    // header with an empty value counts too, since its name is stored with it.
    if (!unasked.isEmpty()) {
        return refused(QStringLiteral("the server chose what was not offered (%1)")
                           .arg(QString::fromLatin1(unasked)));
    }
    return {};
}

void WebSocketClient::processFrames() {
    const QPointer<WebSocketClient> self(this);
    const quint64 generation = _generation;
    _awaitedFrameSize = 0;
    while (_readPos < _buffer.size()) {
        const QByteArrayView rest(_buffer.constData() + _readPos, _buffer.size() - _readPos);
        if (_fragmentPayloadLeft > 0) {
            // A fragment's payload goes to its message as it comes, never
            // waiting whole in the receive buffer besides.
            const auto take =
                static_cast<qsizetype>(std::min<quint64>(_fragmentPayloadLeft, rest.size()));
            appendFragment(rest.first(take));
            _readPos += take;
            _fragmentPayloadLeft -= static_cast<quint64>(take);
            if (_fragmentPayloadLeft == 0 && _lastFragment) {
                finishFragmentedMessage();
                if (!self || generation != _generation) {
                    return;
                }
            }
            continue;
        }
        Frame::Header header;
        const Frame::HeaderStatus status = Frame::parseHeader(rest, header);
        if (status == Frame::HeaderStatus::Incomplete) {
            break;
        }
        if (status == Frame::HeaderStatus::LengthTooLarge) {
            protocolError({kProtocolErrorCode, "frame length out of range"});
            return;
        }
        if (const std::optional<ProtocolError> error = headerError(header)) {
            protocolError(*error);
            return;
        }
        if (header.opcode == Frame::Continuation ||
            (!header.final && !Frame::isControl(header.opcode))) {
            _readPos += header.size;
            if (header.opcode != Frame::Continuation) {
                _fragmentedOpcode = header.opcode;
            }
            _fragmentPayloadLeft = header.payloadLength;
            _lastFragment = header.final;
            if (_fragmentPayloadLeft == 0 && _lastFragment) {
                finishFragmentedMessage();
                if (!self || generation != _generation) {
                    return;
                }
            }
            continue;
        }
        if (header.payloadLength > static_cast<quint64>(rest.size() - header.size)) {
            // The payload is still on its way; the header let through no
            // more than the limit.
            _awaitedFrameSize = header.size + static_cast<qsizetype>(header.payloadLength);
            break;
        }
        // Past the frame before calling out: whatever is called may read on.
        _readPos += header.size + static_cast<qsizetype>(header.payloadLength);
        handleFrame(header, rest.data() + header.size);
        if (!self || generation != _generation) {
            return;
        }
    }
    // Keep only the unfinished frame, at the front.
    if (_readPos == _buffer.size()) {
        if (_buffer.capacity() > kKeptBufferCapacity) {
            _buffer = QByteArray();
        } else {
            _buffer.resize(0);
        }
    } else if (_readPos > 0) {
        const qsizetype rest = _buffer.size() - _readPos;
        std::memmove(_buffer.data(), _buffer.constData() + _readPos, static_cast<size_t>(rest));
        _buffer.resize(rest);
    }
    _readPos = 0;
    // Room for exactly the frame waited for, so that reading it never
    // doubles the buffer.
    if (_awaitedFrameSize > _buffer.capacity()) {
        _buffer.reserve(_awaitedFrameSize);
    }
}

void WebSocketClient::appendFragment(QByteArrayView bytes) {
    const qsizetype needed = _fragments.size() + bytes.size();
    if (needed > _fragments.capacity()) {
        // Doubling, as appending does, but never past the limit (which the
        // headers keep the message within): a message refused at the limit
        // never held room for twice as much.
        const auto limit = static_cast<qsizetype>(_maxMessageSize);
        _fragments.reserve(std::max(needed, std::min(2 * _fragments.capacity(), limit)));
    }
    _fragments.append(bytes);
}

void WebSocketClient::finishFragmentedMessage() {
    const quint8 opcode = std::exchange(_fragmentedOpcode, 0);
    QByteArray message = std::exchange(_fragments, {});
    if (opcode == Frame::Text) {
        deliverText(message);
    } else {
        deliverBinary(std::move(message));
    }
}

std::optional<WebSocketClient::ProtocolError> WebSocketClient::headerError(
    const Frame::Header& header) const {
    // These bits get a meaning only from an extension, and the handshake accepts none.
    if (header.reservedBits != 0) {
        return ProtocolError{kProtocolErrorCode, "reserved bits set"};
    }
    if (header.masked) {
        return ProtocolError{kProtocolErrorCode, "masked frame from the server"};
    }
    switch (header.opcode) {
        case Frame::Continuation:
            // _fragmentedOpcode is set from a message's first fragment until its final one, so it
            // tells whether a continuation has something to continue.
            if (_fragmentedOpcode == 0) {
                return ProtocolError{kProtocolErrorCode, "continuation frame without a message"};
            }
            break;
        case Frame::Text:
        case Frame::Binary:
            if (_fragmentedOpcode != 0) {
                return ProtocolError{kProtocolErrorCode, "new message inside a fragmented one"};
            }
            break;
        case Frame::Close:
        case Frame::Ping:
        case Frame::Pong:
            if (!header.final) {
                return ProtocolError{kProtocolErrorCode, "fragmented control frame"};
            }
            if (header.payloadLength > Frame::kMaxControlPayload) {
                return ProtocolError{kProtocolErrorCode, "control frame longer than 125 bytes"};
            }
            // Control frames may come between the fragments of a message, so neither the fragment
            // state nor the message limit concerns them.
            return std::nullopt;
        default:
            return ProtocolError{kProtocolErrorCode, "unknown opcode"};
    }
    // Checked before the payload is waited for, so a huge one is never
    // buffered.
    const auto received =
        static_cast<quint64>(header.opcode == Frame::Continuation ? _fragments.size() : 0);
    // With a limit of 100 and 60 bytes already gathered, a continuation of 40 passes and one of 41
    // is refused.
    if (header.payloadLength > static_cast<quint64>(_maxMessageSize) - received) {
        return ProtocolError{kMessageTooBigCode, "message larger than the limit"};
    }
    return std::nullopt;
}

void WebSocketClient::handleFrame(const Frame::Header& header, const char* payload) {
    const QByteArrayView bytes(payload, static_cast<qsizetype>(header.payloadLength));
    switch (header.opcode) {
        case Frame::Ping:
            if (_state == State::Open) {
                sendFrame(Frame::Pong, bytes);
            }
            return;
        case Frame::Pong:
            return;
        case Frame::Close:
            handleCloseFrame(bytes);
            return;
        default:  // a whole text or binary message: fragments never come here
            if (header.opcode == Frame::Text) {
                deliverText(bytes);
            } else {
                deliverBinary(bytes.toByteArray());
            }
            return;
    }
}

void WebSocketClient::deliverText(QByteArrayView message) {
    // After our close frame, messages are no longer wanted.
    if (_state != State::Open) {
        return;
    }
    // Text is decoded only when the message is whole, so a character split between two fragments
    // is no error.
    QString text = _utf8.decode(message);
    // Ending the connection also resets the decoder, so the error does not carry over to the next
    // one.
    if (_utf8.hasError()) {
        protocolError({kInvalidDataCode, "text message that is not UTF-8"});
        return;
    }
    if (_textHandler) {
        _textHandler(std::move(text));
    }
}

void WebSocketClient::deliverBinary(QByteArray message) {
    if (_state == State::Open) {
        emit binaryReceived(message);
    }
}

// The payload is either empty or a two-byte big-endian code, perhaps followed by a reason: bytes
// 0x03 0xE8 give 1000. A single byte cannot hold a code.
void WebSocketClient::handleCloseFrame(QByteArrayView payload) {
    if (payload.size() == 1) {
        protocolError({kProtocolErrorCode, "close frame with a one-byte payload"});
        return;
    }
    quint16 code = 0;  // none given
    QString reason;
    if (payload.size() >= 2) {
        code = qFromBigEndian<quint16>(payload.data());
        if (!isValidCloseCode(code)) {
            protocolError({kProtocolErrorCode, "invalid close code"});
            return;
        }
        reason = _utf8.decode(payload.sliced(2));
        if (_utf8.hasError()) {
            protocolError({kInvalidDataCode, "close reason that is not UTF-8"});
            return;
        }
    }
    // If our close frame went out earlier, this one is its answer. Otherwise the server's code is
    // echoed, or an empty payload if it gave none.
    if (!_closeSent) {
        sendClose(code);
    }
    finishClosed(reason.isEmpty() ? transportClose() : reason, /*graceful=*/true);
}

void WebSocketClient::sendFrame(Frame::Opcode opcode, QByteArrayView payload) {
    _socket->write(Frame::clientFrame(opcode, payload, randomMaskKey()));
}

// A code of 0 stands for none and sends an empty payload. _closeSent keeps a later close frame or
// protocol error from causing a second one.
void WebSocketClient::sendClose(quint16 code) {
    uchar payload[2];
    qToBigEndian<quint16>(code, payload);
    sendFrame(Frame::Close, code == 0 ? QByteArrayView() : QByteArrayView(payload, 2));
    _closeSent = true;
}

// Does not wait for the server's answer; the graceful ending lets the close frame out. Callers
// must return right after this, since a closed() handler may have deleted the object.
void WebSocketClient::protocolError(const ProtocolError& error) {
    if (!_closeSent) {
        sendClose(error.code);
    }
    finishClosed(QStringLiteral("WebSocket protocol error: ") + QLatin1String(error.what),
                 /*graceful=*/true);
}

// The signal comes last, when the state is settled, so its handler can call open() again or delete
// this object.
void WebSocketClient::fail(const QString& error) {
    dropSocket(/*graceful=*/false);
    _state = State::Closed;
    emit failed(error);
}

void WebSocketClient::finishClosed(const QString& reason, bool graceful) {
    // Noted before _state is overwritten, because closed() is only for connections that had been
    // opened.
    const bool wasOpen = _state == State::Open || _state == State::Closing;
    dropSocket(graceful);
    _state = State::Closed;
    if (wasOpen) {
        emit closed(reason);
    }
}

void WebSocketClient::dropSocket(bool graceful) {
    ++_generation;
    _closeGrace.stop();
    _buffer.clear();
    _readPos = 0;
    _fragments.clear();
    _fragmentedOpcode = 0;
    _fragmentPayloadLeft = 0;
    _lastFragment = false;
    _awaitedFrameSize = 0;
    _closeSent = false;
    _request.clear();
    _expectedAccept.clear();
    _utf8.resetState();
    if (_socket == nullptr) {
        return;
    }
    QTcpSocket* socket = std::exchange(_socket, nullptr);
    disconnect(socket, nullptr, this, nullptr);
    // No longer a child: this object may be destroyed from inside one of the
    // socket's own signals, and the socket must outlive that emission. It
    // deletes itself.
    socket->setParent(nullptr);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        lingerUntilServerCloses(socket);
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

void WebSocketClient::lingerUntilServerCloses(QTcpSocket* socket) {
    // Our close frame goes on the wire now, not when this thread next
    // looks at the socket: whoever ends this connection may let the client
    // go at once.
    socket->flush();
    // The server ends the TCP connection once it has our close frame; what
    // it still sends meanwhile is not wanted, and is let go as it comes so
    // that the socket holds none of it.
    connect(socket, &QIODevice::readyRead, socket,
            [socket] { socket->skip(socket->bytesAvailable()); });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    QTimer::singleShot(_closingGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    std::erase_if(_closingSockets, [](const QPointer<QTcpSocket>& gone) { return !gone; });
    _closingSockets.emplace_back(socket);
}
