/*
 * Keeps the renderer listening to at most one remote stream: a change of source takes the listener
 * off the old stream, then gives the new one the remembered gain before adding a listener to it.
 * Any other kind of stream is stored but gets neither.
 */
#include "rtc/gst_media_renderer.h"

#include "platform/reply_on_ui_loop.h"
#include "rtc/gst_remote_stream.h"

namespace {

GstRemoteStream* remote(const std::shared_ptr<MediaStream>& stream) {
    return dynamic_cast<GstRemoteStream*>(stream.get());
}

}  // namespace

GstMediaRenderer::~GstMediaRenderer() {
    release();
}

void GstMediaRenderer::prepare(std::function<void()> done) {
    // Nothing to set up: the speaker is opened with the stream.
    ReplyOnUiLoop(this).post(std::move(done));
}

void GstMediaRenderer::setSource(std::shared_ptr<MediaStream> stream) {
    if (_released || stream == _source) {
        return;
    }
    if (GstRemoteStream* old = remote(_source)) {
        old->removeListener();
    }
    _source = std::move(stream);
    if (GstRemoteStream* now = remote(_source)) {
        now->setGain(_gain);
        now->addListener();
    }
}

void GstMediaRenderer::setVolume(double gain) {
    _gain = gain;
    if (GstRemoteStream* now = remote(_source)) {
        now->setGain(gain);
    }
}

void GstMediaRenderer::release() {
    // Comes before the flag is set, because setSource does nothing once released.
    setSource(nullptr);
    _released = true;
}
