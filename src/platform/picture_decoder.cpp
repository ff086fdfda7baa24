#include "platform/picture_decoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "platform/reply_on_ui_loop.h"

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr char kJpegSignature[] = "\xFF\xD8\xFF";
constexpr char kGif87Signature[] = "GIF87a";
constexpr char kGif89Signature[] = "GIF89a";

std::atomic<int> headerReads{0};
std::atomic<int> decodeReads{0};
std::atomic<int> uiThreadReads{0};

bool onUiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

QByteArray readerFormat(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png:
            return QByteArrayLiteral("png");
        case PictureFormat::Jpeg:
            return QByteArrayLiteral("jpeg");
        case PictureFormat::Gif:
            return QByteArrayLiteral("gif");
        case PictureFormat::Unknown:
            break;
    }
    return {};
}

// The one place an image reader is made for outside bytes: bound to the
// format the signature named, with every kind of detection off, so the
// bytes cannot pick another decoder.
class BoundReader {
  public:
    enum class Purpose { Header, Decode };

    BoundReader(const QByteArray& bytes, PictureFormat format, Purpose purpose)
        : _reader(&_buffer, readerFormat(format)) {
        (purpose == Purpose::Header ? headerReads : decodeReads).fetch_add(1);
        if (onUiThread()) {
            uiThreadReads.fetch_add(1);
            Q_ASSERT_X(false, "BoundReader", "a picture from outside is read on the UI thread");
        }
        _buffer.setData(bytes);
        _buffer.open(QIODevice::ReadOnly);
        _reader.setAutoDetectImageFormat(false);
        _reader.setDecideFormatFromContent(false);
    }
    QImageReader& reader() { return _reader; }

  private:
    QBuffer _buffer;
    QImageReader _reader;
};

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

PictureHeader readHeader(const QByteArray& bytes) {
    PictureHeader header;
    header.format = pictureFormatOf(bytes);
    if (header.format == PictureFormat::Unknown) {
        return header;  // never handed to any reader
    }
    BoundReader bound(bytes, header.format, BoundReader::Purpose::Header);
    header.size = bound.reader().size();
    return header;
}

// The header's claim is checked before any pixel is allocated; a format that
// does not tell its size up front cannot be checked and is refused. Qt's own
// allocation limit stays as a second guard for decoders that need more than
// the claimed image.
QImage decodeBounded(const QByteArray& bytes, const PictureHeader& header, QSize bound) {
    if (!header.decodable()) {
        return {};
    }
    BoundReader bounded(bytes, header.format, BoundReader::Purpose::Decode);
    QImageReader& reader = bounded.reader();
    const QSize target = boundedSize(header.size, bound);
    if (target != header.size) {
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

PictureFormat pictureFormatOf(QByteArrayView bytes) {
    if (bytes.startsWith(QByteArrayView(kPngSignature, sizeof kPngSignature - 1))) {
        return PictureFormat::Png;
    }
    if (bytes.startsWith(QByteArrayView(kJpegSignature, sizeof kJpegSignature - 1))) {
        return PictureFormat::Jpeg;
    }
    if (bytes.startsWith(QByteArrayView(kGif87Signature)) ||
        bytes.startsWith(QByteArrayView(kGif89Signature))) {
        return PictureFormat::Gif;
    }
    return PictureFormat::Unknown;
}

void readPictureHeaderAsync(const QByteArray& bytes, QObject* context,
                            std::function<void(PictureHeader)> done) {
    const ReplyOnUiLoop reply(context);
    QThreadPool::globalInstance()->start([bytes, reply, done = std::move(done)]() mutable {
        reply.post([done = std::move(done), header = readHeader(bytes)] { done(header); });
    });
}

void decodePictureAsync(const QByteArray& bytes, QSize bound, QObject* context,
                        std::function<void(PictureHeader)> headerRead,
                        std::function<void(QImage, PictureHeader)> decoded) {
    const ReplyOnUiLoop reply(context);
    QThreadPool::globalInstance()->start([bytes, bound, reply, headerRead = std::move(headerRead),
                                          decoded = std::move(decoded)]() mutable {
        const PictureHeader header = readHeader(bytes);
        if (headerRead) {
            reply.post([headerRead = std::move(headerRead), header] { headerRead(header); });
        }
        reply.post([decoded = std::move(decoded), header,
                    image = decodeBounded(bytes, header, bound)]() mutable {
            decoded(std::move(image), header);
        });
    });
}

void decodePictureAsync(const QByteArray& bytes, QSize bound, QObject* context,
                        std::function<void(QImage)> done) {
    decodePictureAsync(
        bytes, bound, context, {},
        [done = std::move(done)](QImage image, const PictureHeader&) { done(std::move(image)); });
}

PictureReadCounts pictureReadCounts() {
    return {headerReads.load(), decodeReads.load(), uiThreadReads.load()};
}
