/*
 * Starts GStreamer and hands out peer connections, microphone streams, renderers and device lists.
 * A connection gets the speaker mix current when it is asked for, so a capture that swaps the mix
 * for a newly chosen speaker has to come before the connections meant to use it. One microphone
 * capture is shared, and requests made while it starts are queued and answered together. If
 * GStreamer did not start, connections and captures are answered with null and the device list is
 * empty.
 */
#include "rtc/gst_web_rtc_stack.h"

#include <gst/gst.h>

#include <QThreadPool>
#include <QtDebug>
#include <vector>

#include "platform/reply_on_ui_loop.h"
#include "rtc/gst_audio_devices.h"
#include "rtc/gst_local_capture.h"
#include "rtc/gst_media_renderer.h"
#include "rtc/gst_media_warm_up.h"
#include "rtc/gst_peer_connection.h"
#include "rtc/gst_speaker_mix.h"

namespace {

// gst_init_check reports a failure where gst_init would end the process, so the application can go
// on without calls.
bool startGStreamer() {
    GError* error = nullptr;
    if (gst_init_check(nullptr, nullptr, &error) == FALSE) {
        qWarning("GStreamer does not start: %s", error != nullptr ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    return true;
}

// A map counts even when empty; it does not convert to a bool, hence the type check. A missing key
// gives an invalid QVariant, whose toBool is false.
bool wantsAudio(const QVariantMap& constraints) {
    const QVariant audio = constraints.value(QStringLiteral("audio"));
    // true, or a map of constraints on the microphone
    return audio.typeId() == QMetaType::QVariantMap || audio.toBool();
}

}  // namespace

// The microphone's capture: the one running (kept while someone uses it)
// or the one starting, with who waits for it.
struct GstWebRtcStack::Capturing {
    struct Waiter {
        ReplyOnUiLoop reply;
        std::function<void(std::shared_ptr<MediaStream>)> done;
    };
    // Weak, so that this record does not keep the microphone in use; once lock() gives null, the
    // next request starts a new capture.
    std::weak_ptr<GstLocalCapture> running;
    // Strong, to hold the capture until its start is decided; non-null also tells later requests
    // to wait.
    std::shared_ptr<GstLocalCapture> starting;
    std::vector<Waiter> waiters;
    // Empty after a start that succeeded.
    QString failure;
};

GstWebRtcStack::GstWebRtcStack(GstWebRtcStackOptions options)
    : _options(std::move(options)),
      _started(startGStreamer()),
      _stun(_options.stunLookupLimit),
      _capturing(std::make_shared<Capturing>()) {
    // The mix creates GStreamer elements, so it is made only once the library runs; otherwise it
    // stays null.
    if (_started) {
        _mixSpeaker = _options.speaker;
        _mix = std::make_shared<GstSpeakerMix>(_mixSpeaker);
    }
}

GstWebRtcStack::~GstWebRtcStack() = default;

void GstWebRtcStack::createPeerConnection(
    const QVariantMap& configuration, QObject* context,
    std::function<void(std::unique_ptr<PeerConnection>)> done) {
    if (!_started) {
        ReplyOnUiLoop(context).post([done = std::move(done)] { done(nullptr); });
        return;
    }
    // The options and the mix are captured by value: a mix replaced during the lookup does not
    // change the one this connection plays on.
    _stun.resolve(
        GstStunResolver::serversOf(configuration), context,
        [options = _options, mix = _mix, done = std::move(done)](const QString& stunServer) {
            auto connection = std::make_unique<GstPeerConnection>(options, stunServer, mix);
            // An unusable connection reaches the caller as null.
            if (!connection->isValid()) {
                connection.reset();
            }
            done(std::move(connection));
        });
}

void GstWebRtcStack::captureLocalMedia(const QVariantMap& constraints, QObject* context,
                                       std::function<void(std::shared_ptr<MediaStream>)> done) {
    ReplyOnUiLoop reply(context);
    if (!_started || !wantsAudio(constraints)) {
        reply.post([done = std::move(done)] { done(nullptr); });
        return;
    }
    // The posted answer holds this strong reference, so the capture cannot end before the caller
    // receives it.
    if (std::shared_ptr<GstLocalCapture> running = _capturing->running.lock()) {
        reply.post([done = std::move(done), running] { done(running); });
        return;
    }
    // Queued before the check below, so that a request made during a start is answered by that
    // start.
    _capturing->waiters.push_back({reply, std::move(done)});
    if (_capturing->starting) {
        return;
    }
    // A join: the user's choices apply from here.
    QString microphone = _options.microphone;
    bool processing = _options.voiceProcessing;
    if (_preferences) {
        if (!_preferences->microphone.isEmpty()) {
            microphone = _preferences->microphone;
        }
        // The user can turn voice processing off but not on: if the options have it off, the
        // result is false whatever the preference.
        processing = processing && _preferences->voiceProcessing;
        const QString speaker =
            _preferences->speaker.isEmpty() ? _options.speaker : _preferences->speaker;
        // A mix with a feed plugged in is kept, as replacing it would split the participants
        // between two speakers. _mixSpeaker then keeps its old value, so a later start compares
        // again and can still switch.
        if (_mix && speaker != _mixSpeaker && _mix->plugged() == 0) {
            _mixSpeaker = speaker;
            // A chosen speaker that has gone gives way to the default.
            _mix = std::make_shared<GstSpeakerMix>(
                _mixSpeaker, _mixSpeaker != _options.speaker ? _options.speaker : QString());
        }
    }
    // Read after any swap above, since each mix has a probe name of its own. Empty when processing
    // is off, there is no mix, or the mix runs without a probe.
    const QString probe = processing && _mix ? _mix->probeName() : QString();
    _capturing->starting = std::make_shared<GstLocalCapture>(microphone, probe);
    _capturing->starting->start(
        _options.captureStartLimit, [weak = std::weak_ptr<Capturing>(_capturing)](bool ok) {
            // The stack may be gone before the start ends; the waiters then get no answer.
            const std::shared_ptr<Capturing> capturing = weak.lock();
            if (!capturing) {
                return;
            }
            std::shared_ptr<GstLocalCapture> capture = std::move(capturing->starting);
            capturing->starting.reset();
            std::shared_ptr<MediaStream> answer;
            // Recorded before the answers are posted, so a caller that receives null can already
            // ask captureFailure for the reason.
            capturing->failure = ok ? QString() : capture->failure();
            if (ok) {
                capturing->running = capture;
                answer = capture;
            }
            std::vector<Capturing::Waiter> waiters = std::move(capturing->waiters);
            capturing->waiters.clear();
            for (Capturing::Waiter& waiter : waiters) {
                waiter.reply.post([done = std::move(waiter.done), answer] { done(answer); });
            }
            // This runs inside the capture's own call: a failed one is let
            // go of afterwards.
            ReplyOnUiLoop(nullptr).post([capture] {});
        });
}

void GstWebRtcStack::prepare(const QVariantMap& configuration) {
    if (!_started) {
        return;
    }
    QThreadPool::globalInstance()->start(&gstWarmUpForCalls);
    // The answer is kept for the first connection.
    _stun.resolve(GstStunResolver::serversOf(configuration), &_stun, [](const QString&) {});
}

std::unique_ptr<MediaRenderer> GstWebRtcStack::makeRenderer() {
    return std::make_unique<GstMediaRenderer>();
}

void GstWebRtcStack::listDevices(QObject* context, std::function<void(QList<AudioDevice>)> done) {
    const ReplyOnUiLoop reply(context);
    if (!_started) {
        reply.post([done = std::move(done)] { done({}); });
        return;
    }
    // The device monitor may wait on the sound server.
    QThreadPool::globalInstance()->start([reply, done = std::move(done)]() mutable {
        // Runs on a pool thread and touches nothing of the stack: the list and the callback travel
        // to the UI loop by value.
        QList<AudioDevice> devices = gstAudioDevices();
        reply.post([done = std::move(done), devices = std::move(devices)] { done(devices); });
    });
}

void GstWebRtcStack::setPreferences(const MediaPreferences& preferences) {
    // Only stored: the next capture to start reads them, while one running or starting keeps its
    // microphone.
    _preferences = preferences;
}

QString GstWebRtcStack::captureFailure() const {
    return _capturing->failure;
}
