#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "data/process_singleton.h"
#include "platform/clock.h"
#include "rtc/web_rtc_stack.h"

// What the call panels and the bar show of the call, kept for the whole run
// (no panel need be on screen): the microphone, mute and deafen, and for
// each participant the name, how the connection stands, whether they speak
// and the volume they are played at. RTCHandler writes it; views read it and
// redraw on changed(). No widgets; timers run on the clock seam.
class CallRoster : public QObject {
    Q_OBJECT
  public:
    static CallRoster& _instance() { return ProcessSingleton<CallRoster>::get(); }

    // A connection that has not come up by then is shown as failed.
    static constexpr qint64 kConnectLimitMs = 15000;
    // A connected participant whose sound stops arriving for this long.
    static constexpr qint64 kNoAudioAfterMs = 3000;
    // Speech: a peak above this (about -30 dBFS), held this long so the
    // indicator does not flicker between syllables.
    static constexpr double kSpeakingPeak = 0.03;
    static constexpr qint64 kSpeakingHoldMs = 400;
    static constexpr int kDefaultVolumePercent = 100;
    static constexpr int kMaxVolumePercent = 200;

    enum class Microphone { Off, Starting, Live, Unavailable };
    enum class Link { Connecting, Connected, NoAudio, CouldNotConnect, Gone };

    struct Peer {
        QString name;  // empty until the participant sends one
        Link link = Link::Connecting;
        bool speaking = false;
    };

    bool inCall() const { return _inCall; }
    Microphone microphone() const { return _microphone; }
    // Why the microphone is unavailable, as the stack tells it.
    QString microphoneFailure() const { return _microphoneFailure; }
    bool muted() const { return _muted; }
    bool deafened() const { return _deafened; }
    // Deafening mutes too: nothing is heard and nothing is sent.
    bool sendsSilence() const { return _muted || _deafened; }
    bool speaking() const;
    // The participant's facts; a participant not (yet) in the call is
    // connecting and unnamed.
    Peer peer(qint64 id) const;
    int volumePercent(qint64 id) const;
    // The gain a participant is played at, with deafen applied.
    double gainOf(qint64 id) const;
    int participants() const { return int(_peers.size()); }

    // Whether a call panel is on screen (the bar shows the call otherwise).
    int panelsShown() const { return _panelsShown; }
    void panelShown(bool shown);

    // Written by RTCHandler.
    void joined();
    void left();
    void setMicrophone(Microphone state, const QString& failure = QString());
    void setMuted(bool muted);
    void setDeafened(bool deafened);
    void setVolumePercent(qint64 id, int percent);
    void setName(qint64 id, const QString& name);
    // The connections as they are now, in order, with the state each
    // reports: participants come and go with them.
    void sync(const std::vector<std::pair<qint64, PeerConnectionState>>& connections);
    void ownLevel(double peak);
    void peerLevel(qint64 id, double peak);

  signals:
    void changed();

  private:
    friend class ProcessSingleton<CallRoster>;
    CallRoster() = default;

    struct Speech {
        std::unique_ptr<ClockTimer> hold;
        bool speaking = false;
    };
    struct Facts {
        PeerConnectionState state = PeerConnectionState::New;
        bool everConnected = false;
        bool timedOut = false;
        bool silent = false;
        std::unique_ptr<ClockTimer> connectLimit;
        std::unique_ptr<ClockTimer> quiet;
        Speech speech;
    };

    void heard(Speech& speech, double peak);
    std::unique_ptr<ClockTimer> timer(std::function<void()> fire);
    Facts& factsOf(qint64 id);

    bool _inCall = false;
    Microphone _microphone = Microphone::Off;
    QString _microphoneFailure;
    bool _muted = false;
    bool _deafened = false;
    Speech _ownSpeech;
    // By participant id, also names sent before their connection is made.
    std::map<qint64, Facts> _peers;
    std::map<qint64, QString> _names;
    // Kept while this client is in the call, also through a new attempt
    // at the microphone.
    std::map<qint64, int> _volumes;
    int _panelsShown = 0;
};
