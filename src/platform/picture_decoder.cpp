#include "platform/picture_decoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QThreadPool>

#include "platform/reply_on_ui_loop.h"

namespace {

bool fitsWithin(QSize size, QSize bound) {
    return size.width() <= bound.width() && size.height() <= bound.height();
}

// The size a picture of natural size is shown at within bound.
QSize boundedSize(QSize natural, QSize bound) {
    if (!bound.isValid() || bound.isEmpty() || fitsWithin(natural, bound)) {
        return natural;
    }
    // A very long, thin picture keeps at least one pixel across.
    return natural.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage decodeBounded(const QByteArray& bytes, QSize bound) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's claim is checked before any pixel is allocated; a format
    // that does not tell its size up front cannot be checked and is refused.
    // Qt's own allocation limit stays as a second guard for decoders that
    // need more than the claimed image.
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty() ||
        qint64(natural.width()) * natural.height() > kMaxPicturePixels) {
        return {};
    }
    const QSize target = boundedSize(natural, bound);
    if (target != natural) {
        // JPEG then decodes at a reduced scale and never holds the full
        // image; the reader scales smoothly for formats that cannot.
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Whatever a decoder did with the requested size, the answer fits.
    if (image.size() != target) {
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace

QSize pictureHeaderSize(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

void decodePictureAsync(const QByteArray& bytes, QSize bound, QObject* context,
                        std::function<void(QImage)> done) {
    const ReplyOnUiLoop reply(context);
    QThreadPool::globalInstance()->start([bytes, bound, reply, done = std::move(done)]() mutable {
        reply.post([done = std::move(done), image = decodeBounded(bytes, bound)]() mutable {
            done(std::move(image));
        });
    });
}
