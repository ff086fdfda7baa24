/*
 * Sets up a save dialog with the suggested name filled in, then leaves its showing, answer and
 * deletion to openForOneAnswer.
 */
#include "platform/file_dialog_save_path_picker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include "platform/file_dialog_answer.h"

void FileDialogSavePathPicker::pickSavePath(QObject* context, const QString& suggestedName,
                                            std::function<void(std::optional<QString> path)> done) {
    // Owned by the window it covers.
    auto* dialog = new QFileDialog(QApplication::activeWindow(), QObject::tr("Save picture as"),
                                   QDir(picturesFolder()).filePath(suggestedName));
    // The target usually does not exist yet; ExistingFile would refuse a new name.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    openForOneAnswer(dialog, context, std::move(done));
}
