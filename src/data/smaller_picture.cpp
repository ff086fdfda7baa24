/*
 * Shrinks a picture until its JPEG, written out as record text, fits a given length. The picture
 * is decoded within a size limit, then encoded and scaled down in a loop on a thread pool worker,
 * and the result is posted back through ReplyOnUiLoop.
 */
#include "data/smaller_picture.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>

#include "data/value_text.h"
#include "platform/picture_decoder.h"
#include "platform/reply_on_ui_loop.h"

namespace {

// Larger than any picture that fits a megabyte of record text as a JPEG, so
// decoding never holds more than this.
constexpr int kLargestSide = 2048;
constexpr int kQuality = 82;
// Applies to each side, so every round keeps about 64% of the pixels.
constexpr double kStep = 0.8;
constexpr int kSmallestSide = 16;

QByteArray jpegOf(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kQuality);
    writer.setOptimizedWrite(true);
    if (!writer.write(picture)) {
        return {};
    }
    return bytes;
}

}  // namespace

std::optional<QByteArray> smallerJpeg(const QImage& picture, qsizetype maxRecordChars) {
    if (picture.isNull()) {
        return std::nullopt;
    }
    // JPEG has no transparency: what shows through becomes white.
    QImage opaque(picture.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        // The inner block ends the painter before the image is copied and encoded.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
    }
    QImage step = opaque;
    for (;;) {
        QByteArray jpeg = jpegOf(step);
        if (jpeg.isEmpty()) {
            return std::nullopt;
        }
        // The limit is on text, not bytes: a byte such as 255 takes five characters with its ", ".
        if (byteListTextLength(jpeg) <= maxRecordChars) {
            return jpeg;
        }
        const QSize next = (QSizeF(step.size()) * kStep).toSize();
        // Ends the loop for narrow pictures too: 2048 by 20 is tried, then 1638 by 16, and the
        // next height of 13 gives up. A picture that starts smaller is still tried once at full
        // size.
        if (next.width() < kSmallestSide || next.height() < kSmallestSide) {
            return std::nullopt;
        }
        // Scaled from the full picture each time, so the blur of repeated scaling does not add up.
        step = opaque.scaled(next, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
}

void makePictureSmallerAsync(const QByteArray& bytes, qsizetype maxRecordChars, QObject* context,
                             std::function<void(std::optional<QByteArray>)> done) {
    decodePictureAsync(bytes, QSize(kLargestSide, kLargestSide), context,
                       [context, maxRecordChars, done = std::move(done)](QImage picture) {
                           if (picture.isNull()) {
                               done(std::nullopt);
                               return;
                           }
                           QThreadPool::globalInstance()->start([reply = ReplyOnUiLoop(context),
                                                                 picture = std::move(picture),
                                                                 maxRecordChars, done] {
                               std::optional<QByteArray> jpeg =
                                   smallerJpeg(picture, maxRecordChars);
                               reply.post([done, jpeg = std::move(jpeg)] { done(jpeg); });
                           });
                       });
}
