/*
 * Runs one pipeline from microphone to Opus and copies each encoded buffer into the attached
 * sources. start() builds the pipeline; its appsink calls Fanout::deliver() on the streaming
 * thread, which restamps and pushes the buffers and posts the news of the first one. That news,
 * the time limit, bus messages and start's own failures all meet in finish() on the UI thread,
 * which answers `ready` once and later reports the stream's end. The Fanout's mutex guards what
 * both threads touch, and stop() must end the pipeline before taking it.
 */
#include "rtc/gst_local_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/reply_on_ui_loop.h"
#include "rtc/gst_bus_on_ui_loop.h"
#include "rtc/gst_level_meter.h"
#include "rtc/gst_pipeline_stop.h"
#include "rtc/gst_ref.h"
#include "rtc/gst_speaker_mix.h"

namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

// What the capture's streaming thread shares with the UI thread: the
// connections' sources and the news of the first sound.
struct GstLocalCapture::Fanout {
    struct Target {
        GstRef<GstElement> source;
        // Capture time to the target pipeline's running time, fixed by the
        // first buffer it gets (so the buffers keep their even spacing).
        std::optional<GstClockTimeDiff> offset;
    };

    explicit Fanout(ReplyOnUiLoop reply) : reply(std::move(reply)) {}
    // The capture and the appsink's callbacks share the Fanout, so the caps are released with
    // whichever lets go last.
    ~Fanout() {
        if (caps != nullptr) {
            gst_caps_unref(caps);
        }
    }

    void deliver(GstSample* sample);
    static void push(Target& target, GstBuffer* buffer);

    // Guards targets, caps and sounded.
    std::mutex mutex;
    std::vector<Target> targets;
    GstCaps* caps = nullptr;
    bool sounded = false;
    // To the capture, on the UI loop.
    ReplyOnUiLoop reply;
    // Set before the pipeline exists and not changed after, so deliver() reads it without the
    // mutex.
    std::function<void()> firstSound;
};

void GstLocalCapture::Fanout::deliver(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    bool first = false;
    {
        // Held through all the pushes: detach() takes the same mutex, so it waits for a delivery
        // under way and its source gets nothing afterwards.
        std::lock_guard lock(mutex);
        // Kept from the first sample that has caps, before firstSound is posted, so that
        // encodedCaps() can answer once the capture is ready.
        if (caps == nullptr && gst_sample_get_caps(sample) != nullptr) {
            caps = gst_caps_ref(gst_sample_get_caps(sample));
        }
        if (buffer != nullptr) {
            for (Target& target : targets) {
                push(target, buffer);
            }
        }
        first = !sounded;
        sounded = true;
    }
    // The flag was swapped under the mutex, so the news is posted once in the capture's life;
    // posting needs no lock.
    if (first) {
        reply.post(firstSound);
    }
}

// Example: the first buffer was captured at 5.00 s and comes when the target has run for 2.00 s,
// so the offset is -3.00 s. The next, captured at 5.02 s, is stamped 2.02 s however late it is
// delivered.
void GstLocalCapture::Fanout::push(Target& target, GstBuffer* buffer) {
    GstElement* source = target.source.get();
    GstClock* clock = gst_element_get_clock(source);
    if (clock == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) {
        // Its pipeline is not playing (yet).
        if (clock != nullptr) {
            gst_object_unref(clock);
        }
        return;
    }
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(source);
    // Clock times are unsigned, so the subtraction below would wrap to a huge running time.
    if (now < base) {
        return;
    }
    const auto running = GstClockTimeDiff(now - base);
    const auto captured = GstClockTimeDiff(GST_BUFFER_PTS(buffer));
    if (!target.offset) {
        target.offset = running - captured;
    }
    const GstClockTimeDiff stamp = captured + *target.offset;
    // A negative stamp, possible if capture time jumps back, would turn into a huge one in the
    // unsigned cast below.
    if (stamp < 0) {
        return;
    }
    // The copy shares the encoded bytes.
    GstBuffer* out = gst_buffer_copy(buffer);
    GST_BUFFER_PTS(out) = GstClockTime(stamp);
    // The copied decoding time would still be in the capture's time, which means nothing in the
    // target pipeline.
    GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
    // The appsrc takes over the reference to the copy, so there is no unref. The result is not
    // looked at: one target refusing the buffer does not keep it from the others.
    gst_app_src_push_buffer(GST_APP_SRC(source), out);
}

GstLocalCapture::GstLocalCapture(QString microphone, QString echoProbe)
    : _microphone(std::move(microphone)),
      _echoProbe(std::move(echoProbe)),
      _id(newId()),
      _trackId(newId()) {
    _fanout = std::make_shared<Fanout>(ReplyOnUiLoop(this));
    // Capturing the bare pointer relies on the reply, bound to this object, to drop the call once
    // the capture is gone.
    _fanout->firstSound = [this] { finish(true); };
    _limit.setSingleShot(true);
    connect(&_limit, &QTimer::timeout, this, [this] {
        qWarning("The microphone gave no sound in time");
        _failure = QStringLiteral("it gave no sound");
        finish(false);
    });
}

