/*
 * Carries one connection through Closed, Opening, Handshaking and Open, driven by the transport's
 * signals and two timers. The first usable text is the handshake, which supplies the heartbeat
 * settings and starts both timers; after it, incoming frames are told apart by their first
 * character or byte and passed on as signals without it. Every handler checks the state before
 * acting, so late transport signals after a close have no effect. All traffic received while open
 * pushes back one shared deadline, and the liveness timer ends the connection when that deadline
 * passes.
 */
#include "net/engine_io_session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace {

// Engine.IO packet types, the first character of every text message.
constexpr char16_t kOpen = u'0';
constexpr char16_t kClose = u'1';
constexpr char16_t kPing = u'2';
constexpr char16_t kPong = u'3';
constexpr char16_t kMessage = u'4';

// Binary messages carry the "message" type as their first byte.
constexpr char kBinaryMessage = 4;

// Longest heartbeat setting accepted from a server (one day); anything
// longer is a broken handshake, and timers take int milliseconds.
constexpr qint64 kMaxHeartbeatMs = 24LL * 60 * 60 * 1000;

// A missing key, a string such as "25000" or a fraction such as 2.5 becomes -1 and is refused like
// zero. The upper limit keeps the cast safe, and also the later int sum of two settings: at most
// 172800000.
std::optional<int> heartbeatSetting(const QJsonObject& handshake, QLatin1String key) {
    const QJsonValue value = handshake.value(key);
    const qint64 ms = value.toInteger(-1);
    if (!value.isDouble() || ms <= 0 || ms > kMaxHeartbeatMs) {
        return std::nullopt;
    }
    return static_cast<int>(ms);
}

}  // namespace

EngineIoSession::EngineIoSession(WebSocketTransport& transport, Clock& clock, QObject* parent)
    : QObject(parent),
      _transport(transport),
      _clock(clock),
      _pingTimer(clock.makeTimer([this] { sendPing(); })),
      _livenessTimer(clock.makeTimer([this] { onLivenessTimer(); })) {
    connect(&_transport, &WebSocketTransport::opened, this, &EngineIoSession::onTransportOpened);
    connect(&_transport, &WebSocketTransport::failed, this, &EngineIoSession::onTransportFailed);
    connect(&_transport, &WebSocketTransport::closed, this, &EngineIoSession::onTransportClosed);
    connect(&_transport, &WebSocketTransport::textReceived, this, &EngineIoSession::onText);
    connect(&_transport, &WebSocketTransport::preparedReceived, this, &EngineIoSession::onPrepared);
    connect(&_transport, &WebSocketTransport::binaryReceived, this, &EngineIoSession::onBinary);
}

void EngineIoSession::open(const QUrl& url) {
    close();
    // Set before the transport starts, so that a signal raised from inside its open() already
    // finds the right state.
    _state = State::Opening;
    _transport.open(url);
}

void EngineIoSession::close() {
    stopTimers();
    if (_state != State::Closed) {
        // The state changes first: a closed signal raised by the transport's close() then finds
        // Closed and emits nothing.
        _state = State::Closed;
        _transport.close();
    }
}

QString EngineIoSession::messageFrame(const QString& packet) {
    return QChar(kMessage) + packet;
}

void EngineIoSession::sendFrame(const QString& frame) {
    // Outside Open the frame is dropped, not queued.
    if (_state == State::Open) {
        _transport.sendText(frame);
    }
}

void EngineIoSession::onTransportOpened() {
    if (_state == State::Opening) {
        _state = State::Handshaking;
    }
}

void EngineIoSession::onTransportFailed(const QString& error) {
    // An error while Open is ignored here; onTransportClosed() reports the end of an open
    // connection.
    if (_state == State::Opening || _state == State::Handshaking) {
        _state = State::Closed;
        emit failed(error);
    }
}

void EngineIoSession::onTransportClosed(const QString& reason) {
    if (_state == State::Handshaking) {
        _state = State::Closed;
        emit failed(reason);
    } else if (_state == State::Open) {
        stopTimers();
        _state = State::Closed;
        emit lost(QStringLiteral("transport close"));
    }
}

