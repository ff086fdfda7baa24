/*
 * Drives a Socket.IO connection as a state machine: an attempt leads from Connecting to Connected
 * or, when it fails, through a growing delay back to another attempt. EngineIoSession signals
 * bring in text, prepared packets and attachments, which become events for _handlers or answers
 * for _pendingAcks. Emitted events pass through _outbox, which is written in order while
 * Connected. Handlers may call open(), close() or setUri() from inside these methods, so code that
 * continues after raising an event first compares _attemptId, _connectionId or _addressChanges
 * with the value it saved. A connection is ended by changing the state first and closing the
 * session second.
 */
#include "net/socket_io_client.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>

#include "net/json_reader.h"
#include "net/socket_io_url.h"
#include "net/threaded_web_socket_transport.h"
#include "platform/reply_on_ui_loop.h"
#include "platform/system_clock.h"

namespace {

const QString kDefaultNamespace = QStringLiteral("/");

// The fallback draws from [0, 1), the range ReconnectBackoff asks of its random source.
std::function<double()> randomSource(const SocketIoOptions& options) {
    if (options.random) {
        return options.random;
    }
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

std::unique_ptr<WebSocketTransport> orRealTransport(std::unique_ptr<WebSocketTransport> t) {
    if (t) {
        // The unique_ptr must be the sole owner: a QObject parent would delete the transport a
        // second time.
        t->setParent(nullptr);
        return t;
    }
    return std::make_unique<ThreadedWebSocketTransport>();
}

std::shared_ptr<Clock> orSystemClock(std::shared_ptr<Clock> clock) {
    return clock ? std::move(clock) : std::make_shared<SystemClock>();
}

}  // namespace

// True means the name is refused: the emit functions then return 0 and onPrepared installs no
// preparer.
bool SocketIoClient::isReserved(const QString& event) {
    if (!reservedEvents().contains(event)) {
        return false;
    }
    qWarning("SocketIoClient: \"%s\" is a reserved event name and is not sent",
             qUtf8Printable(event));
    return true;
}

const QStringList& SocketIoClient::reservedEvents() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList names = {
        QStringLiteral("connect"),
        QStringLiteral("connect_error"),
        QStringLiteral("connect_timeout"),
        QStringLiteral("connecting"),
        QStringLiteral("disconnect"),
        QStringLiteral("error"),
        QStringLiteral("reconnect"),
        QStringLiteral("reconnect_attempt"),
        QStringLiteral("reconnect_failed"),
        QStringLiteral("reconnect_error"),
        QStringLiteral("reconnecting"),
        QStringLiteral("ping"),
        QStringLiteral("pong"),
    };
    return names;
}

// Members are initialized in the order the header declares them, and that order matters: the clock
// and the random source are read from _options because the options parameter has already been
// moved from, and the session and both timers need the transport and clock to exist.
SocketIoClient::SocketIoClient(SocketIoOptions options,
                               std::unique_ptr<WebSocketTransport> transport, QObject* parent)
    : QObject(parent),
      _options(std::move(options)),
      _clock(orSystemClock(_options.clock)),
      _transport(orRealTransport(std::move(transport))),
      _session(*_transport, *_clock),
      _backoff(_options.reconnectionDelayMs, _options.reconnectionDelayMaxMs,
               _options.randomizationFactor, randomSource(_options)),
      _timeoutTimer(_clock->makeTimer([this] { failAttempt(QStringLiteral("timeout"), true); })),
      _reconnectTimer(_clock->makeTimer([this] { onReconnectTimer(); })) {
    _transport->setMaxMessageSize(_options.maxMessageBytes);
    QObject::connect(&_session, &EngineIoSession::opened, this, &SocketIoClient::onEngineOpened);
    QObject::connect(&_session, &EngineIoSession::failed, this,
                     [this](const QString& error) { failAttempt(error); });
    QObject::connect(&_session, &EngineIoSession::lost, this, &SocketIoClient::onEngineLost);
    QObject::connect(&_session, &EngineIoSession::message, this, &SocketIoClient::onPacketText);
    QObject::connect(&_session, &EngineIoSession::preparedMessage, this,
                     &SocketIoClient::onPreparedPacket);
    QObject::connect(&_session, &EngineIoSession::attachment, this, &SocketIoClient::onAttachment);
}

