#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

// The seam between the call logic and a WebRTC implementation (GStreamer's
// webrtcbin in the program, a fake in tests). It offers the standard
// operations of a WebRTC stack, in the shape the call logic uses them.
//
// Contract for every implementation:
//   - Every answer (a `done` callback) and every event arrives later on the
//     UI event loop, never inside the call that caused it and never on
//     another thread.
//   - Nothing arrives for an object once it is destroyed: a destroyed peer
//     connection delivers no more answers or events, a destroyed renderer no
//     more answers; answers of the stack's own operations go to a context
//     object and are dropped once it is gone.
//   - A failing operation answers with its failure (nullopt or false); it
//     never throws and never crashes.

// "offer" or "answer", and the SDP text.
struct SessionDescription {
    QString type;
    QString sdp;
};

// One ICE candidate: its text, the media stream identification and the media
// line index (both may be absent).
struct IceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMlineIndex;
};

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };

// A media stream: the local capture (shared by every connection) or the
// stream of one remote participant.
class MediaStream {
  public:
    virtual ~MediaStream() = default;
    virtual QString id() const = 0;
    // The stream's tracks, in order, by id.
    virtual QStringList trackIds() const = 0;

    // What the stream tells of its sound, on the UI loop: its level (the
    // peak of the latest tenth of a second, 0 to 1 of full scale) at most ten
    // times a second while sound flows, and its end (a microphone failing
    // mid-call) with the reason. Replaces the listeners set before; a stream
    // without such news never calls them.
    struct Events {
        std::function<void(double peak)> level;
        std::function<void(const QString& why)> ended;
    };
    virtual void setStreamEvents(Events events) { (void)events; }
    // The local capture: a disabled stream sends silence in place of the
    // microphone's sound (the connections keep their media flowing).
    virtual void setEnabled(bool enabled) { (void)enabled; }
};

// Plays (and would show) one stream.
class MediaRenderer {
  public:
    virtual ~MediaRenderer() = default;
    virtual void prepare(std::function<void()> done) = 0;
    // The stream to play; null stops playing.
    virtual void setSource(std::shared_ptr<MediaStream> stream) = 0;
    virtual std::shared_ptr<MediaStream> source() const = 0;
    // Lets go of everything it holds; it plays nothing afterwards.
    virtual void release() = 0;
    // The gain it plays at: 0 silent, 1 as received, up to 2 twice as loud.
    virtual void setVolume(double gain) { (void)gain; }
};

// The user's choice of devices and processing. A device is a GStreamer
// pipeline description (see GstAudioDevices); empty means the system's
// default.
struct MediaPreferences {
    QString microphone;
    QString speaker;
    bool voiceProcessing = true;
    bool operator==(const MediaPreferences&) const = default;
};

// A microphone or speaker of the system: what the user sees, and the
// pipeline description that opens it.
struct AudioDevice {
    QString name;
    QString description;
    bool microphone = true;
};

// One WebRTC peer connection.
class PeerConnection {
  public:
    // What the connection reports. A departed participant must eventually be
    // reported as Disconnected, Failed or Closed, also when the underlying
    // stack would keep saying Connected (a stream that stops sending media
    // counts as disconnected).
    struct Events {
        // A local candidate; nullopt (or an empty candidate text) marks the
        // end of gathering.
        std::function<void(const std::optional<IceCandidate>& candidate)> iceCandidate;
        std::function<void(const QString& state)> iceConnectionState;
        std::function<void(PeerConnectionState state)> connectionState;
        std::function<void(const std::shared_ptr<MediaStream>& stream)> remoteStream;
    };

    virtual ~PeerConnection() = default;

    // Replaces the event handlers; events before this call are not kept.
    virtual void setEvents(Events events) = 0;
    virtual void addTrack(const QString& trackId, const std::shared_ptr<MediaStream>& stream) = 0;
    virtual void createOffer(const QVariantMap& options,
                             std::function<void(std::optional<SessionDescription>)> done) = 0;
    virtual void createAnswer(const QVariantMap& options,
                              std::function<void(std::optional<SessionDescription>)> done) = 0;
    virtual void setLocalDescription(const SessionDescription& description,
                                     std::function<void(bool ok)> done) = 0;
    virtual void setRemoteDescription(const SessionDescription& description,
                                      std::function<void(bool ok)> done) = 0;
    // Adds a remote candidate; its result is not reported.
    virtual void addIceCandidate(const IceCandidate& candidate) = 0;
    // Closes the connection and releases what it holds; done follows once it
    // is closed. Nothing else is reported afterwards.
    virtual void close(std::function<void()> done) = 0;
};

class WebRtcStack {
  public:
    virtual ~WebRtcStack() = default;

    // A peer connection with the given configuration ({"iceServers": [{"url":
    // "stun:host:port"}, ...]}); null when it cannot be made.
    virtual void createPeerConnection(
        const QVariantMap& configuration, QObject* context,
        std::function<void(std::unique_ptr<PeerConnection>)> done) = 0;
    // The local capture for the constraints ({"audio": true, "video":
    // false}); null when there is no microphone or it is refused.
    virtual void captureLocalMedia(const QVariantMap& constraints, QObject* context,
                                   std::function<void(std::shared_ptr<MediaStream>)> done) = 0;
    virtual std::unique_ptr<MediaRenderer> makeRenderer() = 0;
    // Gets ready for a first call with this configuration, opening no
    // device: what a first join would wait for is done now, off the UI
    // thread. Nothing is answered; calling it again does no harm.
    virtual void prepare(const QVariantMap& /*configuration*/) {}
    // Why the latest capture failed (e.g. "Could not open device."), empty
    // when it did not or the stack cannot tell.
    virtual QString captureFailure() const { return {}; }
    // Applied from the next join: the microphone and the processing at the
    // next capture, the speaker once nobody is played.
    virtual void setPreferences(const MediaPreferences& preferences) { (void)preferences; }
    // The system's microphones and speakers, found off the UI thread; none
    // when the stack cannot tell.
    virtual void listDevices(QObject* context, std::function<void(QList<AudioDevice>)> done) {
        (void)context;
        (void)done;
    }
};
