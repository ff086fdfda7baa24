/*
 * Passes clipboard operations on to Qt's application-wide clipboard and keeps no state of its own.
 * Text and paths come back directly, while a picture is handed to readPictureData together with
 * the caller's context and callback.
 */
#include "platform/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "platform/mime_picture.h"

QString SystemClipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

void SystemClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void SystemClipboard::readImage(QObject* context,
                                std::function<void(std::optional<QByteArray>)> done) {
    readPictureData(QGuiApplication::clipboard()->mimeData(), context, std::move(done));
}

QStringList SystemClipboard::filePaths() const {
    QStringList paths;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        // Web addresses are skipped, so the list can be empty although the clipboard holds URLs.
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}
