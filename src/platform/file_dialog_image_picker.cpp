/*
 * Sets up a dialog for choosing one picture, then leaves its showing, answer and deletion to
 * openForOneAnswer.
 */
#include "platform/file_dialog_image_picker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include "platform/file_dialog_answer.h"

void FileDialogImagePicker::pickImage(QObject* context,
                                      std::function<void(std::optional<QString> path)> done) {
    // Owned by the window it covers.
    auto* dialog = new QFileDialog(QApplication::activeWindow(), QObject::tr("Choose a picture"),
                                   picturesFolder(), QObject::tr("Pictures (*.png *.jpg *.jpeg)"));
    // Only a file that already exists can be accepted, so done is not handed a newly typed name.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    openForOneAnswer(dialog, context, std::move(done));
}
