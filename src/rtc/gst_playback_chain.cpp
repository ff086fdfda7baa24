#include "rtc/gst_playback_chain.h"

#include <QtDebug>
#include <algorithm>
#include <iterator>

namespace gst_playback_chain {

namespace {

GstElement* silentSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

// The speaker, opened: an audio sink opens its device on the way to READY.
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
    return speaker;
}

bool linkToPad(GstPad* pad, GstElement* element) {
    GstPad* sink = gst_element_get_static_pad(element, "sink");
    const bool linked = sink != nullptr && gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
    if (sink != nullptr) {
        gst_object_unref(sink);
    }
    return linked;
}

}  // namespace

Chain playOpus(GstBin* pipeline, GstPad* pad, const QByteArray& speakerDescription) {
    GstElement* decoding[] = {
        gst_element_factory_make("queue", nullptr),
        gst_element_factory_make("rtpopusdepay", nullptr),
        gst_element_factory_make("opusdec", nullptr),
        gst_element_factory_make("audioconvert", nullptr),
        gst_element_factory_make("audioresample", nullptr),
        gst_element_factory_make("volume", nullptr),
    };
    if (std::any_of(std::begin(decoding), std::end(decoding),
                    [](GstElement* element) { return element == nullptr; })) {
        qWarning("A GStreamer element for playing a participant is missing");
        for (GstElement* element : decoding) {
            if (element != nullptr) {
                gst_object_unref(gst_object_ref_sink(element));
            }
        }
        discard(pipeline, pad);
        return {};
    }
    GstElement* volume = std::end(decoding)[-1];
    g_object_set(volume, "mute", TRUE, nullptr);
    for (GstElement* element : decoding) {
        gst_bin_add(pipeline, element);
    }
    for (size_t i = 1; i < std::size(decoding); ++i) {
        gst_element_link(decoding[i - 1], decoding[i]);
    }

    GstElement* speaker = openSpeaker(speakerDescription);
    gst_bin_add(pipeline, speaker);
    if (!gst_element_link(volume, speaker)) {
        qWarning("The speaker \"%s\" does not take audio", speakerDescription.constData());
        gst_element_set_state(speaker, GST_STATE_NULL);
        gst_bin_remove(pipeline, speaker);
        speaker = silentSink();
        gst_bin_add(pipeline, speaker);
        gst_element_link(volume, speaker);
    }

    // The sink first, so that nothing flows into an element not started.
    gst_element_sync_state_with_parent(speaker);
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
    return Chain{volume, speaker, std::move(meter)};
}

void discard(GstBin* pipeline, GstPad* pad) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(pipeline, sink);
    gst_element_sync_state_with_parent(sink);
    linkToPad(pad, sink);
}

}  // namespace gst_playback_chain
