#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "data/process_singleton.h"
#include "net/socket_io_client.h"
#include "rtc/remote_connection.h"
#include "rtc/web_rtc_stack.h"

// This client's side of the server's one voice call: opens the call server's
// connection when the user joins, captures the microphone, makes one
// RemoteConnection per other participant, routes offers, answers and
// candidates between them, and ends it all when the user leaves.
//
// The participant who joins last offers to everyone already in the call;
// later participants offer to it. Instead of notifying, it redraws the call
// panel through the callback the panel gave last.
class RTCHandler : public QObject {
    Q_OBJECT
  public:
    using Connections = std::vector<std::pair<qint64, std::shared_ptr<RemoteConnection>>>;

    // The panel's way in: remembers its redraw and returns the one instance.
    static RTCHandler& _instance(std::function<void()> buildParent) {
        return ProcessSingleton<RTCHandler>::get()._setBuildParent(std::move(buildParent));
    }
    RTCHandler& _setBuildParent(std::function<void()> buildParent);

    // Written by the call panel only.
    bool inCall = false;

    // Gets the stack ready for a first join (the call panel's first showing),
    // without opening the microphone.
    void prepare();
    // Starts joining (the work goes on after it returns). A chat address
    // without a host joins nothing.
    void enterCall();
    // Ends the call: the call server's connection (also one still opening),
    // every connection, the microphone.
    void leaveCall();
    // The call's controls. Muting sends silence, deafening plays nothing and
    // sends silence; a volume is 0 to 200 % of what a participant sends.
    void setMuted(bool muted);
    void setDeafened(bool deafened);
    void setVolumePercent(qint64 peerId, int percent);
    // Joins the call again, with a new attempt at the microphone (the
    // connections are made anew so that they carry it).
    void retryMicrophone();

    // One entry per remote participant, in the order they were entered;
    // an entry is never overwritten.
    const Connections& remoteConnections() const { return _remoteConnections; }
    MediaRenderer& localRenderer() { return *_localRenderer; }
    qint64 clientId() const { return _clientId; }
    const PendingCandidates& pendingCandidates() const { return *_pendingCandidates; }
    const std::shared_ptr<MediaStream>& localStream() const { return _localStream; }
    // The call server's connection of the current (or last) call.
    SocketIoClient* socket() const { return _socket.get(); }

    void _onIceCandidate(const IceCandidate& candidate, qint64 peerId);
    void _disposeConnection(RemoteConnection& connection);

  private:
    friend class ProcessSingleton<RTCHandler>;
    RTCHandler();

    struct Later {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    void _connectToSignalingServer(const QString& address, quint64 call);
    void _setSocketListeners(quint64 call);
    void _onServerResponse(const QVariantList& args, quint64 call);
    void _joinNext(const QList<qint64>& ids, qsizetype next, quint64 call);
    void _getUserMedia(quint64 call, std::function<void()> then);
    void _answerHeldOffers(quint64 call);
    void _sendOffer(qint64 peerId, quint64 call, std::function<void()> then);
    void _onOffer(const QVariantList& args, quint64 call);
    void _onAnswer(const QVariantList& args);
    void _onCandidate(const QVariantList& args);
    void _send(const QString& event, const QString& message);
    void _redraw();
    // The roster and the media follow the connections and the controls.
    void _syncRoster();
    void _applyControls();
    void _leave();
    QString _ownName() const;
    // A participant's name arrived: the volume kept for that name applies.
    void _named(qint64 peerId, const QString& name);

    std::shared_ptr<RemoteConnection> _makeConnection(qint64 peerId);
    // The connection after its init, or null (and forgotten) when the init
    // failed or the user left the call meanwhile.
    std::shared_ptr<RemoteConnection> _initialised(
        const std::weak_ptr<RemoteConnection>& connection, bool ok, quint64 call);
    std::shared_ptr<RemoteConnection> _connectionOf(qint64 peerId) const;
    // Enters the connection unless its peer has one; true when entered.
    bool _enter(const std::shared_ptr<RemoteConnection>& connection);
    void _forget(const std::shared_ptr<RemoteConnection>& connection);
    void _closeSocket();

    std::function<void()> _buildParent;
    std::unique_ptr<SocketIoClient, Later> _socket;
    std::unique_ptr<MediaRenderer> _localRenderer;
    std::shared_ptr<PendingCandidates> _pendingCandidates = std::make_shared<PendingCandidates>();
    Connections _remoteConnections;
    // Connections being made, or kept out of the map because their peer had
    // one already: owned here until they end.
    std::vector<std::shared_ptr<RemoteConnection>> _unlisted;
    std::shared_ptr<MediaStream> _localStream;
    // The microphone's attempt of this call has been answered (with a
    // stream or none): offers are answered from then on, also without one.
    bool _mediaAnswered = false;
    // Offers that came while the microphone was starting (a participant
    // joining in the same second, a slow device): answered, in arrival
    // order, once it has answered. Bounded: a server may send any number.
    std::vector<QVariantList> _heldOffers;
    static constexpr size_t kMaxHeldOffers = 64;
    // The remote stream whose sound the roster hears, by participant.
    std::map<qint64, std::weak_ptr<MediaStream>> _heard;
    qint64 _clientId = -1;
    // Counts joins and leaves: steps of an earlier call stop where they are.
    quint64 _call = 0;
};
