#pragma once

#include <QStringList>

#include "net/web_socket_transport.h"

// A WebSocketTransport driven by the test: it records what the client sends
// and lets the test play the server.
class FakeWebSocketTransport final : public WebSocketTransport {
    Q_OBJECT
  public:
    using WebSocketTransport::WebSocketTransport;

    void open(const QUrl& url) override;
    void close() override;
    void sendText(const QString& message) override;

    // Server side.
    void acceptOpen() { emit opened(); }
    void refuseOpen(const QString& error) { emit failed(error); }
    // Prepared here, on the test's thread, as the real transport does on
    // its network thread.
    void serverText(const QString& message) {
        if (std::shared_ptr<PreparedMessage> prepared =
                textPreparer() ? textPreparer()(message) : nullptr) {
            emit preparedReceived(prepared);
        } else {
            emit textReceived(message);
        }
    }
    void serverBinary(const QByteArray& message) { emit binaryReceived(message); }
    void serverClose(const QString& reason = QStringLiteral("gone")) { emit closed(reason); }
    // The preparer the client installed, to wrap in a test's own.
    TextPreparer textPreparerForTest() const { return textPreparer(); }
    // The limit the client asked for (0: none).
    qint64 requestedMaxMessageSize() const { return maxMessageSize(); }
    // The open packet of an Engine.IO 3 server with the given heartbeat.
    void handshake(int pingIntervalMs = 25000, int pingTimeoutMs = 20000);

    QList<QUrl> opens;
    QStringList sent;
    int closes = 0;
    bool isOpen = false;
};
