#include "platform/file_dialog_save_path_picker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <memory>

namespace {

QString picturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QDir(pictures).exists() ? pictures : QDir::homePath();
}

}  // namespace

void FileDialogSavePathPicker::pickSavePath(QObject* context, const QString& suggestedName,
                                            std::function<void(std::optional<QString> path)> done) {
    // Owned by the window it covers and deleted when it closes.
    auto* dialog = new QFileDialog(QApplication::activeWindow(), QObject::tr("Save picture as"),
                                   QDir(picturesFolder()).filePath(suggestedName));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // One answer, whichever way the dialog ends; none once context is gone.
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    const QPointer<QObject> guard(context);
    const auto deliver = [answer, guard](std::optional<QString> path) {
        if (*answer && guard) {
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
