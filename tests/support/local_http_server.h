#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <utility>

class QTcpSocket;

// What the local HTTP server answers on one path.
struct LocalHttpResponse {
    enum class Delivery {
        // Status, Content-Length and the body; then the connection closes.
        Whole,
        // Status and body without Content-Length: the end of the connection
        // ends the body, so only the bytes received tell its size.
        UntilClosed,
        // Status and headers (Content-Length of the whole body), then nothing
        // more: a transfer that stalls.
        HeadersOnly,
        // Status and body without Content-Length, then nothing more: a body
        // that never ends.
        Unfinished,
        // Reads the request and never answers.
        Never,
    };

    int status = 200;
    QByteArray body;
    // More headers, such as Location for a redirect.
    QList<std::pair<QByteArray, QByteArray>> headers;
    Delivery delivery = Delivery::Whole;
};

// A tiny HTTP/1.1 server on 127.0.0.1 (on a free port) for tests of the
// network code: answers each path as routed (404 for any other), one
// request per connection, and counts what it saw.
class LocalHttpServer : public QObject {
    Q_OBJECT
  public:
    explicit LocalHttpServer(QObject* parent = nullptr);

    bool isListening() const { return _server.isListening(); }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path) const;

    void route(const QString& path, LocalHttpResponse response);

    // How many requests for path arrived (path as in the request line).
    int requests(const QString& path) const { return _requests.value(path); }
    int connectionsAccepted() const { return _accepted; }
    // Connections still open; the server itself closes only those it answered
    // whole, so the others close when the client gives up.
    int openConnections() const;

  private:
    void _accept();
    void _read(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, const QString& path);

    QTcpServer _server;
    QHash<QString, LocalHttpResponse> _routes;
    QHash<QString, int> _requests;
    int _accepted = 0;
};
