/*
 * Reads text, pictures and file paths from the clipboard through Qt. readImage tries the
 * ready-made picture formats first, then decoded pixels, and gives each outcome through
 * ReplyOnUiLoop, so done never runs inside the call. The other two methods answer directly.
 */
#include "platform/system_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QThreadPool>
#include <QUrl>

#include "platform/reply_on_ui_loop.h"

namespace {

// Formats that are already a picture file: taken as they are, so a copied
// photo keeps its bytes instead of growing into a PNG of its pixels.
const char* const kEncodedFormats[] = {"image/png", "image/jpeg"};

// Gives empty bytes when the image cannot be written, which readImage turns into nullopt.
QByteArray encodeAsPng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return {};
    }
    return bytes;
}

}  // namespace

QString SystemClipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

void SystemClipboard::readImage(QObject* context,
                                std::function<void(std::optional<QByteArray>)> done) {
    const ReplyOnUiLoop reply(context);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data != nullptr) {
        for (const char* format : kEncodedFormats) {
            const QString name = QString::fromLatin1(format);
            if (data->hasFormat(name)) {
                QByteArray bytes = data->data(name);
                // A format can be offered and still yield no bytes; the search then goes on. done
                // is moved only just before returning, so the later paths still have it.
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
    // The clipboard has been read by now. The worker gets its own QImage handle, which shares the
    // pixels instead of copying them.
    QThreadPool::globalInstance()->start([image, reply, done = std::move(done)]() mutable {
        QByteArray bytes = encodeAsPng(image);
        reply.post([done = std::move(done), bytes = std::move(bytes)] {
            done(bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes));
        });
    });
}

QStringList SystemClipboard::filePaths() const {
    QStringList paths;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    // Web addresses are skipped, so a clipboard holding only links gives an empty list.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}
