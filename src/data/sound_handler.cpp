/*
 * Plays the chime; without a clock in the seams bursts go unlimited, without a player it stays
 * silent.
 */
#include "data/sound_handler.h"

#include <QUrl>

#include "data/seams.h"

SoundHandler::SoundHandler()
    : audio(seams().makeSoundPlayer
                ? seams().makeSoundPlayer(QUrl(QStringLiteral("qrc:/assets/message.mp3")), kVolume)
                : nullptr) {}

void SoundHandler::play() {
    SoundHandler& handler = ProcessSingleton<SoundHandler>::get();
    const Clock* clock = seams().clock.get();
    if (clock != nullptr) {
        const qint64 now = clock->nowMs();
        if (handler._lastChimeMs && now - *handler._lastChimeMs < kBurstMs) {
            return;
        }
        // Dropped requests leave this time unchanged: of calls at 0, 60 and 120 ms, the last
        // chimes again.
        handler._lastChimeMs = now;
    }
    if (handler.audio) {
        handler.audio->play();
    }
}
