#pragma once

#include <gst/gst.h>

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "rtc/web_rtc_stack.h"

// The microphone, captured and encoded to Opus once, in a pipeline of its
// own, for every connection that sends it. Each connection takes the encoded
// sound through an appsrc of its own pipeline (attach), restamped with that
// pipeline's running time.
//
// Use on the UI thread; the encoded sound is handed out on the capture's
// streaming thread.
class GstLevelMeter;

class GstLocalCapture final : public QObject, public MediaStream {
  public:
    // `microphone` is a pipeline description giving raw audio. With an
    // `echoProbe` (the name of a webrtcechoprobe where everything played
    // passes), the sound is cleaned before it is encoded: echo cancelled,
    // noise suppressed, gain controlled, low rumble filtered (webrtcdsp).
    explicit GstLocalCapture(QString microphone, QString echoProbe = QString());
    ~GstLocalCapture() override;

    // Starts capturing. `ready` follows once, later on the UI loop: true once
    // the first sound is encoded; false when the microphone is missing,
    // refused, fails, ends or gives nothing within `limit` (the capture is
    // stopped then).
    void start(std::chrono::milliseconds limit, std::function<void(bool ok)> ready);

    QString id() const override { return _id; }
    QStringList trackIds() const override { return {_trackId}; }
    // The level is measured as sent (silence while disabled); a microphone
    // that fails once the capture is ready ends the stream.
    void setStreamEvents(Events events) override;
    void setEnabled(bool enabled) override;
    // Why the capture failed, as GStreamer tells it; empty while it did not.
    QString failure() const { return _failure; }

    // The caps of the encoded sound (audio/x-opus), known once ready; the
    // caller owns the reference.
    GstCaps* encodedCaps() const;
    // Sends the encoded sound into `source` (an appsrc) from now until
    // detach(); nothing is pushed into it once detach() has returned.
    void attach(GstElement* source);
    void detach(GstElement* source);

  private:
    struct Fanout;

    void finish(bool ok);
    void stop();
    void busMessage(GstMessage* message);

    const QString _microphone;
    const QString _echoProbe;
    const QString _id;
    const QString _trackId;
    std::shared_ptr<Fanout> _fanout;
    GstElement* _pipeline = nullptr;
    // Silences the sound before the encoder while the stream is disabled.
    GstElement* _mute = nullptr;
    bool _enabled = true;
    std::shared_ptr<GstLevelMeter> _meter;
    std::function<void(const QString&)> _ended;
    QString _failure;
    QTimer _limit;
    std::function<void(bool)> _ready;
};