SocketIoClient::~SocketIoClient() {
    // With _wanted cleared, scheduleReconnect() returns at once, so nothing that happens while
    // closing can start another delay.
    _wanted = false;
    _session.close();
}

// While Waiting, this stops the delay and connects now, without raising "reconnect_attempt" or
// counting an attempt: after two timed attempts, _reconnectAttempt is still 2 for the one started
// here.
void SocketIoClient::open() {
    _wanted = true;
    if (_state == State::Connected || _state == State::Connecting) {
        return;
    }
    _reconnectTimer->stop();
    startAttempt();
}

void SocketIoClient::close() {
    _wanted = false;
    _reconnecting = false;
    _reconnectTimer->stop();
    const bool wasConnected = _state == State::Connected;
    if (wasConnected) {
        // Must come before endConnection(), which closes the session the packet travels on.
        _session.send(encodeSocketIoDisconnect());
    }
    // Set before the session closes, so that a failure or loss reported during closing finds
    // neither Connecting nor Connected and is ignored.
    setState(State::Idle);
    endConnection();
    if (wasConnected) {
        raise(QStringLiteral("disconnect"), QStringLiteral("io client disconnect"));
    }
}

void SocketIoClient::setUri(const QString& uri) {
    if (uri == _uri) {
        return;
    }
    _uri = uri;
    // Tells handleConnect(), which holds the waiting packets outside _outbox while "connect"
    // handlers run, that they too have lost their server.
    ++_addressChanges;
    // Written for the old server, under its channel names: never for another.
    dropOutbox(_outbox);
    // Only acknowledgements of unsent packets go; one whose packet was already written can still
    // be answered on the current connection.
    _pendingAcks.removeIf([](const auto& entry) { return !entry.value().sent; });
}

int SocketIoClient::on(const QString& event, Handler handler) {
    return _handlers.add(event, std::move(handler));
}

int SocketIoClient::onText(const QString& event, Handler handler) {
    return _handlers.add(event, std::move(handler), SocketIoHandlers::Reads::JsonText);
}

// The handler is registered even when no preparer is installed; it then gets its events by the
// text path.
int SocketIoClient::onPrepared(const QString& event, Preparer prepare, Handler handler) {
    if (!isReserved(event) && prepare) {
        _preparers.emplace_back(event, std::move(prepare));
        installPreparers();
    }
    return _handlers.add(event, std::move(handler), SocketIoHandlers::Reads::Prepared);
}

void SocketIoClient::installPreparers() {
    // The lambda carries its own copy of the list because it runs on the receiving thread while
    // this thread may add to _preparers. That is why each new preparer installs the whole list
    // again.
    _transport->setTextPreparer([preparers = _preparers](
                                    const QString& frame) -> std::shared_ptr<PreparedMessage> {
        // An Engine.IO message holding an EVENT of the default namespace
        // without acknowledgement: 42["name",args...]
        static constexpr QStringView kHead = u"42[\"";
        if (!frame.startsWith(kHead) || !frame.endsWith(QLatin1Char(']'))) {
            return nullptr;
        }
        // In 42["pos",{"a":1}] the name starts at index 4 and its closing quote is at 7, so the
        // arguments start at 9; the frame has 17 characters, which leaves 17 - 1 - 9 = 7 for
        // {"a":1}.
        const qsizetype nameEnd = frame.indexOf(QLatin1Char('"'), kHead.size());
        // After the quote there must be room for a comma and the closing bracket. 42["pos"] has 9
        // characters where 10 are needed, so an event without arguments is left to the text path;
        // the size test also keeps at() within the frame.
        if (nameEnd < 0 || frame.size() < nameEnd + 3 || frame.at(nameEnd + 1) != u',') {
            return nullptr;
        }
        const QStringView name = QStringView(frame).sliced(kHead.size(), nameEnd - kHead.size());
        // An escaped name would not match its plain spelling, and an escaped quote would have
        // ended the search above too early.
        if (name.contains(u'\\')) {
            return nullptr;
        }
        // The first preparer registered for a name decides the result, including null.
        for (const auto& [event, prepare] : preparers) {
            if (event == name) {
                const qsizetype argsStart = nameEnd + 2;
                std::shared_ptr<PreparedArgs> args =
                    prepare(QStringView(frame).sliced(argsStart, frame.size() - 1 - argsStart));
                if (args) {
                    // The frame's text does not travel with the prepared object, so
                    // onPreparedPacket() can learn the name only from here.
                    args->eventName = event;
                }
                return args;
            }
        }
        return nullptr;
    });
}

