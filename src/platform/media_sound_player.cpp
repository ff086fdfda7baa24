#include "platform/media_sound_player.h"

MediaSoundPlayer::MediaSoundPlayer(const QUrl& source, float volume) {
    _output.setVolume(volume);
    _player.setAudioOutput(&_output);
    _player.setSource(source);
}

void MediaSoundPlayer::play() {
    // A sound still playing starts over rather than being queued or doubled.
    if (_player.playbackState() == QMediaPlayer::PlayingState) {
        _player.setPosition(0);
    }
    _player.play();
}
