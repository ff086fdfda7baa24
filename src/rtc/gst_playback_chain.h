#pragma once

#include <gst/gst.h>

#include <memory>

#include "rtc/gst_level_meter.h"
#include "rtc/gst_speaker_mix.h"

// The elements that play what webrtcbin receives, added to the connection's
// pipeline on the streaming thread that announced the pad (its pad-added).
namespace gst_playback_chain {

// The Opus chain of one remote participant: depayloader, decoder,
// conversion, a volume (muted) and a sink that hands the sound, as it is
// decoded, to `feed`, the participant's way into the speaker mix (see
// GstSpeakerMix, whose speaker keeps time). The elements belong to `pipeline`.
struct Chain {
    GstElement* volume = nullptr;
    // Where the participant's sound leaves this pipeline.
    GstElement* speaker = nullptr;
    // Hears the decoded sound, whatever the volume.
    std::shared_ptr<GstLevelMeter> meter;
    std::shared_ptr<GstSpeakerMix::Feed> feed;
};
Chain playOpus(GstBin* pipeline, GstPad* pad);

// Media nobody plays (such as video) goes to a sink that drops it.
void discard(GstBin* pipeline, GstPad* pad);

}  // namespace gst_playback_chain
