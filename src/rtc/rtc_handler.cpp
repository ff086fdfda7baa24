/*
 * Joins the call through the signalling server and keeps one connection per remote participant.
 * The server's response turns the microphone on; then the peers it lists get offers one after
 * another, while offers from others are answered as they come. A connection waits in _unlisted
 * until its init() succeeds, then moves to _remoteConnections, where answers and candidates find
 * it. Joining and leaving both raise _call, and asynchronous steps compare the number they started
 * with against it, so work from a call already left stops. Redraws first bring the roster up to
 * date with the connections.
 */
#include "rtc/rtc_handler.h"

#include <algorithm>
#include <utility>

#include "data/seams.h"
#include "data/socket_handler.h"
#include "rtc/call_log.h"
#include "rtc/call_messages.h"
#include "rtc/call_preferences.h"
#include "rtc/call_roster.h"
#include "rtc/rtc_seams.h"
#include "rtc/signalling_address.h"

RTCHandler::RTCHandler() : _localRenderer(rtcSeams().stack->makeRenderer()) {}

RTCHandler& RTCHandler::_setBuildParent(std::function<void()> buildParent) {
    _buildParent = std::move(buildParent);
    return *this;
}

void RTCHandler::_redraw() {
    // Before the panel is rebuilt, so that it draws the present connections and not those of the
    // last redraw.
    _syncRoster();
    if (_buildParent) {
        _buildParent();
    }
}

// Uses the same configuration the connections will ask for, so what the stack looks up ahead is
// what they need.
void RTCHandler::prepare() {
    rtcSeams().stack->prepare(RemoteConnection::configuration());
}

void RTCHandler::enterCall() {
    const std::optional<QString> address = signallingAddress(SocketHandler::_instance().uri());
    if (!address) {
        callLog(QStringLiteral("No call server: the chat address names no host"));
        return;
    }
    CallRoster::_instance().joined();
    // The new number also makes a join that is still under way stale: its renderer callback sees a
    // different _call and opens no socket.
    _connectToSignalingServer(*address, ++_call);
}

void RTCHandler::_connectToSignalingServer(const QString& address, quint64 call) {
    _localRenderer->prepare([this, address, call] {
        if (call != _call) {
            return;  // left meanwhile
        }
        // Two joins in a row may leave a socket open; it is closed before its place is taken.
        _closeSocket();
        const ConnectionSeams& seam = seams().callSignalling;
        _socket.reset(
            new SocketIoClient(seam.options, seam.makeTransport ? seam.makeTransport() : nullptr));
        _socket->setUri(address);
        // Listeners are in place before open(), so no early event is missed.
        _setSocketListeners(call);
        _socket->open();
    });
}

// The handlers for "serverResponse" and "offer" carry the call number because they start work that
// ends later; "answer" and "candidate" act on the connections present at that moment.
void RTCHandler::_setSocketListeners(quint64 call) {
    _socket->on(QStringLiteral("connect"),
                [](const SocketIoEvent&) { callLog(QStringLiteral("Socket Connected")); });
    for (const char* error : {"connect_error", "error"}) {
        _socket->on(QString::fromLatin1(error),
                    [](const SocketIoEvent& event) { callLog(event.first().toString()); });
    }
    _socket->on(QStringLiteral("serverResponse"),
                [this, call](const SocketIoEvent& event) { _onServerResponse(event.args, call); });
    _socket->on(QStringLiteral("offer"),
                [this, call](const SocketIoEvent& event) { _onOffer(event.args, call); });
    _socket->on(QStringLiteral("answer"),
                [this](const SocketIoEvent& event) { _onAnswer(event.args); });
    _socket->on(QStringLiteral("candidate"),
                [this](const SocketIoEvent& event) { _onCandidate(event.args); });
}

