/*
 * Runs one peer connection from its making to its end. init() prepares the renderer, makes the
 * connection, adds the local tracks and hands over early candidates; offers, answers and
 * descriptions are refused until that is done and again once disposal begins. Events from the
 * connection update the state and the renderer and ask for a redraw. An ending state and a request
 * from the owner both lead to dispose(), which completes in _finishDispose().
 */
#include "rtc/remote_connection.h"

#include "rtc/call_log.h"
#include "rtc/rtc_seams.h"

namespace {

const char* const kStunServers[] = {
    "stun:stun.l.google.com:19302",  "stun:stun1.l.google.com:19302",
    "stun:stun2.l.google.com:19302", "stun:stun3.l.google.com:19302",
    "stun:stun4.l.google.com:19302",
};

// Disconnected counts as an end too: a broken link is closed at once and not given time to
// recover.
bool ends(PeerConnectionState state) {
    return state == PeerConnectionState::Disconnected || state == PeerConnectionState::Failed ||
           state == PeerConnectionState::Closed;
}

}  // namespace

QVariantMap RemoteConnection::configuration() {
    QVariantList servers;
    for (const char* url : kStunServers) {
        servers.append(QVariantMap{{QStringLiteral("url"), QString::fromLatin1(url)}});
    }
    return {{QStringLiteral("iceServers"), servers}};
}

// The older constraint form, with the options nested under "mandatory" and "optional" and written
// with a capital O.
QVariantMap RemoteConnection::offerOptions() {
    return {
        {QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("OfferToReceiveAudio"), true},
                                                  {QStringLiteral("OfferToReceiveVideo"), true}}},
        {QStringLiteral("optional"), QVariantList{}},
    };
}

RemoteConnection::RemoteConnection(qint64 peerId, std::shared_ptr<MediaStream> localStream,
                                   std::function<void()> buildParent, Candidates onCandidate,
                                   Disposed onDisposed)
    : _peerId(peerId),
      _localStream(std::move(localStream)),
      _buildParent(std::move(buildParent)),
      _onCandidate(std::move(onCandidate)),
      _onDisposed(std::move(onDisposed)),
      _renderer(rtcSeams().stack->makeRenderer()) {}

void RemoteConnection::init(const std::shared_ptr<PendingCandidates>& pending,
                            std::function<void(bool ok)> done) {
    // The renderer is owned here: its answer never outlives this object.
    _renderer->prepare([this, pending, done = std::move(done)]() mutable {
        _createPeerConnecion(pending, std::move(done));
    });
}

void RemoteConnection::_createPeerConnecion(const std::shared_ptr<PendingCandidates>& pending,
                                            std::function<void(bool ok)> done) {
    // _answers is the context of the request: it is a member, so an answer that comes after this
    // object is destroyed is dropped, and capturing this is sound.
    rtcSeams().stack->createPeerConnection(
        configuration(), &_answers,
        [this, pending, done = std::move(done)](std::unique_ptr<PeerConnection> connection) {
            // dispose() may have run while the stack was still working; the new connection is then
            // let go and init() reports failure.
            if (!connection || _disposing) {
                done(false);
                return;
            }
            // Tracks go in before any offer or answer can be made, so the descriptions include
            // them. With no local stream the list is empty and the connection only receives.
            for (const QString& track : _localStream ? _localStream->trackIds() : QStringList()) {
                connection->addTrack(track, _localStream);
                if (_buildParent) {
                    _buildParent();
                }
            }
            connection->setEvents(_events());
            // This peer's early candidates, in arrival order, before its
            // description: the caller enters this connection where later
            // candidates find it before any other event is handled.
            for (auto it = pending->begin(); it != pending->end();) {
                if (it->first == _peerId) {
                    connection->addIceCandidate(it->second);
                    it = pending->erase(it);
                } else {
                    ++it;
                }
            }
            // Set before done(true), because the caller goes straight on to createOffer() or
            // setRemoteDescription(), and both refuse while this is null.
            _peerConnection = std::move(connection);
            done(true);
        });
}

