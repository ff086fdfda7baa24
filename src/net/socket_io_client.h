#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>

#include "net/binary_packet_assembler.h"
#include "net/engine_io_session.h"
#include "net/reconnect_backoff.h"
#include "net/socket_io_handlers.h"
#include "net/socket_io_options.h"
#include "net/web_socket_transport.h"

// A Socket.IO client (protocol revision 4 over Engine.IO 3, WebSocket
// transport only) for the default namespace, on the Qt event loop.
//
// One client serves every address: setUri() changes where the next attempt
// goes. open() connects and keeps reconnecting with back-off until close().
// Emits made while not connected are queued and sent, in order, right after
// the "connect" handlers have run. They belong to the address they were made
// for: a new address drops them.
//
// Events raised by the client itself: "connect", "connect_error" (error text),
// "connect_timeout" (timeout in ms), "disconnect" (reason), "reconnect_attempt"
// and "reconnecting" (attempt number), "reconnect" (attempt number),
// "reconnect_error" (error text), "error" (the server's error data).
class SocketIoClient : public QObject {
    Q_OBJECT
  public:
    using Handler = SocketIoHandlers::Handler;
    using AckCallback = std::function<void(const QVariantList& data)>;

    // A null transport means a real WebSocket.
    explicit SocketIoClient(SocketIoOptions options = {},
                            std::unique_ptr<WebSocketTransport> transport = nullptr,
                            QObject* parent = nullptr);
    ~SocketIoClient() override;

    // The server address as it was set, e.g. "http://127.0.0.1:3000/".
    QString uri() const { return _uri; }
    // Takes effect with the next connection attempt. A different address
    // drops whatever is still waiting to be sent (and the acknowledgements
    // it asked for): it was meant for the old server.
    void setUri(const QString& uri);

    bool isConnected() const { return _state == State::Connected; }
    // The Engine.IO session id of the current connection (see
    // EngineIoSession::sessionId), empty while not connected.
    QString sessionId() const { return isConnected() ? _session.sessionId() : QString(); }
    // The clock the connection's timers run on (SocketIoOptions::clock).
    Clock& clock() const { return *_clock; }

    // Starts connecting unless connected or already trying; a pending
    // reconnection delay is cut short.
    void open();
    // Leaves the server (sending the disconnect packet when connected) and
    // stops reconnecting until the next open().
    void close();

    int on(const QString& event, Handler handler);
    // Like on(), for a handler that reads the arguments as JSON text
    // (SocketIoEvent::argText) rather than values: for events that come in
    // floods, where making values costs more than reading what is needed.
    // Binary events, and events whose name is written with escapes, still
    // come as values only.
    int onText(const QString& event, Handler handler);
    // Reads an event's arguments on the thread that receives it, so that a
    // flood costs the UI loop little more than the handler. prepare gets the
    // arguments' JSON text (everything between the event's name and the
    // packet's closing bracket, e.g. `{"a":1},2`) and makes what the handler
    // receives as event.prepared; it runs on another thread, one message at
    // a time, and must touch nothing the UI thread owns. When it makes
    // nothing (null), or the packet asks for an acknowledgement, names
    // another namespace or writes the name with escapes, the handler gets the
    // event as for onText. What it makes reaches only the handlers added with
    // onPrepared. Takes effect with the next connection attempt; reserved
    // names are never prepared.
    using Preparer = std::function<std::shared_ptr<PreparedArgs>(QStringView argsText)>;
    int onPrepared(const QString& event, Preparer prepare, Handler handler);
    void off(int handlerId);

    // Sends an EVENT with the event name and args (JSON-like values: see
    // appendJson). onAck, when given, asks the server for an acknowledgement
    // and receives its data. Returns the packet's number for packetWritten
    // and packetsDropped (never 0; 0 when a reserved name sent nothing).
    quint64 emitEvent(const QString& event, const QVariantList& args = {}, AckCallback onAck = {});
    // Like emitEvent, for arguments that take long to make and encode (a
    // picture's record text runs to megabytes): makeArgs and the encoding run
    // on a worker thread, so makeArgs must touch nothing the UI thread owns.
    // Emits made afterwards wait for it, so packets leave in the order they
    // were emitted.
    quint64 emitEventBuiltOffThread(const QString& event, std::function<QVariantList()> makeArgs);
    // Packets emitted but not sent yet (waiting for a connection or for a
    // packet before them that is still being built).
    int waitingPackets() const { return static_cast<int>(_outbox.size()); }
    // Whether the emitted packet with this number is still waiting; one
    // emitted while connected may have been written before emit returned.
    bool isWaiting(quint64 packet) const;

