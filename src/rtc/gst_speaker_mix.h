#pragma once

#include <gst/gst.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

#include "rtc/gst_ref.h"

// The one place where every remote participant is played: their sound is
// mixed (audiomixer), passes the echo canceller's probe (webrtcechoprobe,
// so the microphone's canceller hears all that plays) and goes to the one
// speaker. Each participant's chain, in its connection's pipeline, ends in
// a Feed; a feed is mixed while it is plugged in. The mix runs only while
// something is plugged in: with nobody to play, the speaker is closed.
//
// Make and plug on the UI thread; a feed is pushed from its streaming thread.
class GstSpeakerMix {
  public:
    // Raw audio as it reaches the mix.
    static constexpr int kRate = 48000;

    // One participant's way into the mix.
    class Feed {
      public:
        // Streaming thread: hands a buffer to the mix (dropped while the
        // feed is not plugged in).
        void push(GstBuffer* buffer);

      private:
        friend class GstSpeakerMix;
        std::mutex _mutex;
        GstRef<GstElement> _source;
    };

    // `speakerDescription` is a pipeline description whose first element
    // takes raw audio; a speaker that cannot play is replaced by a silent
    // one. With a `fallbackDescription` (the system's default, when the
    // user chose another), a speaker that fails once it plays (a device
    // that has gone) is replaced by that one, once.
    explicit GstSpeakerMix(const QString& speakerDescription,
                           QString fallbackDescription = QString());
    ~GstSpeakerMix();
    GstSpeakerMix(const GstSpeakerMix&) = delete;
    GstSpeakerMix& operator=(const GstSpeakerMix&) = delete;

    // The echo probe's element name, for webrtcdsp's "probe".
    QString probeName() const { return _probeName; }
    // The speaker element (as made from the description).
    GstElement* speaker() const { return _speaker; }

    // Puts a pipeline on the system clock with the base time every such
    // pipeline of the process shares: the echo canceller lines up what the
    // probe heard with what the microphone took by their running times.
    static void shareClock(GstElement* pipeline);
    // The running time now of a pipeline on that clock.
    static GstClockTime runningTimeNow();

    void plug(const std::shared_ptr<Feed>& feed);
    void unplug(const std::shared_ptr<Feed>& feed);
    int plugged() const { return _plugged; }

  private:
    void fallBack();

    // What the speaker's bus reports reaches the UI loop while this lives.
    QObject _busContext;
    QString _fallback;
    GstElement* _pipeline = nullptr;
    GstElement* _mixer = nullptr;
    GstElement* _speaker = nullptr;
    QString _probeName;
    int _plugged = 0;
};
