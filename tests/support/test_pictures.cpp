/*
 * Fills an image with one colour and encodes it into memory through a buffer, without touching the
 * disk.
 */
#include "support/test_pictures.h"

#include <QBuffer>
#include <QImage>

QByteArray encodedPicture(QSize size, const QColor& colour, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
