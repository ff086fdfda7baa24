#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QObject>
#include <QSize>
#include <functional>

// Every picture from outside the program (a peer's, a web address's, the
// clipboard's, a file's) is read here and nowhere else, always on a worker
// thread. Only the raster formats a chat picture is are read: PNG, JPEG and
// GIF (its first frame). The format is decided by the bytes' own signature
// and the reader is bound to it, so no content sniffing and no plugin chosen
// by the data: SVG, BMP, WebP and every other format are never parsed.

enum class PictureFormat { Unknown, Png, Jpeg, Gif };

// The format the first bytes name; Unknown for anything but PNG, JPEG and
// GIF. Looks at a few bytes only, so it is cheap on any thread.
PictureFormat pictureFormatOf(QByteArrayView bytes);

// The most pixels a picture may claim and still be decoded: a small file can
// claim a huge image, and decoding it would take all memory.
inline constexpr qint64 kMaxPicturePixels = 40'000'000;

// What a picture's header says, read without decoding any pixels.
struct PictureHeader {
    PictureFormat format = PictureFormat::Unknown;
    QSize size;  // invalid when the format is Unknown or the header unreadable

    // A format that is read, a size it tells up front, and at most
    // kMaxPicturePixels of it.
    bool decodable() const {
        return format != PictureFormat::Unknown && !size.isEmpty() &&
               qint64(size.width()) * size.height() <= kMaxPicturePixels;
    }
    bool operator==(const PictureHeader&) const = default;
};

// Reads the header on a worker thread and hands it to done on the UI event
// loop; done is not called if context is destroyed first.
void readPictureHeaderAsync(const QByteArray& bytes, QObject* context,
                            std::function<void(PictureHeader)> done);

// Decodes a picture on a worker thread, scaled down smoothly (proportions
// kept, never scaled up) to fit within bound; an invalid or empty bound
// keeps the natural size. headerRead (may be empty) gets the header as soon
// as it is read, before decoding starts; decoded gets the picture and the
// header after it, a null image when the header is not decodable() or the
// pixels fail to decode. Both come on the UI event loop, in that order, and
// not at all once context is destroyed.
void decodePictureAsync(const QByteArray& bytes, QSize bound, QObject* context,
                        std::function<void(PictureHeader)> headerRead,
                        std::function<void(QImage, PictureHeader)> decoded);
// The same when only the picture is wanted.
void decodePictureAsync(const QByteArray& bytes, QSize bound, QObject* context,
                        std::function<void(QImage)> done);

// How many image readers were made for outside bytes since the program
// started: to read a header, to decode, and of either how many on the UI
// thread. That last one is a fault of the program and stays 0 (a debug build
// stops at it); tests and benchmarks check it.
struct PictureReadCounts {
    int headers = 0;
    int decodes = 0;
    int onUiThread = 0;
};
PictureReadCounts pictureReadCounts();
