#include "net/qt_web_socket_transport.h"

#include <QTimer>

namespace {
// How long a closed socket may take for its closing handshake before it is
// aborted. Only the retired socket waits; nothing else does.
constexpr int kClosingGraceMs = 2000;
}  // namespace

QtWebSocketTransport::QtWebSocketTransport(QObject* parent) : WebSocketTransport(parent) {}

QtWebSocketTransport::~QtWebSocketTransport() {
    retire();
}

void QtWebSocketTransport::open(const QUrl& url) {
    retire();
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _socket = socket;
    connect(socket, &QWebSocket::connected, this, [this] {
        _isOpen = true;
        emit opened();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketTransport::textReceived);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &WebSocketTransport::binaryReceived);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) { end(socket->errorString()); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // A failed connect may report "disconnected" before its error: name
        // the error (e.g. "Connection refused") rather than the closing.
        if (!_isOpen && socket->error() != QAbstractSocket::UnknownSocketError) {
            end(socket->errorString());
            return;
        }
        const QString reason = socket->closeReason();
        end(reason.isEmpty() ? QStringLiteral("transport close") : reason);
    });
    socket->open(url);
}

void QtWebSocketTransport::close() {
    retire();
}

void QtWebSocketTransport::sendText(const QString& message) {
    if (_socket && _isOpen) {
        _socket->sendTextMessage(message);
    }
}

void QtWebSocketTransport::end(const QString& reason) {
    const bool wasOpen = _isOpen;
    retire();
    if (wasOpen) {
        emit closed(reason);
    } else {
        emit failed(reason);
    }
}

void QtWebSocketTransport::retire() {
    _isOpen = false;
    if (!_socket) {
        return;
    }
    QWebSocket* socket = _socket;
    _socket = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Let the closing handshake (and anything written just before it, such
    // as a disconnect packet) go out; the socket deletes itself afterwards.
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kClosingGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close();
}
