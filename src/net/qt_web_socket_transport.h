#pragma once

#include <QPointer>
#include <QWebSocket>

#include "net/web_socket_transport.h"

// WebSocketTransport over QWebSocket. Every open() uses a fresh QWebSocket so
// that late signals of an earlier connection can never reach the new one.
class QtWebSocketTransport final : public WebSocketTransport {
    Q_OBJECT
  public:
    explicit QtWebSocketTransport(QObject* parent = nullptr);
    ~QtWebSocketTransport() override;

    void open(const QUrl& url) override;
    void close() override;
    void sendText(const QString& message) override;

  private:
    void end(const QString& reason);
    void retire();

    QPointer<QWebSocket> _socket;
    bool _isOpen = false;
};
