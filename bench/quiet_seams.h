#pragma once

#include <QtGlobal>
#include <memory>

#include "app_seams.h"
#include "platform/sound_player.h"

// The program's own seams, but a message's chime plays nothing (a benchmark
// measures the work, not the sound device) and the layout is Linux's on
// every machine, so figures compare.
inline Seams quietSeams() {
    class SilentPlayer final : public SoundPlayer {
      public:
        void play() override {}
    };
    Seams quiet = realSeams();
    quiet.makeSoundPlayer = [](const QUrl&, float) { return std::make_unique<SilentPlayer>(); };
    quiet.operatingSystem = OperatingSystem::Linux;
    return quiet;
}

// Benchmarks of views draw offscreen unless QT_QPA_PLATFORM says otherwise;
// call before the application is made.
inline void offscreenUnlessTold() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}
