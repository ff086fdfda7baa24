#include "data/sound_handler.h"

#include <QUrl>

#include "data/seams.h"

SoundHandler::SoundHandler()
    : audio(seams().makeSoundPlayer(QUrl(QStringLiteral("qrc:/assets/message.mp3")), kVolume)) {}

void SoundHandler::play() {
    SoundHandler& handler = ProcessSingleton<SoundHandler>::get();
    if (handler.audio) {
        handler.audio->play();
    }
}
