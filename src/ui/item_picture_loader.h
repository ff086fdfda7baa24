#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

class ChatItem;
class ChatItemTest;

// Loads the picture an item's rendering shows: sent bytes decoded on a
// worker, web pictures fetched through the web picture seam first. Each is
// decoded no larger than its largest size on the screen. The answer names
// the item by channel, index and revision, since by then the item may be
// gone or replaced; nothing arrives once the context object is gone.
class ItemPictureLoader {
  public:
    struct Key {
        QString channel;
        qint64 index = 0;
        quint64 revision = 0;
    };
    // image is null when the picture cannot be shown; naturalSize is the
    // picture's own size when it was decoded smaller (else invalid).
    using Arrived = std::function<void(const Key& item, const QImage& image, QSize naturalSize)>;

    ItemPictureLoader(QObject* context, Arrived arrived);

    // Starts loading the picture of view, just made for item, if it shows
    // one; a web address that may not be loaded fails the view at once.
    void start(const ChatItem& item, ChatItemTest& view, QSize screen, qreal pixelRatio) const;

  private:
    QObject* _context;
    Arrived _arrived;
};
