/*
 * Plays the WebRTC stack without media or network: calls are written to a journal shared by the
 * stack and its connections, and answers are posted to the UI loop instead of given inside the
 * call. The emit methods work the other way, letting a test raise what a real stream or connection
 * would report.
 */
#include "support/fake_web_rtc_stack.h"

#include "platform/reply_on_ui_loop.h"

void FakeMediaStream::emitLevel(double peak) {
    if (_events.level) {
        _events.level(peak);
    }
}

void FakeMediaStream::emitEnded(const QString& why) {
    if (_events.ended) {
        _events.ended(why);
    }
}

void FakeRenderer::prepare(std::function<void()> done) {
    // prepared turns true only with the posted answer, so a test can see the time in between.
    ReplyOnUiLoop(this).post([this, done = std::move(done)] {
        prepared = true;
        done();
    });
}

// The connection's own list has the bare call; the journal puts the name in front, as in "pc1
// close", which keeps the order across connections visible.
void FakePeerConnection::note(const QString& call) {
    calls.append(call);
    _journal->append(_name + QLatin1Char(' ') + call);
}

void FakePeerConnection::addTrack(const QString& trackId,
                                  const std::shared_ptr<MediaStream>& stream) {
    note(QStringLiteral("addTrack %1 %2").arg(trackId, stream ? stream->id() : QString()));
}

void FakePeerConnection::createOffer(const QVariantMap& options,
                                     std::function<void(std::optional<SessionDescription>)> done) {
    note(QStringLiteral("createOffer"));
    offerOptions = options;
    // The text carries the connection's name, as in "offer of pc1", so a test can tell whose offer
    // was passed on.
    const SessionDescription offer{QStringLiteral("offer"), QStringLiteral("offer of ") + _name};
    ReplyOnUiLoop(this).post([done = std::move(done), offer] { done(offer); });
}

void FakePeerConnection::createAnswer(const QVariantMap& options,
                                      std::function<void(std::optional<SessionDescription>)> done) {
    note(QStringLiteral("createAnswer %1").arg(options.isEmpty() ? "{}" : "options"));
    const SessionDescription answer{QStringLiteral("answer"), QStringLiteral("answer of ") + _name};
    ReplyOnUiLoop(this).post([done = std::move(done), answer] { done(answer); });
}

void FakePeerConnection::setLocalDescription(const SessionDescription& description,
                                             std::function<void(bool ok)> done) {
    note(QStringLiteral("setLocal ") + description.type);
    ReplyOnUiLoop(this).post([done = std::move(done)] { done(true); });
}

void FakePeerConnection::setRemoteDescription(const SessionDescription& description,
                                              std::function<void(bool ok)> done) {
    note(QStringLiteral("setRemote %1 \"%2\"").arg(description.type, description.sdp));
    // failRemoteDescription is read at the call; changing it before the answer arrives has no
    // effect.
    ReplyOnUiLoop(this).post([done = std::move(done), ok = !failRemoteDescription] { done(ok); });
}

void FakePeerConnection::addIceCandidate(const IceCandidate& candidate) {
    note(QStringLiteral("candidate ") + candidate.candidate);
}

void FakePeerConnection::close(std::function<void()> done) {
    note(QStringLiteral("close"));
    ++closes;
    // Dropping the handlers turns every later emit into a no-op.
    _events = {};
    ReplyOnUiLoop(this).post(std::move(done));
}

void FakePeerConnection::emitCandidate(const std::optional<IceCandidate>& candidate) {
    if (_events.iceCandidate) {
        _events.iceCandidate(candidate);
    }
}

void FakePeerConnection::emitState(PeerConnectionState state) {
    if (_events.connectionState) {
        _events.connectionState(state);
    }
}

void FakePeerConnection::emitRemoteStream(const std::shared_ptr<MediaStream>& stream) {
    if (_events.remoteStream) {
        _events.remoteStream(stream);
    }
}

void FakeWebRtcStack::createPeerConnection(
    const QVariantMap& configuration, QObject* context,
    std::function<void(std::unique_ptr<PeerConnection>)> done) {
    lastConfiguration = configuration;
    const QString name = QStringLiteral("pc%1").arg(connections.size() + 1);
    // The shared holder keeps the lambda copyable, which a captured unique_ptr would not. The
    // posted call then moves the connection out to the caller.
    auto connection = std::make_shared<std::unique_ptr<FakePeerConnection>>(
        std::make_unique<FakePeerConnection>(name, journal));
    // The list does not own the connection, so a test must not use an entry after the caller has
    // destroyed it.
    connections.append(connection->get());
    journal->append(QStringLiteral("create ") + name);
    ReplyOnUiLoop(context).post(
        [connection, done = std::move(done)] { done(std::move(*connection)); });
}

void FakeWebRtcStack::captureLocalMedia(const QVariantMap& constraints, QObject* context,
                                        std::function<void(std::shared_ptr<MediaStream>)> done) {
    lastConstraints = constraints;
    ++captures;
    journal->append(QStringLiteral("capture"));
    // The stream, or null for a failing microphone, is chosen now, even if the answer is held
    // until releaseCaptures().
    auto answer = [reply = ReplyOnUiLoop(context), done = std::move(done),
                   stream = microphoneFails ? nullptr : microphone] {
        reply.post([done, stream] { done(stream); });
    };
    if (holdCaptures) {
        _heldCaptures.append(std::move(answer));
    } else {
        answer();
    }
}

void FakeWebRtcStack::releaseCaptures() {
    // Later captures answer by themselves again; the held ones go out in the order they were asked
    // for.
    holdCaptures = false;
    for (const auto& answer : std::exchange(_heldCaptures, {})) {
        answer();
    }
}

std::unique_ptr<MediaRenderer> FakeWebRtcStack::makeRenderer() {
    auto renderer = std::make_unique<FakeRenderer>();
    // As with connections, the caller owns the renderer and the list only points to it.
    renderers.append(renderer.get());
    return renderer;
}

void FakeWebRtcStack::listDevices(QObject* context, std::function<void(QList<AudioDevice>)> done) {
    // The devices are copied at the call, so a later change shows only in the next listing.
    ReplyOnUiLoop(context).post([done = std::move(done), found = devices] { done(found); });
}