void RTCHandler::_onServerResponse(const QVariantList& args, quint64 call) {
    // The whole message is checked before anything starts: a message of the
    // wrong shape does not turn the microphone on.
    const std::optional<QVariantMap> message = messageObject(args);
    const std::optional<qint64> id =
        message ? integerMember(*message, QStringLiteral("id")) : std::nullopt;
    const std::optional<QList<qint64>> ids =
        message ? idListMember(*message, QStringLiteral("ids")) : std::nullopt;
    if (!id || !ids) {
        return;
    }
    callLog(QStringLiteral("Client connected"));
    // Peers are contacted only after the microphone request is answered, because a connection
    // takes its local tracks when it is made.
    _getUserMedia(call, [this, id = *id, ids = *ids, call] {
        _clientId = id;
        callLog(QStringLiteral("This client's id = %1").arg(id));
        if (ids.isEmpty()) {
            callLog(QStringLiteral("Client is alone"));
        } else {
            _joinNext(ids, 0, call);
        }
        // _joinNext() has only started its chain by now, so held offers are answered alongside the
        // offers still to be sent.
        _answerHeldOffers(call);
    });
}

// The list is emptied before the loop, so it cannot change while it is walked. _mediaAnswered is
// true by now, so _onOffer() handles these offers instead of holding them again.
void RTCHandler::_answerHeldOffers(quint64 call) {
    std::vector<QVariantList> held = std::exchange(_heldOffers, {});
    for (const QVariantList& args : held) {
        if (call != _call) {
            return;
        }
        _onOffer(args, call);
    }
}

// Runs `then` whether or not there is a microphone, but not if the call was left while the device
// was opening; the stream that arrives late is then simply let go.
void RTCHandler::_getUserMedia(quint64 call, std::function<void()> then) {
    const QVariantMap constraints{{QStringLiteral("audio"), true},
                                  {QStringLiteral("video"), false}};
    rtcSeams().stack->captureLocalMedia(
        constraints, this,
        [this, call, then = std::move(then)](std::shared_ptr<MediaStream> stream) {
            if (call != _call) {
                return;
            }
            // Set for a refusal as well: from here on offers are answered, with or without a local
            // stream.
            _mediaAnswered = true;
            CallRoster& roster = CallRoster::_instance();
            if (!stream) {
                // No microphone: the call goes on to listen.
                const QString why = rtcSeams().stack->captureFailure();
                roster.setMicrophone(CallRoster::Microphone::Unavailable,
                                     why.isEmpty() ? tr("no microphone") : why);
                then();
                return;
            }
            stream->setStreamEvents({[](double peak) { CallRoster::_instance().ownLevel(peak); },
                                     [this, call](const QString& why) {
                                         // An old stream may report its end after the user has
                                         // left or rejoined; that must not mark the new call's
                                         // microphone as unavailable.
                                         if (call == _call) {
                                             callLog(QStringLiteral("The microphone stopped: ") +
                                                     why);
                                             CallRoster::_instance().setMicrophone(
                                                 CallRoster::Microphone::Unavailable, why);
                                         }
                                     }});
            _localRenderer->setSource(stream);
            _localStream = std::move(stream);
            roster.setMicrophone(CallRoster::Microphone::Live);
            // A user who muted before the stream existed has that choice applied to it here.
            _applyControls();
            _redraw();
            then();
        });
}

// One peer after the other: the next connection is made once this one's
// offer has gone out.
void RTCHandler::_joinNext(const QList<qint64>& ids, qsizetype next, quint64 call) {
    // Ends the chain after the last id. For ids {4, 9} it runs with next 0 for peer 4, 1 for peer
    // 9, and stops at 2.
    if (next >= ids.size() || call != _call) {
        return;
    }
    const qint64 peerId = ids.at(next);
    const std::shared_ptr<RemoteConnection> connection = _makeConnection(peerId);
    // The callback is handed to the connection itself; a shared pointer in it could keep the
    // connection alive through its own callback. _unlisted is the owner meanwhile.
    const std::weak_ptr<RemoteConnection> weak = connection;
    connection->init(_pendingCandidates, [this, weak, ids, next, peerId, call](bool ok) {
        const std::shared_ptr<RemoteConnection> made = _initialised(weak, ok, call);
        if (!made) {
            return;
        }
        if (!_enter(made)) {
            _forget(made);  // the peer has a connection already
        }
        _sendOffer(peerId, call, [this, ids, next, call] { _joinNext(ids, next + 1, call); });
    });
}

