/*
 * Picks the source of a picture by the kind the view reports and passes the outcome to the arrived
 * callback. Sent bytes go straight to the decoder; a web address is checked, fetched and measured
 * from its header before it takes the same route. What the callbacks need is copied before the
 * work starts, so they hold neither the item nor the view.
 */
#include "ui/item_picture_loader.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "data/chat_item.h"
#include "data/seams.h"
#include "platform/picture_decoder.h"
#include "ui/chat_item_test.h"
#include "ui/link_address.h"

namespace {

// The largest a picture of this kind is shown: its share of a window as
// large as the screen, so a window that grows later does not blur it.
QSize pictureBound(ChatItemTest::PictureKind kind, QSize screen, qreal pixelRatio) {
    const bool sent = kind == ChatItemTest::PictureKind::Sent;
    const double width = sent ? ChatItemTest::kSentImageWidth : ChatItemTest::kWebImageWidth;
    const double height = sent ? ChatItemTest::kSentImageHeight : ChatItemTest::kWebImageHeight;
    // In device pixels: a share of 400 logical pixels at a ratio of 2 gives 800. The floor of 1
    // keeps the bound from being empty when the screen size is 0.
    return QSize(std::max(1, qRound(screen.width() * width * pixelRatio)),
                 std::max(1, qRound(screen.height() * height * pixelRatio)));
}

}  // namespace

ItemPictureLoader::ItemPictureLoader(QObject* context, Arrived arrived)
    : _context(context), _arrived(std::move(arrived)) {}

void ItemPictureLoader::start(const ChatItem& item, ChatItemTest& view, QSize screen,
                              qreal pixelRatio) const {
    const Key key{item.channel, item.itemIndex, item.revision};
    // Captures copies instead of this, so the loader may go away while a load is still running.
    const auto deliver = [arrived = _arrived, key](const QImage& image, QSize natural) {
        arrived(key, image, natural);
    };
    const QSize bound = pictureBound(view.pictureKind(), screen, pixelRatio);
    switch (view.pictureKind()) {
        case ChatItemTest::PictureKind::Sent:
            // A view already marked as failed starts nothing, and no arrival follows.
            if (!view.pictureFailedToLoad()) {
                decodePictureAsync(view.sentImageBytes(), bound, _context,
                                   [deliver](const QImage& image) { deliver(image, QSize()); });
            }
            break;
        case ChatItemTest::PictureKind::Web: {
            const std::optional<QUrl> address = loadableWebImageAddress(item.content.toString());
            if (!address) {
                view.pictureFailed();
                break;
            }
            QObject* context = _context;
            seams().webImages->fetch(
                *address, context, [context, deliver, bound](const QByteArray& bytes) {
                    // The picture's own size decides how large it is shown.
                    const QSize natural = pictureHeaderSize(bytes);
                    // No bytes, or a header without a readable size, skips the decoder but still
                    // arrives, as a null image.
                    if (bytes.isEmpty() || !natural.isValid()) {
                        deliver(QImage(), QSize());
                        return;
                    }
                    decodePictureAsync(
                        bytes, bound, context,
                        [deliver, natural](const QImage& image) { deliver(image, natural); });
                });
            break;
        }
        case ChatItemTest::PictureKind::None:
            break;
    }
}
