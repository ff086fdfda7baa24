#pragma once

#include <QObject>
#include <memory>

#include "platform/clock.h"

#include "net/web_socket_transport.h"

// One Engine.IO (revision 3) connection over a WebSocket transport: reads the
// open packet, keeps the connection alive and unwraps "message" packets.
//
// In this revision only the client pings: it sends "2" every pingInterval
// that the open packet announced and treats a missing "3" within
// pingTimeout as a lost connection. A server that hears nothing from the
// client for pingInterval + pingTimeout drops it, whatever WebSocket-level
// pings say.
class EngineIoSession : public QObject {
    Q_OBJECT
  public:
    // The heartbeat runs on clock, which must outlive the session.
    EngineIoSession(WebSocketTransport& transport, Clock& clock, QObject* parent = nullptr);

    // Starts a new connection, quietly dropping any current one.
    void open(const QUrl& url);
    // Ends the current connection quietly: no signal follows.
    void close();
    // Sends the text of one Socket.IO packet as an Engine.IO message.
    void send(const QString& packet) { sendFrame(messageFrame(packet)); }
    // The Engine.IO message that carries a packet; any thread may make it.
    static QString messageFrame(const QString& packet);
    // Sends a message made by messageFrame().
    void sendFrame(const QString& frame);
    bool isOpen() const { return _state == State::Open; }
    // The session id ("sid") of the server's open packet while open, empty
    // otherwise. Both ends know it, and no other connection has the same:
    // what is signed with it proves nothing elsewhere.
    QString sessionId() const { return _state == State::Open ? _sessionId : QString(); }

  signals:
    // The open packet arrived; messages may follow.
    void opened();
    // The connection could not be opened (transport error, bad handshake).
    void failed(const QString& error);
    // The text of one Socket.IO packet.
    void message(const QString& packet);
    // A message the transport's preparer made something of (see
    // WebSocketTransport::setTextPreparer), in place of message(). Only a
    // preparer that takes nothing but Engine.IO messages belongs here.
    void preparedMessage(const std::shared_ptr<PreparedMessage>& prepared);
    // One binary attachment, without its leading 0x04 type byte.
    void attachment(const QByteArray& bytes);
    // An open connection ended: "transport close", "ping timeout", ...
    void lost(const QString& reason);

  private:
    enum class State { Closed, Opening, Handshaking, Open };

    void onTransportOpened();
    void onTransportFailed(const QString& error);
    void onTransportClosed(const QString& reason);
    void onText(const QString& text);
    void onPrepared(const std::shared_ptr<PreparedMessage>& prepared);
    void onBinary(const QByteArray& bytes);
    void readHandshake(const QString& text);
    void sendPing();
    // The connection is alive until the deadline; anything heard from the
    // server moves it (without touching the timer: a flood would restart it
    // for every message).
    void setLivenessDeadline(qint64 fromNowMs);
    void heardFromServer() {
        _livenessDeadlineMs = _clock.nowMs() + _pingIntervalMs + _pingTimeoutMs;
    }
    void onLivenessTimer();
    void lose(const QString& reason);
    void stopTimers();

    WebSocketTransport& _transport;
    Clock& _clock;
    qint64 _livenessDeadlineMs = 0;
    State _state = State::Closed;
    QString _sessionId;
    int _pingIntervalMs = 25000;
    int _pingTimeoutMs = 20000;
    std::unique_ptr<ClockTimer> _pingTimer;
    std::unique_ptr<ClockTimer> _livenessTimer;
};
