#include "ui/item_picture_loader.h"

#include <QByteArray>
#include <QImage>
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
    const QSize bound = pictureBound(view.pictureKind(), screen, pixelRatio);
    // Reads the bytes on a worker: the header first, then the picture (none
    // comes when the header already refused it).
    const auto read = [arrived = _arrived, key, bound](const QByteArray& bytes, QObject* context) {
        decodePictureAsync(
            bytes, bound, context,
            [arrived, key](const PictureHeader& header) {
                arrived(key, [header](ChatItemTest& view) { view.setPictureHeader(header); });
            },
            [arrived, key](const QImage& image, const PictureHeader& header) {
                if (header.decodable()) {
                    arrived(key, [image, header](ChatItemTest& view) {
                        view.setPicture(image, header.size);
                    });
                }
            });
    };
    switch (view.pictureKind()) {
        case ChatItemTest::PictureKind::Sent:
            if (!view.pictureFailedToLoad()) {
                read(view.sentImageBytes(), _context);
            }
            break;
        case ChatItemTest::PictureKind::Web: {
            const std::optional<QUrl> address = loadableWebImageAddress(item.content.toString());
            if (!address) {
                view.pictureFailed();
                break;
            }
            QObject* context = _context;
            seams().webImages->fetch(*address, context, [context, read](const QByteArray& bytes) {
                read(bytes, context);
            });
            break;
        }
        case ChatItemTest::PictureKind::None:
            break;
    }
}
