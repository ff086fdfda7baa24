#pragma once

#include <memory>

#include "app_seams.h"
#include "platform/sound_player.h"

// The program's own seams, but a message's chime plays nothing: a benchmark
// measures the work, not the sound device.
inline Seams quietSeams() {
    class SilentPlayer final : public SoundPlayer {
      public:
        void play() override {}
    };
    Seams quiet = realSeams();
    quiet.makeSoundPlayer = [](const QUrl&, float) { return std::make_unique<SilentPlayer>(); };
    return quiet;
}
