/*
 * Tells whether mime data holds a picture and delivers its encoded bytes. Ready-made PNG or JPEG
 * bytes are preferred and posted unchanged; bare pixels go through a pool thread for encoding
 * first. The mime data itself is read only in the calling thread.
 */
#include "platform/mime_picture.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QThreadPool>

#include "platform/reply_on_ui_loop.h"

namespace {

// Formats that are already a picture file: taken as they are, so a copied
// photo keeps its bytes instead of growing into a PNG of its pixels.
const char* const kEncodedFormats[] = {"image/png", "image/jpeg"};

QByteArray encodeAsPng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        // Empty bytes mean failure; readPictureData turns them into nullopt.
        return {};
    }
    return bytes;
}

}  // namespace

bool carriesPictureData(const QMimeData* data) {
    if (data == nullptr) {
        return false;
    }
    for (const char* format : kEncodedFormats) {
        if (data->hasFormat(QString::fromLatin1(format))) {
            return true;
        }
    }
    return data->hasImage();
}

void readPictureData(const QMimeData* data, QObject* context,
                     std::function<void(std::optional<QByteArray>)> done) {
    const ReplyOnUiLoop reply(context);
    if (data != nullptr) {
        for (const char* format : kEncodedFormats) {
            const QString name = QString::fromLatin1(format);
            if (data->hasFormat(name)) {
                QByteArray bytes = data->data(name);
                // An offered but empty format does not end the search: with empty image/png,
                // image/jpeg is tried next, then the pixels. So carriesPictureData can say true
                // and done still get nothing.
                if (!bytes.isEmpty()) {
                    reply.post([done = std::move(done), bytes = std::move(bytes)] { done(bytes); });
                    return;
                }
            }
        }
    }
    const QImage image =
        data != nullptr && data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
    if (image.isNull()) {
        reply.post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    // The worker captures the image, never data, which may be gone by then; QImage shares its
    // pixels, so the capture is cheap.
    QThreadPool::globalInstance()->start([image, reply, done = std::move(done)]() mutable {
        QByteArray bytes = encodeAsPng(image);
        reply.post([done = std::move(done), bytes = std::move(bytes)] {
            done(bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes));
        });
    });
}
