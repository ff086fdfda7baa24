#pragma once

#include <gst/gst.h>

#include <QObject>
#include <memory>

#include "rtc/gst_ref.h"
#include "rtc/web_rtc_stack.h"

// The audio of one remote participant, decoded in its connection's pipeline
// and played through a speaker of its own. It is silent until a renderer
// plays it, and again once no renderer does.
//
// Made on a streaming thread; used on the UI thread.
class GstLevelMeter;

class GstRemoteStream final : public MediaStream {
  public:
    // `volume` mutes the stream in front of `speaker` (the element made from
    // the speaker's description); both are referenced. `meter` hears the
    // decoded sound (may be null).
    GstRemoteStream(QString id, QString trackId, GstElement* volume, GstElement* speaker,
                    std::shared_ptr<GstLevelMeter> meter = nullptr);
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

    // The speaker this stream plays through, as made from its description.
    GstElement* speaker() const { return _speaker.get(); }

  private:
    void applyVolume();

    const QString _id;
    const QString _trackId;
    GstRef<GstElement> _volume;
    GstRef<GstElement> _speaker;
    std::shared_ptr<GstLevelMeter> _meter;
    double _gain = 1.0;
    int _listeners = 0;
    // Level reports come to this object: none arrive once it is gone.
    QObject _reports;
};