PeerConnection::Events RemoteConnection::_events() {
    // The peer connection is owned here: its events never outlive this object.
    PeerConnection::Events events;
    events.iceCandidate = [this](const std::optional<IceCandidate>& candidate) {
        if (!candidate || candidate->candidate.isEmpty()) {
            return;  // the end of gathering
        }
        if (_onCandidate) {
            _onCandidate(*candidate, _peerId);
        }
        callLog(QStringLiteral("candidate"));
    };
    events.iceConnectionState = [](const QString& state) { callLog(state); };
    events.connectionState = [this](PeerConnectionState state) {
        // Stored before the redraw, since RTCHandler reads state() while it brings the roster up
        // to date.
        _state = state;
        if (_buildParent) {
            _buildParent();  // the panel shows how the connection stands
        }
        // Last in the handler: dispose() can end in the owner dropping this object.
        if (ends(state)) {
            dispose();
        }
    };
    events.remoteStream = [this](const std::shared_ptr<MediaStream>& stream) {
        callLog(QStringLiteral("addStream: ") + (stream ? stream->id() : QString()));
        // The renderer gets the stream first; the redraw then finds it as the renderer's source,
        // listens to its level and sets its volume.
        _renderer->setSource(stream);
        if (_buildParent) {
            _buildParent();
        }
    };
    return events;
}

void RemoteConnection::createOffer(std::function<void(std::optional<SessionDescription>)> done) {
    _describe(true, std::move(done));
}

void RemoteConnection::createAnswer(std::function<void(std::optional<SessionDescription>)> done) {
    _describe(false, std::move(done));
}

// Two steps in a row: the stack writes the description, then it is set as the local one. The
// caller gets it only after the second succeeded, so nothing is sent to the peer that this end has
// not applied itself. A failure in either step gives nullopt.
void RemoteConnection::_describe(bool offer,
                                 std::function<void(std::optional<SessionDescription>)> done) {
    if (!_peerConnection || _disposing) {
        done(std::nullopt);
        return;
    }
    auto setLocal = [this, done](std::optional<SessionDescription> description) {
        if (!description || !_peerConnection) {
            done(std::nullopt);
            return;
        }
        _peerConnection->setLocalDescription(
            *description, [description, done](bool ok) { done(ok ? description : std::nullopt); });
    };
    if (offer) {
        _peerConnection->createOffer(offerOptions(), std::move(setLocal));
    } else {
        _peerConnection->createAnswer(QVariantMap(), std::move(setLocal));
    }
}

void RemoteConnection::setRemoteDescription(const SessionDescription& description,
                                            std::function<void(bool ok)> done) {
    if (!_peerConnection || _disposing) {
        done(false);
        return;
    }
    _peerConnection->setRemoteDescription(description, std::move(done));
}

// Candidates that come before the connection exists or after disposal began are dropped here;
// early ones belong in the pending list that init() reads.
void RemoteConnection::addIceCandidate(const IceCandidate& candidate) {
    if (_peerConnection && !_disposing) {
        _peerConnection->addIceCandidate(candidate);
    }
}

void RemoteConnection::dispose() {
    if (_disposing) {
        return;  // the state changed and the user left: one end is enough
    }
    // Set before close(), so that a state change reported while closing returns at the top instead
    // of starting a second end.
    _disposing = true;
    // Disposed before init() finished: there is nothing to close, so the end is complete at once,
    // within this call.
    if (!_peerConnection) {
        _finishDispose();
        return;
    }
    // A weak pointer, so that waiting for the close does not itself keep this object alive.
    const std::weak_ptr<RemoteConnection> self = weak_from_this();
    _peerConnection->close([self] {
        if (const std::shared_ptr<RemoteConnection> alive = self.lock()) {
            alive->_finishDispose();
        }
    });
}

void RemoteConnection::_finishDispose() {
    // Telling RTCHandler may let go of the last owner of this object.
    const std::shared_ptr<RemoteConnection> keep = shared_from_this();
    _renderer->release();
    // The owner removes the connection first and the redraw follows, so the panel is drawn without
    // this participant.
    if (_onDisposed) {
        _onDisposed(*this);
    }
    if (_buildParent) {
        _buildParent();
    }
}
