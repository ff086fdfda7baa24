#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <memory>

#include "data/chat_item.h"

// Makes received items straight from their JSON text, with the rules of
// ChatItem::fromJson: null unless the text is one object whose "itemIndex"
// is a JSON integer and whose "userName", "channel" and "type" are JSON
// strings; "content" as readJson gives it, absent when missing; other keys
// ignored, a repeated key read as its last value.
//
// A flood of items repeats a few user names, channels and type codes: the
// reader hands out one shared copy of each recent one rather than a copy
// per item.
class ChatItemReader {
  public:
    std::unique_ptr<ChatItem> read(QStringView json);

  private:
    // The text of a name, from the recent ones when it is among them.
    QString shared(QStringView text);

    static constexpr int kRecentNames = 16;
    std::array<QString, kRecentNames> _recent;
    int _nextSlot = 0;
};
