#pragma once

// Plays the new-message sound. Failures (no audio device, a missing file)
// are silent: a sound is never worth an error.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // Starts the sound from its beginning and returns at once.
    virtual void play() = 0;
};