void RTCHandler::_sendOffer(qint64 peerId, quint64 call, std::function<void()> then) {
    callLog(QStringLiteral("Sending offer to id %1").arg(peerId));
    // Looked up by id and not passed in, so that the offer is made on the connection listed for
    // this peer.
    const std::shared_ptr<RemoteConnection> connection = _connectionOf(peerId);
    if (!connection) {
        return;  // disposed meanwhile
    }
    connection->createOffer(
        [this, peerId, call, then = std::move(then)](std::optional<SessionDescription> offer) {
            if (!offer || call != _call) {
                return;
            }
            _send(QStringLiteral("offer"),
                  descriptionMessage(peerId, _clientId, offer->sdp, _ownName()));
            // Starts the next peer, and only after this offer was handed to the socket.
            then();
        });
}

// Answers a peer's offer in a fixed order: make the connection, apply the offer as the remote
// description, create the answer, send it. Each step starts in the callback of the one before and
// checks the call number again.
void RTCHandler::_onOffer(const QVariantList& args, quint64 call) {
    const std::optional<ReceivedDescription> received = receivedDescription(args);
    if (!received) {
        return;
    }
    // A connection made now would lack the local tracks, so the offer waits for the microphone's
    // answer. Once kMaxHeldOffers are waiting, further ones are dropped, which bounds what peers
    // can make this client store.
    if (!_mediaAnswered) {
        if (_heldOffers.size() < kMaxHeldOffers) {
            _heldOffers.push_back(args);
        }
        return;
    }
    const SessionDescription offer{QStringLiteral("offer"), received->sdp};
    const qint64 peerId = received->fromId;
    // The name comes first, so the volume kept for it is in the roster before the connection is
    // entered and its gain applied.
    _named(peerId, received->name);
    const std::shared_ptr<RemoteConnection> connection = _makeConnection(peerId);
    const std::weak_ptr<RemoteConnection> weak = connection;
    connection->init(_pendingCandidates, [this, weak, offer, peerId, call](bool ok) {
        const std::shared_ptr<RemoteConnection> made = _initialised(weak, ok, call);
        if (!made) {
            return;
        }
        callLog(QStringLiteral("before"));
        // A connection kept out of the map still answers, and stays
        // unlisted until it ends.
        _enter(made);
        callLog(QStringLiteral("after"));
        made->setRemoteDescription(offer, [this, weak, peerId, call](bool applied) {
            // The connection may have ended while the description was being applied.
            const std::shared_ptr<RemoteConnection> answering = weak.lock();
            if (!answering || !applied || call != _call) {
                return;
            }
            answering->createAnswer([this, peerId, call](std::optional<SessionDescription> answer) {
                if (!answer || call != _call) {
                    return;
                }
                _send(QStringLiteral("answer"),
                      descriptionMessage(peerId, _clientId, answer->sdp, _ownName()));
                callLog(QStringLiteral("Offer recived from %1").arg(peerId));
            });
        });
    });
}

void RTCHandler::_onAnswer(const QVariantList& args) {
    const std::optional<ReceivedDescription> received = receivedDescription(args);
    const std::shared_ptr<RemoteConnection> connection =
        received ? _connectionOf(received->fromId) : nullptr;
    if (!connection) {
        return;  // malformed, or no offer of ours went to that peer
    }
    const qint64 peerId = received->fromId;
    _named(peerId, received->name);
    connection->setRemoteDescription(
        {QStringLiteral("answer"), received->sdp}, [peerId](bool applied) {
            if (applied) {
                callLog(QStringLiteral("Answer recived from %1").arg(peerId));
            }
        });
}

