/*
 * Counts the renderers of a stream and sets the volume element's mute from that count after each
 * change, so with two renderers the sound stays until both have left.
 */
#include "rtc/gst_remote_stream.h"

#include <utility>

GstRemoteStream::GstRemoteStream(QString id, QString trackId, GstElement* volume,
                                 GstElement* speaker)
    : _id(std::move(id)),
      _trackId(std::move(trackId)),
      _volume(gstRefTo(volume)),
      _speaker(gstRefTo(speaker)) {}

void GstRemoteStream::addListener() {
    ++_listeners;
    applyVolume();
}

void GstRemoteStream::removeListener() {
    // A surplus removal leaves the count at zero, so the next addListener still unmutes.
    if (_listeners > 0) {
        --_listeners;
    }
    applyVolume();
}

void GstRemoteStream::applyVolume() {
    if (_volume) {
        g_object_set(_volume.get(), "mute", audible() ? FALSE : TRUE, nullptr);
    }
}
