#pragma once

#include <gst/gst.h>

#include <QObject>
#include <QTimer>
#include <memory>

#include "rtc/gst_web_rtc_stack_options.h"
#include "rtc/web_rtc_stack.h"

class GstLocalCapture;
class GstSpeakerMix;

// One peer connection: a webrtcbin (bundle-policy max-bundle) in a pipeline
// of its own. It sends the shared local capture (see GstLocalCapture),
// decodes what the remote participant sends and plays it through the
// stack's speaker mix (see GstRemoteStream, GstSpeakerMix).
//
// Use on the UI thread. webrtcbin's callbacks (its own thread and the
// streaming threads) only post to the UI loop; what they report reaches the
// connection there, and not at all once it is closed or destroyed.
class GstPeerConnection final : public QObject, public PeerConnection {
  public:
    // `stunServer` is "stun://address:port", or empty for none.
    GstPeerConnection(const GstWebRtcStackOptions& options, const QString& stunServer,
                      std::shared_ptr<GstSpeakerMix> speakerMix);
    ~GstPeerConnection() override;

    // Whether the pipeline could be made; a connection that is not valid
    // must not be used.
    bool isValid() const { return _webrtc != nullptr; }

    void setEvents(Events events) override;
    void addTrack(const QString& trackId, const std::shared_ptr<MediaStream>& stream) override;
    void createOffer(const QVariantMap& options,
                     std::function<void(std::optional<SessionDescription>)> done) override;
    void createAnswer(const QVariantMap& options,
                      std::function<void(std::optional<SessionDescription>)> done) override;
    void setLocalDescription(const SessionDescription& description,
                             std::function<void(bool ok)> done) override;
    void setRemoteDescription(const SessionDescription& description,
                              std::function<void(bool ok)> done) override;
    void addIceCandidate(const IceCandidate& candidate) override;
    void close(std::function<void()> done) override;

    // What GStreamer's threads hold of the connection (defined inside).
    struct Shared;

  private:
    bool build(const GstWebRtcStackOptions& options, const QString& stunServer);
    void connectSignals();
    void startSending(guint payloadType, std::optional<guint> mediaLine);
    void addReceiver(const char* media);
    void createDescription(const char* action, const char* field,
                           std::function<void(std::optional<SessionDescription>)> done);
    void setDescription(const char* action, const SessionDescription& description,
                        std::function<void(bool ok)> done);
    void teardown();

    // What webrtcbin reported, on the UI loop.
    void localCandidate(guint mediaLine, const QString& candidate);
    void gatheringState(int state);
    void iceConnectionState(int state);
    void connectionState(int state);
    void remoteStream(const std::shared_ptr<MediaStream>& stream);
    void failed(const QString& why);
    void checkLiveness();
    void report(PeerConnectionState state);
    void busMessage(GstMessage* message);

    std::shared_ptr<Shared> _shared;
    GstElement* _pipeline = nullptr;
    GstElement* _webrtc = nullptr;
    bool _closed = false;
    Events _events;

    // The local capture sent here, through an appsrc of this pipeline (from
    // the offer, or from the answer with the payload type offered).
    std::shared_ptr<GstLocalCapture> _capture;
    GstElement* _source = nullptr;
    bool _sending = false;

    // What webrtcbin says, and what was last reported.
    PeerConnectionState _stackState = PeerConnectionState::New;
    std::optional<PeerConnectionState> _reported;
    bool _departed = false;
    bool _gatheringReported = false;
    QTimer _livenessCheck;
};