void RTCHandler::_onCandidate(const QVariantList& args) {
    const std::optional<ReceivedCandidate> received = receivedCandidate(args);
    if (!received) {
        return;
    }
    // A connection still in _unlisted is not found here, so its candidates join the pending list,
    // from which its init() takes them.
    if (const std::shared_ptr<RemoteConnection> connection = _connectionOf(received->fromId)) {
        connection->addIceCandidate(received->candidate);
    } else {
        _pendingCandidates->append({received->fromId, received->candidate});
    }
}

void RTCHandler::_onIceCandidate(const IceCandidate& candidate, qint64 peerId) {
    _send(QStringLiteral("candidate"), candidateMessage(peerId, _clientId, candidate));
}

void RTCHandler::_send(const QString& event, const QString& message) {
    // After leaving there is no socket, and a late candidate from a closing connection is dropped.
    if (_socket) {
        _socket->emitEvent(event, {message});
    }
}

// _localStream may be null, which gives a connection that only listens.
std::shared_ptr<RemoteConnection> RTCHandler::_makeConnection(qint64 peerId) {
    auto connection = std::make_shared<RemoteConnection>(
        peerId, _localStream, [this] { _redraw(); },
        [this](const IceCandidate& candidate, qint64 peer) { _onIceCandidate(candidate, peer); },
        [this](RemoteConnection& ended) { _disposeConnection(ended); });
    // Until _enter() succeeds this list is what keeps the connection alive, because the callbacks
    // passed to init() hold it weakly.
    _unlisted.push_back(connection);
    return connection;
}

// Common check after init(): gives the connection if it is alive, made, and of the present call.
// One that failed or belongs to an earlier call is taken off _unlisted, and the caller gets null.
std::shared_ptr<RemoteConnection> RTCHandler::_initialised(
    const std::weak_ptr<RemoteConnection>& connection, bool ok, quint64 call) {
    const std::shared_ptr<RemoteConnection> made = connection.lock();
    if (made && (!ok || call != _call)) {
        _forget(made);
        return nullptr;
    }
    return made;
}

std::shared_ptr<RemoteConnection> RTCHandler::_connectionOf(qint64 peerId) const {
    const auto found = std::find_if(_remoteConnections.begin(), _remoteConnections.end(),
                                    [peerId](const auto& entry) { return entry.first == peerId; });
    return found == _remoteConnections.end() ? nullptr : found->second;
}

// The first connection entered for a peer keeps the place; a second one is refused and stays in
// _unlisted, where the caller decides about it.
bool RTCHandler::_enter(const std::shared_ptr<RemoteConnection>& connection) {
    if (_connectionOf(connection->peerId())) {
        return false;
    }
    _remoteConnections.emplace_back(connection->peerId(), connection);
    std::erase(_unlisted, connection);
    _redraw();  // the panel holds a view per participant
    return true;
}

void RTCHandler::_forget(const std::shared_ptr<RemoteConnection>& connection) {
    std::erase(_unlisted, connection);
}

void RTCHandler::_disposeConnection(RemoteConnection& connection) {
    // Matched by address and not by peer id: an unlisted second connection to the same peer may
    // end, and the listed one must then stay.
    std::erase_if(_remoteConnections,
                  [&connection](const auto& entry) { return entry.second.get() == &connection; });
    std::erase_if(_unlisted, [&connection](const auto& held) { return held.get() == &connection; });
}

void RTCHandler::leaveCall() {
    // The connections are told to end before the roster is told that the user left.
    _leave();
    CallRoster::_instance().left();
}

// Leaves and joins again as a whole, because local tracks are added only when a connection is
// made; a new microphone could not reach the existing ones. The roster is not told of a departure
// in between.
void RTCHandler::retryMicrophone() {
    if (!inCall) {
        return;
    }
    _leave();
    enterCall();
}

void RTCHandler::_leave() {
    // First of all, so that callbacks still to come from this call already find themselves stale
    // while the rest is taken down.
    ++_call;
    _mediaAnswered = false;
    _heldOffers.clear();
    _heard.clear();
    _closeSocket();
    // Each leaves the map when its own end is complete.
    std::vector<std::shared_ptr<RemoteConnection>> ending = _unlisted;
    // Collected in a separate list because dispose() may complete at once and erase the connection
    // from _unlisted or _remoteConnections, which would break a loop over either. The copies also
    // keep each connection alive until its turn.
    for (const auto& entry : _remoteConnections) {
        ending.push_back(entry.second);
    }
    for (const std::shared_ptr<RemoteConnection>& connection : ending) {
        connection->dispose();
    }
    _localRenderer->setSource(nullptr);
    // The microphone stays off until the next join.
    _localStream.reset();
}