void SocketIoClient::onPreparedPacket(const std::shared_ptr<PreparedMessage>& prepared) {
    if (_state != State::Connected) {
        return;
    }
    SocketIoEvent event;
    event.prepared = std::dynamic_pointer_cast<PreparedArgs>(prepared);
    if (!event.prepared) {
        // Not made by this client's preparers (another one was set on the
        // transport): its text is gone, so there is nothing to hand on.
        qWarning("SocketIoClient: a prepared message of an unknown kind was dropped");
        return;
    }
    event.name = event.prepared->eventName;
    // Only prepared handlers: the others would find no arguments.
    _handlers.dispatch(event, SocketIoHandlers::Reads::Prepared);
}

void SocketIoClient::off(int handlerId) {
    _handlers.remove(handlerId);
}

// The packet's data is one flat array with the name first: "move" with the arguments 1 and 2 is
// sent as 42["move",1,2], and with acknowledgement id 0 as 420["move",1,2].
quint64 SocketIoClient::emitEvent(const QString& event, const QVariantList& args,
                                  AckCallback onAck) {
    if (isReserved(event)) {
        return 0;
    }
    QVariantList data;
    data.reserve(args.size() + 1);
    data.append(event);
    data.append(args);
    std::optional<qint64> id;
    if (onAck) {
        id = _nextAckId++;
        // Registered before enqueue(), which may write the packet at once and then looks this
        // entry up to mark it sent.
        _pendingAcks.insert(*id, PendingAck{std::move(onAck), false});
    }
    return enqueue(EngineIoSession::messageFrame(encodeSocketIoEvent(data, id)), id);
}

quint64 SocketIoClient::emitEventBuiltOffThread(const QString& event,
                                                std::function<QVariantList()> makeArgs) {
    if (isReserved(event)) {
        return 0;
    }
    const quint64 id = _nextOutgoingId++;
    // An entry without a frame holds the packet's place in the queue; onPacketBuilt() fills it in
    // when the worker is done.
    _outbox.push_back(Outgoing{id, std::nullopt, std::nullopt});
    // The answer is dropped with the client; a new address drops the entry,
    // and with it the answer.
    QThreadPool::globalInstance()->start(
        [reply = ReplyOnUiLoop(this), self = this, id, event, makeArgs = std::move(makeArgs)] {
            QVariantList data{event};
            data.append(makeArgs());
            QString frame = EngineIoSession::messageFrame(encodeSocketIoEvent(data, std::nullopt));
            // Frees the argument values on the worker before the frame is handed over, so that
            // both are not held longer than needed.
            data.clear();
            // The worker only carries the client's pointer along; it is used when the posted call
            // runs on the client's own loop.
            reply.post([self, id, frame = std::move(frame)] { self->onPacketBuilt(id, frame); });
        });
    return id;
}

// When connected with nothing ahead in the queue, packetWritten is emitted from in here, before
// the caller has received the number.
quint64 SocketIoClient::enqueue(const QString& frame, std::optional<qint64> ackId) {
    const quint64 id = _nextOutgoingId++;
    _outbox.push_back(Outgoing{id, frame, ackId});
    flushOutbox();
    return id;
}

bool SocketIoClient::isWaiting(quint64 packet) const {
    return std::any_of(_outbox.begin(), _outbox.end(),
                       [packet](const Outgoing& o) { return o.id == packet; });
}

void SocketIoClient::dropOutbox(std::deque<Outgoing>& outbox) {
    // The numbers are collected and the queue emptied before the signal, so a slot that emits
    // again does not have its new packet cleared.
    QList<quint64> dropped;
    dropped.reserve(static_cast<qsizetype>(outbox.size()));
    for (const Outgoing& packet : outbox) {
        dropped.append(packet.id);
    }
    outbox.clear();
    if (!dropped.isEmpty()) {
        emit packetsDropped(dropped);
    }
}

void SocketIoClient::onPacketBuilt(quint64 outgoingId, const QString& frame) {
    const auto found = std::find_if(_outbox.begin(), _outbox.end(),
                                    [outgoingId](const Outgoing& o) { return o.id == outgoingId; });
    if (found == _outbox.end()) {
        return;  // dropped by a change of address
    }
    found->frame = frame;
    // Filling one entry can release several: if packet 5 was being built and 6 stood ready behind
    // it, both go out now.
    flushOutbox();
}

