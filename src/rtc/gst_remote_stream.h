#pragma once

#include <gst/gst.h>

#include <QObject>
#include <memory>

#include "rtc/gst_ref.h"
#include "rtc/gst_speaker_mix.h"
#include "rtc/web_rtc_stack.h"

// The audio of one remote participant, decoded in its connection's pipeline
// and played through a speaker of its own. It is silent until a renderer
// plays it, and again once no renderer does.
//
// Made on a streaming thread; used on the UI thread.
class GstLevelMeter;

class GstRemoteStream final : public MediaStream {
  public:
    // `volume` mutes the stream in front of `speaker` (where its sound
    // leaves the connection's pipeline); both are referenced. `meter` hears
    // the decoded sound (may be null). While a renderer plays it, `feed` is
    // plugged into `mix`.
    GstRemoteStream(QString id, QString trackId, GstElement* volume, GstElement* speaker,
                    std::shared_ptr<GstLevelMeter> meter = nullptr,
                    std::shared_ptr<GstSpeakerMix> mix = nullptr,
                    std::shared_ptr<GstSpeakerMix::Feed> feed = nullptr);
    ~GstRemoteStream() override;

    QString id() const override { return _id; }
    QStringList trackIds() const override { return {_trackId}; }

    // A renderer starts or stops playing the stream.
    void addListener();
    void removeListener();
    bool audible() const { return _listeners > 0; }
    // The gain it is played at while audible (0 to 2).
    void setGain(double gain);
    void setStreamEvents(Events events) override;

    // Where this stream's sound leaves for the speaker mix.
    GstElement* speaker() const { return _speaker.get(); }

  private:
    void applyVolume();

    const QString _id;
    const QString _trackId;
    GstRef<GstElement> _volume;
    GstRef<GstElement> _speaker;
    std::shared_ptr<GstLevelMeter> _meter;
    std::shared_ptr<GstSpeakerMix> _mix;
    std::shared_ptr<GstSpeakerMix::Feed> _feed;
    double _gain = 1.0;
    int _listeners = 0;
    // Level reports come to this object: none arrive once it is gone.
    QObject _reports;
};
