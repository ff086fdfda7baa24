#pragma once

#include <QtGlobal>
#include <memory>
#include <optional>

#include "data/process_singleton.h"
#include "platform/sound_player.h"

// The new-message sound: "message.mp3" from the application's assets, on
// one player for the whole run, at a quarter of full volume. A missing file
// or audio device is silent.
//
// A burst of messages chimes once: a request within kBurstMs of the last
// chime is dropped, since starting the sound over a few milliseconds in
// sounds the same and costs the player a seek each time.
class SoundHandler {
  public:
    static constexpr float kVolume = 0.25F;
    static constexpr qint64 kBurstMs = 100;

    // Starts the sound and returns at once.
    static void play();
    // Makes the player now: making it takes the media framework tens of
    // milliseconds, which the first message of a flood should not wait for.
    static void prepare() { ProcessSingleton<SoundHandler>::get(); }

  private:
    friend class ProcessSingleton<SoundHandler>;
    SoundHandler();

    std::unique_ptr<SoundPlayer> audio;  // made on the first play
    std::optional<qint64> _lastChimeMs;  // on the seams' clock
};
