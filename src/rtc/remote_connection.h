#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <utility>

#include "rtc/web_rtc_stack.h"

// Candidates that arrived from peers this client has no connection to yet,
// in arrival order; a connection takes its own over when it is made.
using PendingCandidates = QList<std::pair<qint64, IceCandidate>>;

// This client's end of the call with one remote participant: the peer
// connection and the renderer that plays the participant. It knows nothing
// of the call server: RTCHandler feeds it descriptions and candidates and
// learns through callbacks of local candidates and of its end.
//
// Owned by RTCHandler through shared pointers; every answer it waits for
// comes from an object it owns, so nothing arrives once it is gone.
class RemoteConnection : public std::enable_shared_from_this<RemoteConnection> {
  public:
    using Candidates = std::function<void(const IceCandidate& candidate, qint64 peerId)>;
    using Disposed = std::function<void(RemoteConnection& connection)>;

    // The five public STUN servers of every peer connection.
    static QVariantMap configuration();
    // Offers ask to receive audio and video, although this client sends audio only.
    static QVariantMap offerOptions();

    RemoteConnection(qint64 peerId, std::shared_ptr<MediaStream> localStream,
                     std::function<void()> buildParent, Candidates onCandidate,
                     Disposed onDisposed);
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    qint64 peerId() const { return _peerId; }
    MediaRenderer& renderer() { return *_renderer; }
    // What the peer connection reported last (New before it reported).
    PeerConnectionState state() const { return _state; }

    // Prepares the renderer and makes the peer connection: the local tracks
    // are added, and this peer's candidates are taken out of `pending` (in
    // their order) and handed to it. done(false) when the stack fails.
    void init(const std::shared_ptr<PendingCandidates>& pending, std::function<void(bool ok)> done);
    // The offer (or answer), once it is the local description; nullopt when
    // the stack failed.
    void createOffer(std::function<void(std::optional<SessionDescription>)> done);
    void createAnswer(std::function<void(std::optional<SessionDescription>)> done);
    void setRemoteDescription(const SessionDescription& description,
                              std::function<void(bool ok)> done);
    void addIceCandidate(const IceCandidate& candidate);
    // Closes the connection, releases the renderer, then tells RTCHandler
    // and the panel. A second request does nothing.
    void dispose();

  private:
    void _createPeerConnecion(const std::shared_ptr<PendingCandidates>& pending,
                              std::function<void(bool ok)> done);
    void _describe(bool offer, std::function<void(std::optional<SessionDescription>)> done);
    PeerConnection::Events _events();
    void _finishDispose();

    const qint64 _peerId;
    const std::shared_ptr<MediaStream> _localStream;
    const std::function<void()> _buildParent;
    const Candidates _onCandidate;
    const Disposed _onDisposed;
    std::unique_ptr<MediaRenderer> _renderer;
    std::unique_ptr<PeerConnection> _peerConnection;
    // Answers of the stack's own operations come to this object: they are
    // dropped with the connection.
    QObject _answers;
    bool _disposing = false;
    PeerConnectionState _state = PeerConnectionState::New;
};
