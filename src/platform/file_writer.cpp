/*
 * Writes a file on a global pool thread and posts the result back through ReplyOnUiLoop.
 */
#include "platform/file_writer.h"

#include <QSaveFile>
#include <QThreadPool>

#include "platform/reply_on_ui_loop.h"

namespace {

bool writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // A short write counts as a failure too, and cancelling discards the temporary file.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // Only here does the temporary file take the place of path; a failure returns false.
    return file.commit();
}

}  // namespace

void writeFileAsync(const QString& path, QByteArray bytes, QObject* context,
                    std::function<void(bool written)> done) {
    const ReplyOnUiLoop reply(context);
    QThreadPool::globalInstance()->start(
        [path, bytes = std::move(bytes), reply, done = std::move(done)]() mutable {
            const bool written = writeWholeFile(path, bytes);
            reply.post([done = std::move(done), written] { done(written); });
        });
}
