#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "rtc/web_rtc_stack.h"

// A WebRTC stack that does nothing but write down what it is asked, in one
// journal for the whole stack, and answers later on the event loop, as a real
// one would. Tests play the far side through the emit...() calls.

class FakeMediaStream final : public MediaStream {
  public:
    FakeMediaStream(QString id, QStringList tracks)
        : _id(std::move(id)), _tracks(std::move(tracks)) {}
    QString id() const override { return _id; }
    QStringList trackIds() const override { return _tracks; }
    void setStreamEvents(Events events) override { _events = std::move(events); }
    void setEnabled(bool enabled) override { this->enabled = enabled; }

    // The stream's sound as the stack would tell it (the test is on the loop).
    void emitLevel(double peak);
    void emitEnded(const QString& why);
    bool listened() const { return bool(_events.level); }

    bool enabled = true;

  private:
    Events _events;
    QString _id;
    QStringList _tracks;
};

class FakeRenderer final : public QObject, public MediaRenderer {
  public:
    void prepare(std::function<void()> done) override;
    void setSource(std::shared_ptr<MediaStream> stream) override { _source = std::move(stream); }
    std::shared_ptr<MediaStream> source() const override { return _source; }
    void release() override {
        released = true;
        _source.reset();
    }
    void setVolume(double gain) override { volume = gain; }

    bool prepared = false;
    double volume = 1.0;
    bool released = false;

  private:
    std::shared_ptr<MediaStream> _source;
};

class FakePeerConnection final : public QObject, public PeerConnection {
  public:
    FakePeerConnection(QString name, std::shared_ptr<QStringList> journal)
        : _name(std::move(name)), _journal(std::move(journal)) {}

    void setEvents(Events events) override { _events = std::move(events); }
    void addTrack(const QString& trackId, const std::shared_ptr<MediaStream>& stream) override;
    void createOffer(const QVariantMap& options,
                     std::function<void(std::optional<SessionDescription>)> done) override;
    void createAnswer(const QVariantMap& options,
                      std::function<void(std::optional<SessionDescription>)> done) override;
    void setLocalDescription(const SessionDescription& description,
                             std::function<void(bool ok)> done) override;
    void setRemoteDescription(const SessionDescription& description,
                              std::function<void(bool ok)> done) override;
    void addIceCandidate(const IceCandidate& candidate) override;
    void close(std::function<void()> done) override;

    // The far side.
    void emitCandidate(const std::optional<IceCandidate>& candidate);
    void emitState(PeerConnectionState state);
    void emitRemoteStream(const std::shared_ptr<MediaStream>& stream);

    QString name() const { return _name; }
    // What was asked of this connection, in order, e.g. "candidate c1".
    QStringList calls;
    QVariantMap offerOptions;
    bool failRemoteDescription = false;
    int closes = 0;

  private:
    void note(const QString& call);

    QString _name;
    std::shared_ptr<QStringList> _journal;
    Events _events;
};

class FakeWebRtcStack final : public WebRtcStack {
  public:
    void createPeerConnection(const QVariantMap& configuration, QObject* context,
                              std::function<void(std::unique_ptr<PeerConnection>)> done) override;
    void captureLocalMedia(const QVariantMap& constraints, QObject* context,
                           std::function<void(std::shared_ptr<MediaStream>)> done) override;
    std::unique_ptr<MediaRenderer> makeRenderer() override;
    void prepare(const QVariantMap& configuration) override {
        ++prepares;
        lastPrepared = configuration;
    }
    QString captureFailure() const override { return microphoneFails ? failure : QString(); }
    void setPreferences(const MediaPreferences& chosen) override { preferences.append(chosen); }
    void listDevices(QObject* context, std::function<void(QList<AudioDevice>)> done) override;

    // Captures wait until releaseCaptures().
    void releaseCaptures();

    // Everything asked of the stack and its connections, in order:
    // "create pc1", "pc1 createOffer", "pc1 candidate c1", ...
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    // The connections made, in order (null once destroyed).
    QList<QPointer<FakePeerConnection>> connections;
    QList<QPointer<FakeRenderer>> renderers;
    QVariantMap lastConfiguration;
    QVariantMap lastConstraints;
    int captures = 0;
    int prepares = 0;
    QVariantMap lastPrepared;
    bool microphoneFails = false;
    QString failure = QStringLiteral("Could not open device.");
    bool holdCaptures = false;
    // What the user chose, each time it reached the stack.
    QList<MediaPreferences> preferences;
    QList<AudioDevice> devices;
    std::shared_ptr<FakeMediaStream> microphone =
        std::make_shared<FakeMediaStream>(QStringLiteral("microphone"), QStringList{"audio"});

  private:
    QList<std::function<void()>> _heldCaptures;
};
