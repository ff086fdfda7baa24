/*
 * Runs the blocking read on a global pool thread, then posts the outcome through a ReplyOnUiLoop
 * made beforehand from the context.
 */
#include "platform/file_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include "platform/reply_on_ui_loop.h"

namespace {

FileRead readWholeFile(const QString& path, qint64 maxBytes) {
    // Starts as Unreadable, so the early returns that set no outcome report that.
    FileRead result;
    const QFileInfo info(path);
    if (!info.isFile()) {
        return result;
    }
    if (info.size() > maxBytes) {
        result.outcome = FileRead::Outcome::TooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return result;
    }
    // One byte more than allowed tells a file that grew since it was looked at.
    QByteArray bytes = file.read(maxBytes + 1);
    // An empty result alone could be an empty file, so the error state decides.
    if (file.error() != QFileDevice::NoError) {
        return result;
    }
    if (bytes.size() > maxBytes) {
        result.outcome = FileRead::Outcome::TooLarge;
        return result;
    }
    result.outcome = FileRead::Outcome::Read;
    result.bytes = std::move(bytes);
    return result;
}

}  // namespace

void readFileAsync(const QString& path, qint64 maxBytes, QObject* context,
                   std::function<void(FileRead)> done) {
    const ReplyOnUiLoop reply(context);
    QThreadPool::globalInstance()->start([path, maxBytes, reply, done = std::move(done)]() mutable {
        // The read runs while this capture is initialised, so on the worker; only done is left for
        // the UI loop.
        reply.post([done = std::move(done), read = readWholeFile(path, maxBytes)]() mutable {
            done(std::move(read));
        });
    });
}
