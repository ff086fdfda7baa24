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
    // What the receiving jitter buffers hold, in milliseconds. Mouth to ear
    // is this plus about 20 ms on loopback (bench/bench_call; 40 measured 72
    // ms, Opus frames are 20 ms): 30 keeps a call under 70 ms with some room
    // for a real network's jitter.
    int jitterBufferLatencyMs = 30;
};
