#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

// The seam between the Engine.IO layer and the network: one WebSocket
// connection at a time, whole messages only.
//
// Contract, per call of open():
//   - exactly one of opened() or failed() follows, unless close() comes first;
//   - after opened(), messages arrive until exactly one closed(), unless
//     close() comes first;
//   - after close() nothing more is signalled for that connection.
// A new open() replaces whatever connection there was, quietly.
class WebSocketTransport : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~WebSocketTransport() override = default;

    virtual void open(const QUrl& url) = 0;
    virtual void close() = 0;
    virtual void sendText(const QString& message) = 0;

  signals:
    void opened();
    void failed(const QString& error);
    void textReceived(const QString& message);
    void binaryReceived(const QByteArray& message);
    void closed(const QString& reason);
};
