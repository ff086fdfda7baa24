/*
 * Builds, inside a connection's pipeline, the branch that takes one received pad: either Opus
 * decoding into a mix feed or a fakesink that swallows the media. The decoding branch is
 * configured, added to the bin, linked and started before the pad is linked to it, so data meets
 * running elements. Decoded buffers leave through the appsink's callback, which shares ownership
 * of the feed with the returned Chain. When an element is missing, the pad goes to the fakesink
 * and the Chain comes back with null members.
 */
#include "rtc/gst_playback_chain.h"

#include <gst/app/gstappsink.h>

#include <QtDebug>
#include <algorithm>
#include <iterator>

namespace gst_playback_chain {

namespace {

bool linkToPad(GstPad* pad, GstElement* element) {
    GstPad* sink = gst_element_get_static_pad(element, "sink");
    const bool linked = sink != nullptr && gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
    if (sink != nullptr) {
        gst_object_unref(sink);
    }
    return linked;
}

}  // namespace

Chain playOpus(GstBin* pipeline, GstPad* pad) {
    GstElement* decoding[] = {
        gst_element_factory_make("queue", nullptr),
        gst_element_factory_make("rtpopusdepay", nullptr),
        gst_element_factory_make("opusdec", nullptr),
        gst_element_factory_make("audioconvert", nullptr),
        gst_element_factory_make("audioresample", nullptr),
        gst_element_factory_make("volume", nullptr),
        gst_element_factory_make("capsfilter", nullptr),
        gst_element_factory_make("appsink", nullptr),
    };
    if (std::any_of(std::begin(decoding), std::end(decoding),
                    [](GstElement* element) { return element == nullptr; })) {
        qWarning("A GStreamer element for playing a participant is missing");
        for (GstElement* element : decoding) {
            if (element != nullptr) {
                // A new element's reference is floating: sinking it first makes it an owned one,
                // which the unref then gives back.
                gst_object_unref(gst_object_ref_sink(element));
            }
        }
        discard(pipeline, pad);
        return {};
    }
    // The indexes follow the order of the array above (5 the volume, 6 the capsfilter, 2 the
    // decoder), so an element inserted there shifts them.
    GstElement* volume = decoding[5];
    GstElement* toMix = std::end(decoding)[-1];
    // Muted from the start; GstRemoteStream lifts this once it has a listener.
    g_object_set(volume, "mute", TRUE, nullptr);
    // Must match the caps GstSpeakerMix sets on its appsrc: only buffers cross over, without their
    // caps.
    GstCaps* raw = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate",
                                       G_TYPE_INT, GstSpeakerMix::kRate, "channels", G_TYPE_INT, 1,
                                       "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(decoding[6], "caps", raw, nullptr);
    gst_caps_unref(raw);

    // Handed to the mix as it is decoded, unpaced: the mix's speaker keeps
    // time. Pacing here too (a sink syncing on this pipeline's clock) made
    // each buffer wait out this pipeline's latency and then the mix's,
    // ~60 ms more mouth to ear than one speaker per participant had.
    auto feed = std::make_shared<GstSpeakerMix::Feed>();
    // With "drop" set, an eleventh waiting buffer pushes out the oldest instead of blocking the
    // decoder.
    g_object_set(toMix, "sync", FALSE, "max-buffers", 10U, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) {
        if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
            if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
                (*static_cast<std::shared_ptr<GstSpeakerMix::Feed>*>(data))->push(buffer);
            }
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    };
    // The callback owns a heap-allocated shared_ptr of its own, so the feed stays valid even after
    // the Chain is gone. The destroy notify deletes it when the appsink lets go of its callbacks.
    gst_app_sink_set_callbacks(
        GST_APP_SINK(toMix), &callbacks, new std::shared_ptr<GstSpeakerMix::Feed>(feed),
        [](gpointer data) { delete static_cast<std::shared_ptr<GstSpeakerMix::Feed>*>(data); });

    for (GstElement* element : decoding) {
        gst_bin_add(pipeline, element);
    }
    for (size_t i = 1; i < std::size(decoding); ++i) {
        gst_element_link(decoding[i - 1], decoding[i]);
    }
    // The sink first, so that nothing flows into an element not started.
    for (auto it = std::rbegin(decoding); it != std::rend(decoding); ++it) {
        gst_element_sync_state_with_parent(*it);
    }
    if (!linkToPad(pad, decoding[0])) {
        qWarning("A participant's audio cannot be decoded");
    }
    // The decoder gives S16LE.
    std::shared_ptr<GstLevelMeter> meter;
    if (GstPad* decoded = gst_element_get_static_pad(decoding[2], "src")) {
        meter = GstLevelMeter::attachTo(decoded);
        gst_object_unref(decoded);
    }
    return Chain{volume, toMix, std::move(meter), std::move(feed)};
}

void discard(GstBin* pipeline, GstPad* pad) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Without "async" the sink changes state without waiting for a first buffer, so a pad that
    // stays quiet does not hold up the pipeline.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(pipeline, sink);
    gst_element_sync_state_with_parent(sink);
    linkToPad(pad, sink);
}

}  // namespace gst_playback_chain