    // Names the client raises itself; they are never sent, and never taken
    // from a server.
    static const QStringList& reservedEvents();

    // Idle: not connected and not trying (before open(), after close(), or
    // sent away by the server); Waiting: the delay before the next attempt.
    enum class State { Idle, Connecting, Connected, Waiting };
    State state() const { return _state; }
    // While Waiting: when the next attempt starts, on the client's clock.
    qint64 nextAttemptAtMs() const { return _nextAttemptAtMs; }

  signals:
    // The state changed (also from Waiting to Connecting when the delay
    // ends). Emitted before the events that go with the change are raised.
    void stateChanged();
    // The emitted packet with this number was handed to the connection.
    // Whether the server took it is not known here.
    void packetWritten(quint64 packet);
    // Emitted packets that will never be sent: the address changed while
    // they waited.
    void packetsDropped(const QList<quint64>& packets);

  private:
    void setState(State state);

    void startAttempt();
    void failAttempt(const QString& error, bool timedOut = false);
    void scheduleReconnect();
    void onReconnectTimer();
    void onEngineOpened();
    void onEngineLost(const QString& reason);
    void onPacketText(const QString& text);
    void onPreparedPacket(const std::shared_ptr<PreparedMessage>& prepared);
    // Hands the transport a preparer for the events added with onPrepared.
    void installPreparers();
    void onAttachment(const QByteArray& bytes);
    void handlePacket(const SocketIoPacket& packet, const QVariantList& data);
    void handleConnect();
    void handleEvent(const SocketIoPacket& packet, const QVariantList& data);
    // A text EVENT read as far as its name; false when it must be read whole.
    bool handleEventText(const QString& text);
    void dispatchEvent(SocketIoEvent& event, std::optional<qint64> ackId);
    // dispatchEvent for an event known not to be reserved.
    void dispatchUnreserved(SocketIoEvent& event, std::optional<qint64> ackId);
    void handleAck(const SocketIoPacket& packet, const QVariantList& data);
    void endConnection();
    void raise(const QString& name, const QVariant& value = QVariant());
    void send(const QString& packet);
    // Reserved names are never sent; a warning says so.
    static bool isReserved(const QString& event);
    quint64 enqueue(const QString& packet, std::optional<qint64> ackId);
    void onPacketBuilt(quint64 outgoingId, const QString& frame);
    void flushOutbox();

    SocketIoOptions _options;
    std::shared_ptr<Clock> _clock;
    std::unique_ptr<WebSocketTransport> _transport;
    EngineIoSession _session;
    ReconnectBackoff _backoff;
    BinaryPacketAssembler _assembler;
    SocketIoHandlers _handlers;
    std::vector<std::pair<QString, Preparer>> _preparers;
    std::unique_ptr<ClockTimer> _timeoutTimer;
    std::unique_ptr<ClockTimer> _reconnectTimer;

    QString _uri;
    QString _lastEventName;  // shared by the events of a flood
    bool _lastEventReserved = false;
    State _state = State::Idle;
    qint64 _nextAttemptAtMs = 0;
    bool _wanted = false;        // open() called and close() not since
    bool _reconnecting = false;  // the current attempt is a reconnection
    int _reconnectAttempt = 0;   // attempts since the last success, for events
    quint64 _attemptId = 0;      // guards callbacks of older attempts
    quint64 _connectionId = 0;   // guards acknowledgements of older connections

    // Emitted packets not sent yet, oldest first.
    struct Outgoing {
        quint64 id;
        // The Engine.IO frame; empty while a worker still builds it.
        std::optional<QString> frame;
        std::optional<qint64> ackId;
    };
    std::deque<Outgoing> _outbox;
    // Empties outbox, telling which packets will never be sent.
    void dropOutbox(std::deque<Outgoing>& outbox);
    quint64 _nextOutgoingId = 1;  // 0 stands for no packet
    quint64 _addressChanges = 0;
    struct PendingAck {
        AckCallback callback;
        bool sent = false;
    };
    QHash<qint64, PendingAck> _pendingAcks;
    qint64 _nextAckId = 0;
};
