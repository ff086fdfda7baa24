/*
 * Runs a file dialog to a single answer and picks the folder such dialogs start in; both dialog
 * signals share one stored callback, and the first to arrive uses it up.
 */
#include "platform/file_dialog_answer.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <memory>

QString picturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QDir(pictures).exists() ? pictures : QDir::homePath();
}

void openForOneAnswer(QFileDialog* dialog, QObject* context,
                      std::function<void(std::optional<QString> path)> done) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    const QPointer<QObject> guard(context);
    const auto deliver = [answer, guard](std::optional<QString> path) {
        if (*answer && guard) {
            // The callback is taken out and the shared slot cleared before the call, so the
            // finished signal that follows a selection finds nothing left to call.
            const auto call = std::move(*answer);
            *answer = nullptr;
            call(std::move(path));
        }
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, context,
                     [deliver](const QString& path) { deliver(path); });
    QObject::connect(dialog, &QFileDialog::finished, context, [deliver](int) {
        deliver(std::nullopt);  // cancelled: the selection, if any, came first
    });
    dialog->open();
}
