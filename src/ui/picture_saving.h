#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// "Save picture as…": asks where (the save-path seam, never waiting), then
// writes the picture's bytes exactly as they were received, on a worker.
// Nothing happens once context is gone.
void savePictureAs(QObject* context, const QByteArray& bytes);

// The file name the save dialog starts with: "picture" with the extension
// of the format the bytes' signature names.
QString suggestedPictureName(const QByteArray& bytes);
