/*
 * Forwards the WebRtcStack interface to a stack that a maker function builds on the first call
 * that needs one. Calls that open, list or prepare something go through stack(), which builds it;
 * captureFailure(), setPreferences() and made() leave it unbuilt.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "rtc/web_rtc_stack.h"

// A WebRTC stack made on its first use: starting the real one loads the
// media framework, which a user who never joins a call need not wait for.
class LazyWebRtcStack final : public WebRtcStack {
  public:
    using Maker = std::function<std::unique_ptr<WebRtcStack>()>;
    explicit LazyWebRtcStack(Maker make) : _make(std::move(make)) {}

    void createPeerConnection(const QVariantMap& configuration, QObject* context,
                              std::function<void(std::unique_ptr<PeerConnection>)> done) override {
        stack().createPeerConnection(configuration, context, std::move(done));
    }
    void captureLocalMedia(const QVariantMap& constraints, QObject* context,
                           std::function<void(std::shared_ptr<MediaStream>)> done) override {
        stack().captureLocalMedia(constraints, context, std::move(done));
    }
    std::unique_ptr<MediaRenderer> makeRenderer() override { return stack().makeRenderer(); }
    void prepare(const QVariantMap& configuration) override { stack().prepare(configuration); }
    // Asking for a failure does not build the stack: before there is one, nothing can have failed,
    // so the answer is an empty string.
    QString captureFailure() const override {
        return _stack ? _stack->captureFailure() : QString();
    }

    void setPreferences(const MediaPreferences& preferences) override {
        _preferences = preferences;  // kept for a stack made later
        if (_stack) {
            _stack->setPreferences(preferences);
        }
    }

    void listDevices(QObject* context, std::function<void(QList<AudioDevice>)> done) override {
        stack().listDevices(context, std::move(done));
    }

    bool made() const { return _stack != nullptr; }

  private:
    // Builds at most once, since _stack stays set afterwards. Preferences chosen earlier are
    // applied before the reference is returned, so even the call that triggered the building runs
    // with them.
    WebRtcStack& stack() {
        if (!_stack) {
            _stack = _make();
            if (_preferences) {
                _stack->setPreferences(*_preferences);
            }
        }
        return *_stack;
    }

    Maker _make;
    std::unique_ptr<WebRtcStack> _stack;
    // Empty until the user's choices are first set; a stack built before that keeps its own
    // defaults.
    std::optional<MediaPreferences> _preferences;
};