GstLocalCapture::~GstLocalCapture() {
    stop();
}

// No path here calls finish() directly: failures are posted, so `ready` does not run before
// start() has returned. A pipeline left half built by a failure is stopped by that posted
// finish(false).
void GstLocalCapture::start(std::chrono::milliseconds limit, std::function<void(bool ok)> ready) {
    _ready = std::move(ready);
    auto failLater = [this](const QString& why) {
        _failure = why;
        ReplyOnUiLoop(this).post([this] { finish(false); });
    };

    GError* error = nullptr;
    // TRUE gives the bin ghost pads for its unlinked pads, so a description of several elements
    // links below like a single one.
    GstElement* microphone =
        gst_parse_bin_from_description(_microphone.toUtf8().constData(), TRUE, &error);
    if (microphone == nullptr) {
        qWarning("No microphone \"%s\": %s", qPrintable(_microphone),
                 error != nullptr ? error->message : "?");
        const QString why =
            error != nullptr ? QString::fromUtf8(error->message) : QStringLiteral("no such device");
        g_clear_error(&error);
        failLater(why);
        return;
    }
    g_clear_error(&error);  // a recoverable warning

    _pipeline = gst_pipeline_new("capture");
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    // The voice processing, or a plain pass when it is off.
    GstElement* clean = _echoProbe.isEmpty() ? gst_element_factory_make("identity", nullptr)
                                             : gst_element_factory_make("webrtcdsp", nullptr);
    GstElement* mute = gst_element_factory_make("volume", nullptr);
    GstElement* encoder = gst_element_factory_make("opusenc", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // Added first, so the pipeline already owns the microphone if an element below is missing, and
    // only the others need freeing.
    gst_bin_add(GST_BIN(_pipeline), microphone);
    for (GstElement* element : {convert, resample, format, clean, mute, encoder, sink}) {
        if (element == nullptr) {
            qWarning("A GStreamer element for the capture is missing");
            for (GstElement* made : {convert, resample, format, clean, mute, encoder, sink}) {
                if (made != nullptr) {
                    // Still floating, as no bin took it: sinking and then dropping the reference
                    // frees it.
                    gst_object_unref(gst_object_ref_sink(made));
                }
            }
            failLater(QStringLiteral("a GStreamer element is missing"));
            return;
        }
    }
    if (!_echoProbe.isEmpty()) {
        // The probe and the microphone share one clock and base time (see
        // GstSpeakerMix::shareClock), so the probe tells the canceller the
        // delay; its own delay search measured 10 dB less echo removed.
        g_object_set(clean, "probe", _echoProbe.toUtf8().constData(), "echo-cancel", TRUE,
                     "noise-suppression", TRUE, "gain-control", TRUE, "high-pass-filter", TRUE,
                     "delay-agnostic", FALSE, "extended-filter", TRUE, nullptr);
    }
    gst_bin_add_many(GST_BIN(_pipeline), convert, resample, format, clean, mute, encoder, sink,
                     nullptr);
    // A borrowed pointer: the pipeline owns the element, and stop() clears this along with the
    // pipeline.
    _mute = mute;
    // Applies a setEnabled() made before the pipeline existed.
    g_object_set(mute, "mute", _enabled ? FALSE : TRUE, nullptr);
    // The encoder's input lies behind the voice processing and the mute, and carries the S16LE set
    // below, a format the meter can read.
    if (GstPad* sent = gst_element_get_static_pad(encoder, "sink")) {
        _meter = GstLevelMeter::attachTo(sent);
        gst_object_unref(sent);
    }

    // S16LE interleaved: what webrtcdsp takes.
    GstCaps* raw =
        gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1");
    g_object_set(format, "caps", raw, nullptr);
    gst_caps_unref(raw);
    // Set by name, as the property is an enum of the encoder plugin, whose values no header here
    // declares.
    gst_util_set_object_arg(G_OBJECT(encoder), "audio-type", "voice");
    // Without sync the sound is handed on as soon as it is encoded, not held for its clock time.
    // If delivery falls behind, the oldest of 8 buffers are dropped rather than letting the queue
    // and the delay grow.
    g_object_set(sink, "sync", FALSE, "max-buffers", 8U, "drop", TRUE, nullptr);

    if (!gst_element_link_many(microphone, convert, resample, format, clean, mute, encoder, sink,
                               nullptr)) {
        qWarning("The microphone \"%s\" gives no audio", qPrintable(_microphone));
        failLater(QStringLiteral("it gives no audio"));
        return;
    }

    // The appsink copies this struct, so it may live on the stack. The data is a shared pointer of
    // its own, so the streaming thread reaches the Fanout without touching the capture object.
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        // Null at the end of the stream, which the bus reports separately.
        if (sample != nullptr) {
            (*static_cast<std::shared_ptr<Fanout>*>(data))->deliver(sample);
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink), &callbacks, new std::shared_ptr<Fanout>(_fanout),
        [](gpointer data) { delete static_cast<std::shared_ptr<Fanout>*>(data); });

    gstHandBusToUiLoop(_pipeline, ReplyOnUiLoop(this),
                       [this](GstMessage* message) { busMessage(message); });

    // Started before the device is opened, so the time that takes counts towards the limit.
    _limit.start(limit);
    // A pipeline settles its clock and base time on the way to PLAYING, so the shared ones must be
    // given before that.
    if (!_echoProbe.isEmpty()) {
        GstSpeakerMix::shareClock(_pipeline);
    }
    // Catches only a failure known at once; one that shows up later comes through the bus or the
    // time limit.
    if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qWarning("The microphone \"%s\" cannot be opened", qPrintable(_microphone));
        // The device's own words (e.g. "Could not open device."), when it
        // posted them already.
        QString why = QStringLiteral("it cannot be opened");
        GstBus* errors = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
        if (GstMessage* message = gst_bus_pop_filtered(errors, GST_MESSAGE_ERROR)) {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            if (failure != nullptr) {
                why = QString::fromUtf8(failure->message);
            }
            g_clear_error(&failure);
            gst_message_unref(message);
        }
        gst_object_unref(errors);
        failLater(why);
    }
}

