#pragma once

#include <gst/gst.h>

#include <QByteArray>
#include <memory>

#include "rtc/gst_level_meter.h"

// The elements that play what webrtcbin receives, added to the connection's
// pipeline on the streaming thread that announced the pad (its pad-added).
namespace gst_playback_chain {

// The Opus chain of one remote participant: depayloader, decoder,
// conversion, a volume (muted) and a speaker made from `speakerDescription`.
// A speaker that cannot be made, opened or fed is replaced by a silent sink
// that keeps time, so the call goes on without this participant's sound.
// The elements belong to `pipeline`.
struct Chain {
    GstElement* volume = nullptr;
    GstElement* speaker = nullptr;
    // Hears the decoded sound, whatever the volume.
    std::shared_ptr<GstLevelMeter> meter;
};
Chain playOpus(GstBin* pipeline, GstPad* pad, const QByteArray& speakerDescription);

// Media nobody plays (such as video) goes to a sink that drops it.
void discard(GstBin* pipeline, GstPad* pad);

}  // namespace gst_playback_chain
