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
    // Recent texts of one field (user names, channels or type codes).
    class RecentNames {
      public:
        // The text, from the recent ones when it is among them.
        QString shared(QStringView text);

      private:
        static constexpr int kSize = 8;
        std::array<QString, kSize> _names;
        int _next = 0;
        int _lastHit = 0;  // floods often repeat the last one
    };

    RecentNames _userNames;
    RecentNames _channels;
    RecentNames _types;
};
