/*
 * Serves canned HTTP answers over loopback sockets, driven by the event loop. An accepted socket
 * collects its request until the blank line after the headers, then the path is counted and looked
 * up among the routes. The route's delivery mode decides how much is written and whether the
 * server closes the connection. Routes must be set before their request arrives, because the
 * lookup happens at that moment.
 */
#include "support/local_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

// Where a connection's request text is kept until its headers are complete.
constexpr const char* kRequestProperty = "localHttpRequest";

QByteArray statusLine(int status) {
    return "HTTP/1.1 " + QByteArray::number(status) + " Test\r\n";
}

}  // namespace

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, &LocalHttpServer::_accept);
    // Port 0 lets the system pick a free port, which url() then reads back.
    _server.listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
}

void LocalHttpServer::route(const QString& path, LocalHttpResponse response) {
    _routes.insert(path, std::move(response));
}

int LocalHttpServer::openConnections() const {
    int open = 0;
    for (const QTcpSocket* socket : _server.findChildren<QTcpSocket*>()) {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            ++open;
        }
    }
    return open;
}

void LocalHttpServer::_accept() {
    // Several connections may be waiting, so this takes them until none is left.
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        ++_accepted;
        // The socket is a child of the QTcpServer until it is closed.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::_read(QTcpSocket* socket) {
    // The headers can arrive in pieces: "GET /a HT" is stored on the socket and joined with the
    // rest at the next read.
    QByteArray request = socket->property(kRequestProperty).toByteArray() + socket->readAll();
    const qsizetype headersEnd = request.indexOf("\r\n\r\n");
    if (headersEnd < 0) {
        socket->setProperty(kRequestProperty, request);
        return;
    }
    socket->setProperty(kRequestProperty, QVariant());
    // With the handler gone, further bytes on this connection are not taken for another request.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // "GET /path HTTP/1.1"
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    // A request line without a second word is counted and looked up under an empty path.
    const QString path = requestLine.size() >= 2 ? QString::fromUtf8(requestLine[1]) : QString();
    ++_requests[path];
    _answer(socket, path);
}

void LocalHttpServer::_answer(QTcpSocket* socket, const QString& path) {
    const LocalHttpResponse response =
        _routes.value(path, LocalHttpResponse{404, {}, {}, LocalHttpResponse::Delivery::Whole});
    using Delivery = LocalHttpResponse::Delivery;
    // The socket stays open, so the client has to end the wait.
    if (response.delivery == Delivery::Never) {
        return;
    }
    QByteArray head = statusLine(response.status) + "Connection: close\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    const bool withLength =
        response.delivery == Delivery::Whole || response.delivery == Delivery::HeadersOnly;
    // For HeadersOnly a 10-byte body still announces 10 bytes, of which none follow.
    if (withLength) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    head += "\r\n";
    socket->write(head);
    if (response.delivery == Delivery::HeadersOnly) {
        return;
    }
    socket->write(response.body);
    // UntilClosed ends here too, as closing is what marks the end of its body.
    if (response.delivery != Delivery::Unfinished) {
        socket->disconnectFromHost();  // after the written bytes are sent
    }
}