// With packet 1 ready, 2 being built and 3 ready, only 1 is written. The state and the front entry
// are read anew on each round, because a slot of packetWritten may close the client or emit more.
void SocketIoClient::flushOutbox() {
    // Stops at a packet still being built: those after it wait, in order.
    while (_state == State::Connected && !_outbox.empty() && _outbox.front().frame) {
        const Outgoing next = std::move(_outbox.front());
        // Removed before it is sent and announced, so a nested flush from a slot cannot write it
        // twice.
        _outbox.pop_front();
        _session.sendFrame(*next.frame);
        if (next.ackId) {
            const auto pending = _pendingAcks.find(*next.ackId);
            if (pending != _pendingAcks.end()) {
                // From here on the acknowledgement is tied to this connection: handleAck() accepts
                // an answer to it, and endConnection() discards it.
                pending->sent = true;
            }
        }
        emit packetWritten(next.id);
    }
}

void SocketIoClient::setState(State state) {
    if (state != _state) {
        _state = state;
        emit stateChanged();
    }
}

void SocketIoClient::startAttempt() {
    // The new number makes callbacks and checks that saved an older one give up.
    const quint64 attempt = ++_attemptId;
    setState(State::Connecting);
    // Runs until the server's namespace connect packet arrives, not merely until the socket opens;
    // handleConnect() stops it.
    _timeoutTimer->start(_options.timeoutMs);
    const QUrl url = socketIoWebSocketUrl(_uri);
    if (!url.isValid()) {
        // Fail on the event loop, like any other failed attempt.
        QTimer::singleShot(0, this, [this, attempt] {
            // Before this runs, close() may have ended the attempt or open() may have begun a
            // newer one.
            if (attempt == _attemptId && _state == State::Connecting) {
                failAttempt(QStringLiteral("invalid server address \"%1\"").arg(_uri));
            }
        });
        return;
    }
    _session.open(url);
}

// Only the first report of a failure counts: it leaves Connecting, so a timeout followed by a
// socket error for the same attempt raises one "connect_error". The events come in the order
// "connect_error", "connect_timeout", "reconnect_error", and each later one is skipped if a
// handler has started a new attempt.
void SocketIoClient::failAttempt(const QString& error, bool timedOut) {
    if (_state != State::Connecting) {
        return;
    }
    setState(State::Idle);
    endConnection();
    const quint64 attempt = _attemptId;
    raise(QStringLiteral("connect_error"), error);
    if (timedOut && attempt == _attemptId) {
        raise(QStringLiteral("connect_timeout"), _options.timeoutMs);
    }
    if (_reconnecting && attempt == _attemptId) {
        raise(QStringLiteral("reconnect_error"), error);
    }
    // A handler may have opened or closed the client meanwhile.
    if (attempt == _attemptId && _state == State::Idle) {
        scheduleReconnect();
    }
}

void SocketIoClient::scheduleReconnect() {
    // This also covers a handler that called close(): the state is still Idle and the attempt
    // number unchanged, but _wanted is false.
    if (!_wanted || !_options.reconnection || _state != State::Idle) {
        return;
    }
    _reconnecting = true;
    // With a minimum of 1000 ms, jitter 0.5 and a cap above 2000 ms, the second delay has base
    // 2000; a draw of 0.25 gives a deviation of 250 and moves down, so the result is 1750 ms.
    const qint64 delay = _backoff.nextDelay();
    // Set before the state changes, so a stateChanged slot that sees Waiting reads the right time.
    _nextAttemptAtMs = _clock->nowMs() + delay;
    setState(State::Waiting);
    _reconnectTimer->start(delay);
}

// Announces the attempt and then starts it, checking after each event that no handler has called
// open(), which changes the attempt number, or close(), which leaves Waiting.
void SocketIoClient::onReconnectTimer() {
    if (_state != State::Waiting) {
        return;
    }
    ++_reconnectAttempt;
    const quint64 attempt = _attemptId;
    raise(QStringLiteral("reconnect_attempt"), _reconnectAttempt);
    if (attempt == _attemptId && _state == State::Waiting) {
        raise(QStringLiteral("reconnecting"), _reconnectAttempt);
    }
    if (attempt == _attemptId && _state == State::Waiting && _wanted) {
        startAttempt();
    }
}