void RTCHandler::_closeSocket() {
    if (_socket) {
        // Also while it is still opening: it would join the call after the
        // user left it.
        _socket->close();
        _socket.reset();
    }
}

QString RTCHandler::_ownName() const {
    return SocketHandler::_instance().connectionStatus().confirmedName;
}

void RTCHandler::setMuted(bool muted) {
    // The roster holds the choice and _applyControls() reads it back, so the setting survives even
    // when no stream exists yet.
    CallRoster::_instance().setMuted(muted);
    _applyControls();
}

void RTCHandler::setDeafened(bool deafened) {
    CallRoster::_instance().setDeafened(deafened);
    _applyControls();
}

void RTCHandler::setVolumePercent(qint64 peerId, int percent) {
    CallRoster& roster = CallRoster::_instance();
    roster.setVolumePercent(peerId, percent);
    // Kept for the next calls by the name the participant gives.
    CallPreferences::_instance().setVolume(roster.peer(peerId).name, roster.volumePercent(peerId));
    _applyControls();
}

void RTCHandler::_named(qint64 peerId, const QString& name) {
    CallRoster& roster = CallRoster::_instance();
    // Read before setName(), which would otherwise make every participant look known. The kept
    // volume is applied only when a name is first learnt, so a later message from the same peer
    // does not undo what the user set during the call. A negative value means none is kept.
    const bool known = !roster.peer(peerId).name.isEmpty();
    roster.setName(peerId, name);
    const int kept = CallPreferences::_instance().volumeOf(name);
    if (!known && kept >= 0) {
        roster.setVolumePercent(peerId, kept);
        _applyControls();
    }
}

// Carries the roster's choices to the media: the microphone is enabled unless the roster wants
// silence, and each listed renderer gets its peer's gain. Repeating it is harmless, so it can run
// at every redraw.
void RTCHandler::_applyControls() {
    const CallRoster& roster = CallRoster::_instance();
    if (_localStream) {
        _localStream->setEnabled(!roster.sendsSilence());
    }
    for (const auto& [peerId, connection] : _remoteConnections) {
        connection->renderer().setVolume(roster.gainOf(peerId));
    }
}

void RTCHandler::_syncRoster() {
    std::vector<std::pair<qint64, PeerConnectionState>> states;
    states.reserve(_remoteConnections.size());
    for (const auto& [peerId, connection] : _remoteConnections) {
        states.emplace_back(peerId, connection->state());
        // A participant's stream, once it plays: the roster hears its level.
        const std::shared_ptr<MediaStream> stream = connection->renderer().source();
        // A new peer gets an empty entry here, which differs from its first stream, so that stream
        // is hooked up below.
        std::weak_ptr<MediaStream>& heard = _heard[peerId];
        // Redraws are frequent, but each stream gets its level callback once: the second redraw
        // finds the same stream in _heard and skips it, while a replaced stream is hooked up anew.
        if (stream && heard.lock() != stream) {
            heard = stream;
            stream->setStreamEvents(
                {[peerId](double peak) { CallRoster::_instance().peerLevel(peerId, peak); }, {}});
        }
    }
    // Peers without a listed connection are forgotten, so one that returns has its new stream
    // hooked up.
    std::erase_if(_heard, [this](const auto& entry) { return !_connectionOf(entry.first); });
    // After leaving, the roster is still told about connections that are closing; once none is
    // left, it is no longer touched.
    if (inCall || !states.empty()) {
        CallRoster::_instance().sync(states);
    }
    // Gives a connection or stream that has just appeared its volume without waiting for the user
    // to move a control.
    _applyControls();
}
