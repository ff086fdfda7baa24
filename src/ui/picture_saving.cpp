/*
 * Names the picture after its format, has the save-path seam ask for a place and hands the bytes
 * to the asynchronous writer, where a failure ends as a logged warning.
 */
#include "ui/picture_saving.h"

#include <QDebug>

#include "data/seams.h"
#include "platform/file_writer.h"
#include "platform/picture_decoder.h"

QString suggestedPictureName(const QByteArray& bytes) {
    switch (pictureFormatOf(bytes)) {
        case PictureFormat::Png:
            return QStringLiteral("picture.png");
        case PictureFormat::Jpeg:
            return QStringLiteral("picture.jpg");
        case PictureFormat::Gif:
            return QStringLiteral("picture.gif");
        case PictureFormat::Unknown:
            break;
    }
    return QStringLiteral("picture");
}

void savePictureAs(QObject* context, const QByteArray& bytes) {
    seams().savePathPicker->pickSavePath(
        context, suggestedPictureName(bytes), [context, bytes](std::optional<QString> path) {
            if (!path || path->isEmpty()) {
                return;  // cancelled
            }
            // The path is copied into this callback because the outer one's optional may be gone
            // when the worker reports back.
            writeFileAsync(*path, bytes, context, [path = *path](bool written) {
                if (!written) {
                    qWarning().noquote() << "Picture not saved:" << path;
                }
            });
        });
}
