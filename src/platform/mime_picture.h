#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>

class QMimeData;

// A picture carried by mime data (the clipboard's, a drop's): PNG or JPEG
// bytes as the other application offered them, else its pixels, which are
// encoded as PNG on a worker. Nothing when it carries no picture.

// Whether data carries a picture, without reading or encoding it.
bool carriesPictureData(const QMimeData* data);

// The picture's encoded bytes, handed to done later on the UI event loop
// (never inside this call), nothing when there is none; done is not called
// once context is gone. data is read here, on the UI thread, where Qt
// allows it.
void readPictureData(const QMimeData* data, QObject* context,
                     std::function<void(std::optional<QByteArray>)> done);