void GstLocalCapture::busMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            qWarning("The microphone failed: %s", error != nullptr ? error->message : "?");
            // Set before finish(), which hands this text to the `ended` listener.
            _failure = QString::fromUtf8(error != nullptr ? error->message : "?");
            g_clear_error(&error);
            finish(false);
            break;
        }
        case GST_MESSAGE_EOS:
            qWarning("The microphone ended");
            _failure = QStringLiteral("it ended");
            finish(false);
            break;
        default:
            break;
    }
}

// While `ready` is pending, the first call of either kind answers it. After that a success is
// ignored, and a failure counts only while the pipeline exists, so an error followed by an
// end-of-stream ends the stream once.
void GstLocalCapture::finish(bool ok) {
    if (!_ready) {
        // Answered already: a later failure ends the stream, once.
        if (!ok && _pipeline != nullptr) {
            stop();
            if (const std::function<void(const QString&)> ended = std::move(_ended)) {
                // A moved-from std::function may still hold something, so it is emptied
                // explicitly; the same goes for _ready below.
                _ended = nullptr;
                ended(_failure);
            }
        }
        return;
    }
    _limit.stop();
    if (!ok) {
        stop();
    }
    // Moved to a local first, so the callback stays whole while it runs, even if it calls start()
    // again. No member is used after the call.
    std::function<void(bool)> ready = std::move(_ready);
    _ready = nullptr;
    ready(ok);
}

// Does nothing without a pipeline, so finish() and the destructor may both call it.
void GstLocalCapture::stop() {
    if (_pipeline == nullptr) {
        return;
    }
    // From here no level reaches the listener, not even a report already posted.
    if (_meter) {
        _meter->clearListener();
    }
    gstStopPipeline(_pipeline);
    _pipeline = nullptr;
    _mute = nullptr;
    // Taken only once the pipeline is stopped: the streaming thread takes this mutex in deliver(),
    // so waiting for that thread while holding it could deadlock. The caps are kept, so
    // encodedCaps() still answers after a stop.
    std::lock_guard lock(_fanout->mutex);
    _fanout->targets.clear();
}

GstCaps* GstLocalCapture::encodedCaps() const {
    std::lock_guard lock(_fanout->mutex);
    // Null until the first sample with caps has come.
    return _fanout->caps != nullptr ? gst_caps_ref(_fanout->caps) : nullptr;
}

// The offset stays empty until the first buffer that finds the source's pipeline running. A source
// attached twice would get each buffer twice; detach() removes both entries.
void GstLocalCapture::attach(GstElement* source) {
    std::lock_guard lock(_fanout->mutex);
    _fanout->targets.push_back(Fanout::Target{gstRefTo(source), std::nullopt});
}

void GstLocalCapture::detach(GstElement* source) {
    std::lock_guard lock(_fanout->mutex);
    std::erase_if(_fanout->targets,
                  [source](const Fanout::Target& target) { return target.source.get() == source; });
}

void GstLocalCapture::setStreamEvents(Events events) {
    _ended = std::move(events.ended);
    // The meter exists only once start() has built the pipeline, so a level listener given before
    // that, or after a stop, is not kept, while `ended` is.
    if (_meter && _pipeline != nullptr) {
        _meter->setListener(this, std::move(events.level));
    }
}

// Mutes instead of stopping: buffers keep flowing as silence, so the targets' time stamps go on
// evenly. Without a pipeline the wish is only stored, for start() to apply.
void GstLocalCapture::setEnabled(bool enabled) {
    _enabled = enabled;
    if (_mute != nullptr) {
        g_object_set(_mute, "mute", enabled ? FALSE : TRUE, nullptr);
    }
}
