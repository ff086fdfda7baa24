#include "rtc/gst_speaker_mix.h"

#include <gst/app/gstappsrc.h>

#include <QtDebug>
#include <atomic>
#include <utility>

#include "platform/reply_on_ui_loop.h"
#include "rtc/gst_bus_on_ui_loop.h"
#include "rtc/gst_pipeline_stop.h"

namespace {

GstCaps* rawCaps() {
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                               GstSpeakerMix::kRate, "channels", G_TYPE_INT, 1, "layout",
                               G_TYPE_STRING, "interleaved", nullptr);
}

GstElement* silentSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

// The speaker, checked: an audio sink opens its device on the way to READY.
GstElement* openSpeaker(const QByteArray& description) {
    GError* error = nullptr;
    GstElement* speaker = gst_parse_bin_from_description(description.constData(), TRUE, &error);
    if (speaker == nullptr) {
        qWarning("No speaker \"%s\": %s", description.constData(),
                 error != nullptr ? error->message : "?");
        g_clear_error(&error);
        return silentSink();
    }
    g_clear_error(&error);  // a recoverable warning
    if (gst_element_set_state(speaker, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        qWarning("The speaker \"%s\" cannot be opened", description.constData());
        gst_element_set_state(speaker, GST_STATE_NULL);
        gst_object_unref(gst_object_ref_sink(speaker));
        return silentSink();
    }
    // Opened again when the mix starts: nothing plays while nobody is heard.
    gst_element_set_state(speaker, GST_STATE_NULL);
    return speaker;
}

QString newProbeName() {
    // The probe is found by name process-wide: one name per mix.
    static std::atomic<int> made{0};
    return QStringLiteral("varnel-echo-probe-%1").arg(++made);
}

}  // namespace

void GstSpeakerMix::Feed::push(GstBuffer* buffer) {
    std::lock_guard lock(_mutex);
    if (!_source) {
        return;
    }
    // Stamped with the mix's running time as it arrives here (the
    // connection's pipeline paces it; the two pipelines' times are
    // unrelated). Stamped here and not by the appsrc as it leaves its queue:
    // a buffer that waited there (the speaker starting, a late thread) is
    // then seen late and the queue drains, where stamps taken on the way out
    // would keep every such wait as delay for the rest of the call.
    GstBuffer* copy = gst_buffer_copy(buffer);
    GST_BUFFER_PTS(copy) = runningTimeNow();
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(GST_APP_SRC(_source.get()), copy);
}

GstSpeakerMix::GstSpeakerMix(const QString& speakerDescription, QString fallbackDescription)
    : _fallback(std::move(fallbackDescription)), _probeName(newProbeName()) {
    _pipeline = gst_pipeline_new("speaker");
    shareClock(_pipeline);
    // Nothing stays on the bus; a failing speaker silences the call, unless
    // there is a fallback to play on.
    gstHandBusToUiLoop(_pipeline, ReplyOnUiLoop(&_busContext), [this](GstMessage* message) {
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
            return;
        }
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        qWarning("The speaker failed: %s", error != nullptr ? error->message : "?");
        g_clear_error(&error);
        fallBack();
    });
    _mixer = gst_element_factory_make("audiomixer", nullptr);
    GstElement* toProbe = gst_element_factory_make("capsfilter", nullptr);
    GstElement* probe =
        gst_element_factory_make("webrtcechoprobe", _probeName.toUtf8().constData());
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    if (probe == nullptr) {
        // Without the canceller's plugin the mix still plays.
        qWarning("The GStreamer element webrtcechoprobe is missing");
        probe = gst_element_factory_make("identity", nullptr);
        _probeName.clear();
    }
    if (_mixer == nullptr || toProbe == nullptr || convert == nullptr || resample == nullptr) {
        qWarning("A GStreamer element for the speaker is missing");
        for (GstElement* made : {_mixer, toProbe, probe, convert, resample}) {
            if (made != nullptr) {
                gst_object_unref(gst_object_ref_sink(made));
            }
        }
        _mixer = nullptr;
        _probeName.clear();
        return;
    }
    // Output in steps of 10 ms, the canceller's frame; waits 10 ms at most
    // for a participant late by a thread switch.
    g_object_set(_mixer, "latency", guint64(10 * GST_MSECOND), "output-buffer-duration",
                 guint64(10 * GST_MSECOND), nullptr);
    // Its output carries the running time of what it mixed (the probe's
    // timeline), not a count from zero.
    gst_util_set_object_arg(G_OBJECT(_mixer), "start-time-selection", "first");
    GstCaps* caps = rawCaps();
    g_object_set(toProbe, "caps", caps, nullptr);
    gst_caps_unref(caps);
    _speaker = openSpeaker(speakerDescription.toUtf8());
    gst_bin_add_many(GST_BIN(_pipeline), _mixer, toProbe, probe, convert, resample, _speaker,
                     nullptr);
    if (!gst_element_link_many(_mixer, toProbe, probe, convert, resample, _speaker, nullptr)) {
        qWarning("The speaker \"%s\" does not take audio", qPrintable(speakerDescription));
        gst_element_unlink(resample, _speaker);
        gst_bin_remove(GST_BIN(_pipeline), _speaker);
        _speaker = silentSink();
        gst_bin_add(GST_BIN(_pipeline), _speaker);
        gst_element_link(resample, _speaker);
    }
}