void SocketIoClient::onEngineOpened() {
    // The state stays Connecting until the namespace connect packet, so "reconnect" is raised
    // before "connect", while _reconnectAttempt still holds the number that handleConnect() sets
    // to 0.
    if (_state == State::Connecting && _reconnecting) {
        raise(QStringLiteral("reconnect"), _reconnectAttempt);
    }
    // The server sends the namespace connect packet by itself; sending one
    // would make it run its connection handler twice.
}

void SocketIoClient::onEngineLost(const QString& reason) {
    // The socket can be lost after Engine.IO opened but before the namespace was connected; that
    // counts as a failed attempt and raises "connect_error", not "disconnect".
    if (_state == State::Connecting) {
        failAttempt(reason);
        return;
    }
    if (_state != State::Connected) {
        return;
    }
    setState(State::Idle);
    endConnection();
    _backoff.reset();
    _reconnectAttempt = 0;
    const quint64 attempt = _attemptId;
    raise(QStringLiteral("disconnect"), reason);
    if (attempt == _attemptId && _state == State::Idle) {
        scheduleReconnect();
    }
}

void SocketIoClient::onPacketText(const QString& text) {
    // A text packet ends any binary packet still waiting for attachments.
    _assembler.reset();
    // Plain text events take the short path, which parses arguments into values only if a handler
    // wants them; whatever it declines is parsed in full below.
    if (handleEventText(text)) {
        return;
    }
    const std::optional<SocketIoPacket> packet = parseSocketIoPacket(text);
    if (!packet || packet->nsp != kDefaultNamespace) {
        return;
    }
    if (packet->isBinary()) {
        // A result here means the packet has all it needs; otherwise onAttachment() completes it.
        if (std::optional<DecodedSocketIoPacket> done = _assembler.start(*packet)) {
            handlePacket(done->packet, done->data);
        }
        return;
    }
    handlePacket(*packet, packet->data.toList());
}

void SocketIoClient::onAttachment(const QByteArray& bytes) {
    if (std::optional<DecodedSocketIoPacket> done = _assembler.add(bytes)) {
        handlePacket(done->packet, done->data);
    }
}

void SocketIoClient::handlePacket(const SocketIoPacket& packet, const QVariantList& data) {
    switch (packet.type) {
        case SocketIoPacket::Type::Connect:
            handleConnect();
            break;
        case SocketIoPacket::Type::Disconnect:
            if (_state == State::Connected) {
                // The server sent us away: like the reference client, do not
                // come back on our own.
                _wanted = false;
                _reconnecting = false;
                setState(State::Idle);
                endConnection();
                raise(QStringLiteral("disconnect"), QStringLiteral("io server disconnect"));
            }
            break;
        case SocketIoPacket::Type::Event:
        case SocketIoPacket::Type::BinaryEvent:
            handleEvent(packet, data);
            break;
        case SocketIoPacket::Type::Ack:
        case SocketIoPacket::Type::BinaryAck:
            handleAck(packet, data);
            break;
        case SocketIoPacket::Type::Error:
            // Raised in whatever state the client is; the connection and the attempt are left as
            // they are.
            raise(QStringLiteral("error"), packet.data);
            break;
    }
}

void SocketIoClient::handleConnect() {
    // A repeated connect packet is ignored, so "connect" is raised once per connection.
    if (_state != State::Connecting) {
        return;
    }
    _timeoutTimer->stop();
    // Must precede the "connect" event: emits from its handlers are written at once only when the
    // state is already Connected.
    setState(State::Connected);
    ++_connectionId;
    _backoff.reset();
    _reconnectAttempt = 0;
    _reconnecting = false;
    const quint64 connection = _connectionId;
    // The handlers' own emits go out first (they find an empty outbox); then
    // what waited for the connection.
    std::deque<Outgoing> waiting = std::exchange(_outbox, {});
    const quint64 address = _addressChanges;
    raise(QStringLiteral("connect"));
    if (address != _addressChanges) {
        // A handler moved to another server: what waited was for this one.
        dropOutbox(waiting);
        return;
    }
    // Appended behind whatever the handlers left queued, such as a packet still being built, which
    // then holds these back too.
    _outbox.insert(_outbox.end(), std::make_move_iterator(waiting.begin()),
                   std::make_move_iterator(waiting.end()));
    if (connection == _connectionId) {
        flushOutbox();
    }
}

