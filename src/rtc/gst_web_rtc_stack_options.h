#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

// How GstWebRtcStack reaches the devices and the network. The defaults are
// the program's: the desktop's default microphone and speaker, and the
// machine's own network interfaces.
struct GstWebRtcStackOptions {
    // The microphone, as a GStreamer pipeline description whose last element
    // gives raw audio (e.g. "pulsesrc device=x").
    QString microphone = QStringLiteral("autoaudiosrc");
    // Where the remote participants are played, as a GStreamer pipeline
    // description whose first element takes raw audio. One is made per
    // stack: every participant is mixed into it.
    QString speaker = QStringLiteral("autoaudiosink");
    // Echo cancellation, noise suppression, gain control and a high-pass
    // filter on the microphone (off for headsets, or for music).
    bool voiceProcessing = true;
    // The addresses ICE gathers candidates on. Empty: every interface of the
    // machine except loopback, found by the ICE agent. Naming any turns that
    // discovery off (used where only loopback exists).
    QStringList localAddresses;
    // A participant from whom nothing arrives for this long, neither sound
    // nor RTCP reports (sent every 5 s or so, also by one who is silent),
    // counts as gone: webrtcbin keeps saying "connected" for minutes.
    std::chrono::milliseconds departureLimit{10000};
    // How long the microphone may take to give its first sound.
    std::chrono::milliseconds captureStartLimit{10000};
    // How long the STUN servers' names may take to resolve before a
    // connection is made without STUN.
    std::chrono::milliseconds stunLookupLimit{2000};
    // How long the receiving jitter buffers wait for a late or reordered
    // packet, in milliseconds. What plays is not paced by them but by the
    // speaker mix (its 10 ms latency and 10 ms steps absorb the jitter of
    // arrival): mouth to ear on loopback is about 41 ms with the voice
    // processing off, 51-61 with it on (bench/bench_call mouth).
    int jitterBufferLatencyMs = 30;
};
