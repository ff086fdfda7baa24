#pragma once

#include <memory>
#include <optional>

#include "rtc/gst_stun_resolver.h"
#include "rtc/gst_web_rtc_stack_options.h"
#include "rtc/web_rtc_stack.h"

class GstLocalCapture;
class GstSpeakerMix;

// The WebRTC stack of the program, on GStreamer's webrtcbin: one pipeline
// for the microphone, cleaned (see GstLocalCapture), encoded once and shared
// by every connection; one pipeline with a webrtcbin per remote participant
// (GstPeerConnection); one speaker where they are all mixed, through the
// echo canceller's probe (GstSpeakerMix).
// What GStreamer's threads and buses report is posted to the UI loop (see
// gst_bus_on_ui_loop.h), so the stack works whatever event loop Qt runs; no
// GLib main loop of its own runs.
//
// Use on the UI thread. It starts GStreamer if nobody has.
class GstWebRtcStack final : public WebRtcStack {
  public:
    explicit GstWebRtcStack(GstWebRtcStackOptions options = {});
    ~GstWebRtcStack() override;

    void createPeerConnection(const QVariantMap& configuration, QObject* context,
                              std::function<void(std::unique_ptr<PeerConnection>)> done) override;
    void captureLocalMedia(const QVariantMap& constraints, QObject* context,
                           std::function<void(std::shared_ptr<MediaStream>)> done) override;
    std::unique_ptr<MediaRenderer> makeRenderer() override;
    // Loads what a call needs and makes the DTLS certificate on a worker, and
    // looks up the configuration's STUN servers; opens no device.
    void prepare(const QVariantMap& configuration) override;
    QString captureFailure() const override;
    void setPreferences(const MediaPreferences& preferences) override;
    void listDevices(QObject* context, std::function<void(QList<AudioDevice>)> done) override;

  private:
    struct Capturing;

    const GstWebRtcStackOptions _options;
    const bool _started;
    GstStunResolver _stun;
    std::shared_ptr<Capturing> _capturing;
    // Where every participant is played; connections and their streams
    // share it (they may outlive the stack).
    std::shared_ptr<GstSpeakerMix> _mix;
    QString _mixSpeaker;
    // The user's choices, over the options' defaults.
    std::optional<MediaPreferences> _preferences;

  public:
    // The speaker mix, for tests (null when GStreamer did not start).
    const std::shared_ptr<GstSpeakerMix>& speakerMix() const { return _mix; }
};
