#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "net/prepared_message.h"

// The seam between the Engine.IO layer and the network: one WebSocket
// connection at a time, whole messages only.
//
// Contract, per call of open():
//   - exactly one of opened() or failed() follows, unless close() comes first;
//   - after opened(), messages arrive until exactly one closed(), unless
//     close() comes first;
//   - after close() nothing more is signalled for that connection.
// A new open() replaces whatever connection there was, quietly.
//
// Received text messages may be prepared where they are received: the
// preparer runs there (for the real transport, on its network thread, so the
// UI loop is spared the work), one message at a time in arrival order. A
// message it made something of arrives as that (preparedReceived()) instead
// of its text, in its place among the others; the text is let go where it
// was received.
class WebSocketTransport : public QObject {
    Q_OBJECT
  public:
    // Must touch nothing another thread owns; null means "nothing made".
    using TextPreparer = std::function<std::shared_ptr<PreparedMessage>(const QString& message)>;

    using QObject::QObject;
    ~WebSocketTransport() override = default;

    virtual void open(const QUrl& url) = 0;
    virtual void close() = 0;
    virtual void sendText(const QString& message) = 0;

    // Takes effect with the next open().
    void setTextPreparer(TextPreparer preparer) { _preparer = std::move(preparer); }
    // The largest message taken (all its fragments together); a larger one
    // ends the connection. 0: the transport's own limit. Takes effect with
    // the next open().
    void setMaxMessageSize(qint64 bytes) { _maxMessageSize = bytes; }

  protected:
    const TextPreparer& textPreparer() const { return _preparer; }
    qint64 maxMessageSize() const { return _maxMessageSize; }

  signals:
    void opened();
    void failed(const QString& error);
    void textReceived(const QString& message);
    void preparedReceived(const std::shared_ptr<PreparedMessage>& prepared);
    void binaryReceived(const QByteArray& message);
    void closed(const QString& reason);

  private:
    TextPreparer _preparer;
    qint64 _maxMessageSize = 0;
};
