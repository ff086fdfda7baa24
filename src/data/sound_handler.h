#pragma once

#include <memory>

#include "data/process_singleton.h"
#include "platform/sound_player.h"

// The new-message sound: "message.mp3" from the application's assets, on
// one player for the whole run, at a quarter of full volume. A missing file
// or audio device is silent.
class SoundHandler {
  public:
    static constexpr float kVolume = 0.25F;

    // Starts the sound and returns at once.
    static void play();

  private:
    friend class ProcessSingleton<SoundHandler>;
    SoundHandler();

    std::unique_ptr<SoundPlayer> audio;  // made on the first play
};
