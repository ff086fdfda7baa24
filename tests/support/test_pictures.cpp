#include "support/test_pictures.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

QByteArray encodedPicture(QSize size, const QColor& colour, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

namespace {

void putLittleEndian16(QByteArray& bytes, int value) {
    bytes.append(char(value & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
}

// Packs LZW codes of a fixed 9 bits, least significant bit first, as GIF
// reads them.
class CodeWriter {
  public:
    void put(int code) {
        _bits |= quint32(code) << _count;
        _count += 9;
        while (_count >= 8) {
            _data.append(char(_bits & 0xFF));
            _bits >>= 8;
            _count -= 8;
        }
    }
    QByteArray finish() {
        if (_count > 0) {
            _data.append(char(_bits & 0xFF));
        }
        return _data;
    }

  private:
    QByteArray _data;
    quint32 _bits = 0;
    int _count = 0;
};

}  // namespace

QByteArray encodedGif(QSize size, const QColor& colour, int stripeEvery) {
    QByteArray gif("GIF89a");
    putLittleEndian16(gif, size.width());
    putLittleEndian16(gif, size.height());
    gif.append(char(0xF7));  // a global palette of 256 colours, 8 bits each
    gif.append('\0');        // background colour
    gif.append('\0');        // pixel aspect ratio
    for (int entry = 0; entry < 256; ++entry) {
        const QColor shown = entry == 0 ? colour : QColor(Qt::black);
        gif.append(char(shown.red()));
        gif.append(char(shown.green()));
        gif.append(char(shown.blue()));
    }
    gif.append(',');  // the image
    putLittleEndian16(gif, 0);
    putLittleEndian16(gif, 0);
    putLittleEndian16(gif, size.width());
    putLittleEndian16(gif, size.height());
    gif.append('\0');     // no palette of its own, not interlaced
    gif.append(char(8));  // codes start at 9 bits
    // Uncompressed: every pixel its own code, and a clear code often enough
    // that the codes never grow past 9 bits.
    constexpr int kClear = 256;
    constexpr int kEnd = 257;
    constexpr int kCodesPerClear = 250;
    CodeWriter codes;
    codes.put(kClear);
    int sinceClear = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (sinceClear == kCodesPerClear) {
                codes.put(kClear);
                sinceClear = 0;
            }
            const bool stripe = stripeEvery > 0 && x % stripeEvery == stripeEvery - 1;
            codes.put(stripe ? 1 : 0);
            ++sinceClear;
        }
    }
    codes.put(kEnd);
    const QByteArray data = codes.finish();
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append('\0');  // no more data blocks
    gif.append(';');   // the end of the file
    return gif;
}

QByteArray svgPicture(QSize size, const QColor& colour) {
    return QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%2">)"
                          R"(<rect width="%1" height="%2" fill="%3"/></svg>)")
        .arg(size.width())
        .arg(size.height())
        .arg(colour.name())
        .toUtf8();
}

QByteArray noisyPng(QSize size, quint32 seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = 0xFF000000u | random.generate();
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