void EngineIoSession::onText(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    if (_state == State::Handshaking) {
        readHandshake(text);
        return;
    }
    if (_state != State::Open) {
        return;
    }
    // Anything from the server proves the connection is alive.
    heardFromServer();
    switch (text.at(0).unicode()) {
        case kClose:
            lose(QStringLiteral("transport close"));
            break;
        case kPing:  // Only newer servers ping; answering costs nothing.
            // The payload goes back with the answer: "2probe" is answered by "3probe".
            _transport.sendText(QChar(kPong) + text.mid(1));
            break;
        case kPong:
            // The next ping is counted from this pong; besides the handshake, nothing else starts
            // this timer.
            _pingTimer->start(_pingIntervalMs);
            break;
        case kMessage:
            emit message(text.mid(1));
            break;
        default:  // open again, upgrade, noop, or garbage
            break;
    }
}

void EngineIoSession::onPrepared(const std::shared_ptr<PreparedMessage>& prepared) {
    // The session's client prepares only its own messages.
    if (_state == State::Open) {
        heardFromServer();
        emit preparedMessage(prepared);
    }
}

void EngineIoSession::onBinary(const QByteArray& bytes) {
    if (_state != State::Open) {
        return;
    }
    // Even a frame dropped below counts as a sign of life.
    heardFromServer();
    if (bytes.isEmpty() || bytes.at(0) != kBinaryMessage) {
        return;
    }
    emit attachment(bytes.mid(1));
}

void EngineIoSession::readHandshake(const QString& text) {
    if (text.at(0) != QChar(kOpen)) {
        return;  // Nothing may come before the open packet; ignore it.
    }
    // Text that is no JSON object yields an empty object, so both settings are missing and the
    // handshake fails.
    const QJsonObject handshake = QJsonDocument::fromJson(text.mid(1).toUtf8()).object();
    const std::optional<int> interval = heartbeatSetting(handshake, QLatin1String("pingInterval"));
    const std::optional<int> timeout = heartbeatSetting(handshake, QLatin1String("pingTimeout"));
    if (!interval || !timeout) {
        _state = State::Closed;
        _transport.close();
        emit failed(QStringLiteral("invalid handshake"));
        return;
    }
    _pingIntervalMs = *interval;
    _pingTimeoutMs = *timeout;
    // Servers of this revision always send one; a missing or odd one is
    // kept as empty text (nothing signed with it verifies).
    _sessionId = handshake.value(QLatin1String("sid")).toString();
    // Open comes before the signal so that a listener of opened() can send at once.
    _state = State::Open;
    _pingTimer->start(_pingIntervalMs);
    setLivenessDeadline(_pingIntervalMs + _pingTimeoutMs);
    emit opened();
}

void EngineIoSession::sendPing() {
    if (_state != State::Open) {
        return;
    }
    _transport.sendText(QString(QChar(kPing)));
    // Replaces the longer deadline set by earlier traffic. With 25000 and 20000, a message at
    // 20000 allows silence until 65000, but the ping at 25000 cuts that to 45000.
    setLivenessDeadline(_pingTimeoutMs);
}

void EngineIoSession::setLivenessDeadline(qint64 fromNowMs) {
    _livenessDeadlineMs = _clock.nowMs() + fromNowMs;
    _livenessTimer->start(fromNowMs);
}

void EngineIoSession::onLivenessTimer() {
    // The timer may fire early because traffic moves only the deadline. Armed for 45000, with a
    // pong at 25100 moving the deadline to 70100, it finds 25100 left and waits again.
    const qint64 left = _livenessDeadlineMs - _clock.nowMs();
    if (left > 0) {
        _livenessTimer->start(left);  // heard from the server meanwhile
        return;
    }
    lose(QStringLiteral("ping timeout"));
}

void EngineIoSession::lose(const QString& reason) {
    if (_state != State::Open) {
        return;
    }
    stopTimers();
    _state = State::Closed;
    _transport.close();
    // Emitted last, when the state is settled, so a listener may call open() from here.
    emit lost(reason);
}

void EngineIoSession::stopTimers() {
    _pingTimer->stop();
    _livenessTimer->stop();
}
