#pragma once

#include <QString>
#include <optional>

// A room where this client's speaker is heard by its own microphone: a
// sound server of its own whose speaker (a null sink) is played back into
// the microphone at -6 dB beside the user's own voice, as a laptop's
// speakers reach its microphone. This client (varnel_call_probe on the
// server's default devices) is in a call with a libwebrtc participant
// (call-peer/call_peer.js); the user's voice and the participant's are tone
// bursts keyed like syllables (440 Hz every 400 ms, 660 Hz every 290 ms),
// so both are heard apart in one stream and neither looks like the steady
// noise a noise suppressor removes. What the participant hears of each is
// measured: its own voice coming back is the echo.
//
// Needs the reference call server on port 27415 of this (loopback only)
// network namespace, pulseaudio, pactl and gst-launch-1.0.
class EchoRoom {
  public:
    struct Heard {
        // The mean power the participant hears of each voice, in dB (a
        // full-scale sine is -3 dB).
        double own = 0;
        double echo = 0;
        // The client's CPU while measured, in % of one core.
        double clientCpu = 0;
    };

    // `chatAddress`: the chat server whose call server is used; `probe` and
    // `peerScript`: the paths of varnel_call_probe and call_peer.js.
    EchoRoom(QString chatAddress, QString probe, QString peerScript)
        : _chat(std::move(chatAddress)),
          _probe(std::move(probe)),
          _peerScript(std::move(peerScript)) {}

    // One call with the voice processing on or off: the canceller gets
    // `learnMs` of the call heard, then `measureMs` are measured. Empty,
    // with the reason in `failure`, if the call did not come up.
    std::optional<Heard> measure(bool processing, int learnMs, int measureMs, QString* failure);

  private:
    QString _chat;
    QString _probe;
    QString _peerScript;
};
