#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <functional>

// The natural size a picture's header claims, read without decoding any
// pixels; invalid when the bytes are not a picture Qt reads.
QSize pictureHeaderSize(const QByteArray& bytes);

// The most pixels a picture may claim and still be decoded: a small file can
// claim a huge image, and decoding it would take all memory.
inline constexpr qint64 kMaxPicturePixels = 40'000'000;

// Decodes a picture on a worker thread and hands it to done on the UI event
// loop, scaled down smoothly (proportions kept, never scaled up) to fit
// within bound; an invalid or empty bound keeps the natural size. Bytes that
// are no picture, that claim more than kMaxPicturePixels, or that fail to
// decode give a null image. done is not called if context is destroyed first.
void decodePictureAsync(const QByteArray& bytes, QSize bound, QObject* context,
                        std::function<void(QImage)> done);
