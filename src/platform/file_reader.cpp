#include "platform/file_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace {

std::optional<QByteArray> readWholeFile(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

void readFileAsync(const QString& path, QObject* context,
                   std::function<void(std::optional<QByteArray>)> done) {
    // The relay lives on the UI thread and outlives the worker's job, so the
    // worker never touches an object that may already be gone.
    auto* relay = new QObject;
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([path, relay, guard, done = std::move(done)]() mutable {
        std::optional<QByteArray> bytes = readWholeFile(path);
        QMetaObject::invokeMethod(
            relay,
            [relay, guard, done = std::move(done), bytes = std::move(bytes)]() mutable {
                relay->deleteLater();
                if (guard) {
                    done(std::move(bytes));
                }
            },
            Qt::QueuedConnection);
    });
}
