/*
 * Keeps one participant's playback in step with its listener count and gain: changes to either go
 * through applyVolume, which sets the volume element and plugs the feed into the mix or takes it
 * out. The destructor detaches from the meter and the mix, which are shared and may outlive the
 * stream.
 */
#include "rtc/gst_remote_stream.h"

#include <algorithm>
#include <utility>

#include "rtc/gst_level_meter.h"

GstRemoteStream::GstRemoteStream(QString id, QString trackId, GstElement* volume,
                                 GstElement* speaker, std::shared_ptr<GstLevelMeter> meter,
                                 std::shared_ptr<GstSpeakerMix> mix,
                                 std::shared_ptr<GstSpeakerMix::Feed> feed)
    : _id(std::move(id)),
      _trackId(std::move(trackId)),
      _volume(gstRefTo(volume)),
      _speaker(gstRefTo(speaker)),
      _meter(std::move(meter)),
      _mix(std::move(mix)),
      _feed(std::move(feed)) {}

GstRemoteStream::~GstRemoteStream() {
    if (_meter) {
        _meter->clearListener();
    }
    if (_mix) {
        _mix->unplug(_feed);
    }
}

void GstRemoteStream::setGain(double gain) {
    _gain = std::clamp(gain, 0.0, 2.0);
    applyVolume();
}

void GstRemoteStream::setStreamEvents(Events events) {
    if (_meter) {
        _meter->setListener(&_reports, std::move(events.level));
    }
}

void GstRemoteStream::addListener() {
    ++_listeners;
    applyVolume();
}

void GstRemoteStream::removeListener() {
    // A removal without a matching add leaves the count at 0, so the next addListener still makes
    // the stream audible.
    if (_listeners > 0) {
        --_listeners;
    }
    applyVolume();
}

void GstRemoteStream::applyVolume() {
    if (_volume) {
        g_object_set(_volume.get(), "volume", _gain, "mute", audible() ? FALSE : TRUE, nullptr);
    }
    // Only what a renderer plays reaches the speaker (and the echo probe).
    if (_mix && audible()) {
        // Runs on each gain change too: plug returns early for a feed already plugged in, as
        // unplug does for one that is not.
        _mix->plug(_feed);
    } else if (_mix) {
        _mix->unplug(_feed);
    }
}
