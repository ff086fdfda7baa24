#pragma once

#include <QUrl>
#include <memory>

#include "platform/sound_player.h"

// Counts plays instead of making a sound. The record outlives the player, so
// a test can read it whoever owns the player.
class FakeSoundPlayer final : public SoundPlayer {
  public:
    struct Record {
        int plays = 0;
        int playersMade = 0;
        QUrl source;
        float volume = -1;
    };

    explicit FakeSoundPlayer(std::shared_ptr<Record> record) : _record(std::move(record)) {}
    void play() override { ++_record->plays; }

  private:
    std::shared_ptr<Record> _record;
};
