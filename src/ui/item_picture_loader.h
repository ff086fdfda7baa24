#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

class ChatItem;
class ChatItemTest;

// Loads the picture an item's rendering shows: sent bytes read on a worker,
// web pictures fetched through the web picture seam first, then read on a
// worker the same way. Each picture's header (format and size) is read once
// and arrives first, then the picture, decoded no larger than its largest
// size on the screen. Every answer names the item by channel, index and
// revision, since by then the item may be gone or replaced; nothing arrives
// once the context object is gone.
class ItemPictureLoader {
  public:
    struct Key {
        QString channel;
        qint64 index = 0;
        quint64 revision = 0;
    };
    // What arrived, to be applied to the item's rendering if it is still
    // there; its height may have changed.
    using Update = std::function<void(ChatItemTest& view)>;
    using Arrived = std::function<void(const Key& item, const Update& update)>;

    ItemPictureLoader(QObject* context, Arrived arrived);

    // Starts loading the picture of view, just made for item, if it shows
    // one; a web address that may not be loaded fails the view at once.
    void start(const ChatItem& item, ChatItemTest& view, QSize screen, qreal pixelRatio) const;

  private:
    QObject* _context;
    Arrived _arrived;
};