// True means the text has been dealt with, even if the event was ignored for its namespace, its
// name or the state; false sends it to the full parser.
bool SocketIoClient::handleEventText(const QString& text) {
    std::optional<SocketIoEventText> read = parseSocketIoEventText(text);
    if (!read) {
        return false;
    }
    if (read->packet.nsp != kDefaultNamespace || _state != State::Connected) {
        return true;
    }
    SocketIoEvent event;
    // In a run of events with the same name, only the first builds the string and searches the
    // reserved names: "a", "a", "b" costs two searches, not three.
    if (read->name != _lastEventName) {
        _lastEventName = read->name.toString();
        _lastEventReserved = reservedEvents().contains(_lastEventName);
    }
    if (_lastEventReserved) {
        return true;
    }
    event.name = _lastEventName;
    event.packetText = text;
    event.argTexts = std::move(read->args);
    if (_handlers.readsValues(event.name)) {
        event.args.reserve(event.argTexts.size());
        for (qsizetype i = 0; i < event.argTexts.size(); ++i) {
            // An argument that cannot be read becomes an invalid QVariant, so those after it keep
            // their positions.
            event.args.append(readJson(event.argText(i)).value_or(QVariant()));
        }
    }
    dispatchUnreserved(event, read->packet.id);
    return true;
}

// Takes events that were parsed whole, such as binary ones: ["move",1,2] gives the name "move" and
// the arguments 1 and 2. Without a string in first place there is no name, and the packet is
// ignored.
void SocketIoClient::handleEvent(const SocketIoPacket& packet, const QVariantList& data) {
    if (_state != State::Connected || data.isEmpty() ||
        data.first().typeId() != QMetaType::QString) {
        return;
    }
    SocketIoEvent event;
    event.name = data.first().toString();
    event.args = data.mid(1);
    dispatchEvent(event, packet.id);
}

void SocketIoClient::dispatchEvent(SocketIoEvent& event, std::optional<qint64> ackId) {
    // Stops a server from imitating the client's own events, such as "disconnect".
    if (!reservedEvents().contains(event.name)) {
        dispatchUnreserved(event, ackId);
    }
}

void SocketIoClient::dispatchUnreserved(SocketIoEvent& event, std::optional<qint64> ackId) {
    if (ackId) {
        const qint64 id = *ackId;
        const quint64 connection = _connectionId;
        // A handler may keep the acknowledgement and answer after the client is gone; the QPointer
        // is null by then.
        QPointer<SocketIoClient> self(this);
        event.ack = SocketIoAck([self, id, connection](const QVariantList& answer) {
            // An answer belongs to the connection that asked for it.
            if (self && self->_state == State::Connected && self->_connectionId == connection) {
                // Sent directly rather than through _outbox, so an answer does not wait behind a
                // packet still being built, and one given after the connection ended is dropped
                // instead of queued.
                self->send(encodeSocketIoAck(id, answer));
            }
        });
    }
    _handlers.dispatch(event);
}

void SocketIoClient::handleAck(const SocketIoPacket& packet, const QVariantList& data) {
    if (!packet.id) {
        return;
    }
    const auto found = _pendingAcks.find(*packet.id);
    if (found == _pendingAcks.end() || !found->sent) {
        return;
    }
    // Moved out and erased before the call, because the callback may emit and so change the hash,
    // which would invalidate the iterator. A second answer with the same id then finds nothing.
    const AckCallback callback = std::move(found->callback);
    _pendingAcks.erase(found);
    if (callback) {
        callback(data);
    }
}

// Leaves the state alone: callers set it beforehand. Acknowledgements of unsent packets survive,
// since those packets stay in _outbox for the next connection.
void SocketIoClient::endConnection() {
    _timeoutTimer->stop();
    _session.close();
    _assembler.reset();
    // Answers to packets that went out on this connection can no longer come.
    _pendingAcks.removeIf([](const auto& entry) { return entry.value().sent; });
}

// Goes straight to the handlers, past the check for reserved names, which is how the client's own
// events reach them. An invalid value means an event without arguments.
void SocketIoClient::raise(const QString& name, const QVariant& value) {
    SocketIoEvent event;
    event.name = name;
    if (value.isValid()) {
        event.args.append(value);
    }
    _handlers.dispatch(event);
}

// Bypasses the queue and checks no state, so the caller must make sure that the client is
// connected.
void SocketIoClient::send(const QString& packet) {
    _session.send(packet);
}