GstSpeakerMix::~GstSpeakerMix() {
    gstStopPipeline(_pipeline);
}

void GstSpeakerMix::fallBack() {
    if (_fallback.isEmpty() || _speaker == nullptr) {
        return;
    }
    // Once: a fallback that fails as well leaves the call silent.
    const QByteArray fallback = std::exchange(_fallback, QString()).toUtf8();
    qWarning("Playing on \"%s\" instead", fallback.constData());
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    GstPad* in = gst_element_get_static_pad(_speaker, "sink");
    GstPad* out = in != nullptr ? gst_pad_get_peer(in) : nullptr;
    GstElement* upstream = out != nullptr ? gst_pad_get_parent_element(out) : nullptr;
    g_clear_object(&out);
    g_clear_object(&in);
    if (upstream == nullptr) {
        return;
    }
    gst_element_unlink(upstream, _speaker);
    gst_bin_remove(GST_BIN(_pipeline), _speaker);
    _speaker = openSpeaker(fallback);
    gst_bin_add(GST_BIN(_pipeline), _speaker);
    if (!gst_element_link(upstream, _speaker)) {
        qWarning("The speaker \"%s\" does not take audio", fallback.constData());
        gst_bin_remove(GST_BIN(_pipeline), _speaker);
        _speaker = silentSink();
        gst_bin_add(GST_BIN(_pipeline), _speaker);
        gst_element_link(upstream, _speaker);
    }
    gst_object_unref(upstream);
    if (_plugged > 0) {
        gst_element_set_state(_pipeline, GST_STATE_PLAYING);
    }
}

namespace {

// The base time every pipeline on the shared clock has: the system clock's
// time when the first of them was made.
GstClockTime sharedBaseTime(GstClock* clock) {
    static const GstClockTime base = gst_clock_get_time(clock);
    return base;
}

}  // namespace

void GstSpeakerMix::shareClock(GstElement* pipeline) {
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, sharedBaseTime(clock));
    gst_object_unref(clock);
}

GstClockTime GstSpeakerMix::runningTimeNow() {
    GstClock* clock = gst_system_clock_obtain();
    const GstClockTime base = sharedBaseTime(clock);
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    return now > base ? now - base : 0;
}

void GstSpeakerMix::plug(const std::shared_ptr<Feed>& feed) {
    if (_mixer == nullptr || !feed) {
        return;
    }
    {
        std::lock_guard lock(feed->_mutex);
        if (feed->_source) {
            return;
        }
    }
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    if (source == nullptr) {
        return;
    }
    GstCaps* caps = rawCaps();
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "caps", caps, "max-buffers",
                 guint64(10), "max-bytes", guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
    gst_caps_unref(caps);
    gst_bin_add(GST_BIN(_pipeline), source);
    GstPad* out = gst_element_get_static_pad(source, "src");
    GstPad* in = gst_element_request_pad_simple(_mixer, "sink_%u");
    if (in == nullptr || gst_pad_link(out, in) != GST_PAD_LINK_OK) {
        qWarning("A participant cannot be mixed for the speaker");
    }
    gst_object_unref(out);
    if (in != nullptr) {
        gst_object_unref(in);
    }
    if (_plugged++ == 0) {
        gst_element_set_state(_pipeline, GST_STATE_PLAYING);
    } else {
        gst_element_sync_state_with_parent(source);
    }
    std::lock_guard lock(feed->_mutex);
    feed->_source = gstRefTo(source);
}

void GstSpeakerMix::unplug(const std::shared_ptr<Feed>& feed) {
    if (!feed) {
        return;
    }
    GstRef<GstElement> source;
    {
        std::lock_guard lock(feed->_mutex);
        source = std::move(feed->_source);
    }
    if (!source) {
        return;
    }
    if (--_plugged == 0) {
        // Nobody to hear: the speaker closes (the sound server sees no
        // stream), and opens again with the next participant.
        gst_element_set_state(_pipeline, GST_STATE_NULL);
    }
    GstPad* out = gst_element_get_static_pad(source.get(), "src");
    GstPad* in = gst_pad_get_peer(out);
    gst_element_set_state(source.get(), GST_STATE_NULL);
    if (in != nullptr) {
        gst_pad_unlink(out, in);
        gst_element_release_request_pad(_mixer, in);
        gst_object_unref(in);
    }
    gst_object_unref(out);
    gst_bin_remove(GST_BIN(_pipeline), source.get());
}
