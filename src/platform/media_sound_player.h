#pragma once

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include "platform/sound_player.h"

// A SoundPlayer on QMediaPlayer: one player for every call, at a fixed volume.
class MediaSoundPlayer final : public SoundPlayer {
  public:
    MediaSoundPlayer(const QUrl& source, float volume);

    void play() override;

    // The player underneath, read-only: its state, position and signals.
    const QMediaPlayer& mediaPlayer() const { return _player; }

  private:
    QAudioOutput _output;
    QMediaPlayer _player;
};
