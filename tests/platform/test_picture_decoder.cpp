// Pictures decoded off the UI thread: within the bound asked for (smoothly
// scaled down, proportions kept, never up), nothing for bytes that are no
// picture, fail to decode or claim more pixels than allowed, and no answer
// for a context that is gone. Only PNG, JPEG and GIF are read, told by the
// bytes' signature: every other format Qt could read here is never handed to
// a reader.
#include <QBuffer>
#include <QImageReader>
#include <QObject>
#include <QTest>
#include <optional>

#include "platform/picture_decoder.h"
#include "support/chat_core_fixture.h"
#include "support/test_pictures.h"

namespace {

// Left half red, right half blue: shows proportions and content survive.
QImage halvesPicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = size.width() / 2; x < size.width(); ++x) {
            picture.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    return picture;
}

QByteArray encoded(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

quint32 crc32(QByteArrayView bytes) {
    quint32 crc = 0xFFFFFFFFU;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFFU);
    }
}

// A small, well-formed PNG whose header claims width x height: the header
// chunk (after the 8-byte signature: length, "IHDR", width, height, ...)
// is rewritten with a correct checksum, so only the pixel data is short.
QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray png = encoded(halvesPicture({4, 4}), "PNG");
    constexpr qsizetype kType = 12;        // "IHDR"
    constexpr qsizetype kHeaderData = 13;  // width, height and five one-byte fields
    putBigEndian(png, kType + 4, width);
    putBigEndian(png, kType + 8, height);
    putBigEndian(png, kType + 4 + kHeaderData,
                 crc32(QByteArrayView(png).sliced(kType, 4 + kHeaderData)));
    return png;
}

// A real picture of more pixels than may be decoded, in a small file.
QByteArray hugeGreyPng() {
    QImage grey(7000, 6000, QImage::Format_Grayscale8);  // 42 million pixels
    grey.fill(0);
    return encoded(grey, "PNG");
}

// One-pixel black and white stripes: scaled down smoothly they blend to
// grey, picked pixel by pixel they stay black or white.
QImage stripes(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    for (int x = 0; x < size.width(); ++x) {
        const QRgb colour = x % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        for (int y = 0; y < size.height(); ++y) {
            picture.setPixel(x, y, colour);
        }
    }
    return picture;
}

bool reddish(QRgb pixel) {
    return qRed(pixel) > 200 && qBlue(pixel) < 60;
}
bool bluish(QRgb pixel) {
    return qBlue(pixel) > 200 && qRed(pixel) < 60;
}

// What Qt itself, left to detect the format from the content, would read
// the bytes as ("svg", "bmp", ...): empty when it reads nothing.
QByteArray formatQtWouldDetect(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

struct Answer {
    QImage image;
    PictureHeader header;
    std::optional<PictureHeader> headerFirst;
};

// Decodes through the seam and waits for both of its answers.
std::optional<Answer> decodeAndWait(const QByteArray& bytes, QSize bound = {}) {
    QObject context;
    std::optional<Answer> answer;
    std::optional<PictureHeader> headerFirst;
    decodePictureAsync(
        bytes, bound, &context, [&headerFirst](PictureHeader header) { headerFirst = header; },
        [&](QImage image, PictureHeader header) {
            answer = Answer{image, header, headerFirst};
        });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); })) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace

class TestPictureDecoder : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Without Qt's own allocation limit, which would refuse some of these
        // pictures too: the decoder's check must hold by itself.
        QImageReader::setAllocationLimit(0);
    }

    void decodesWithinBound_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<QSize>("expected");  // invalid: no picture

        const QByteArray widePng = encoded(halvesPicture({400, 200}), "PNG");
        QTest::newRow("PNG scaled down") << widePng << QSize(100, 100) << QSize(100, 50);
        QTest::newRow("PNG in a tall bound")
            << encoded(halvesPicture({1000, 300}), "PNG") << QSize(200, 800) << QSize(200, 60);
        QTest::newRow("JPEG scaled down")
            << encoded(halvesPicture({300, 600}), "JPEG") << QSize(100, 100) << QSize(50, 100);
        QTest::newRow("JPEG in a wide bound")
            << encoded(halvesPicture({640, 480}), "JPEG") << QSize(1000, 240) << QSize(320, 240);
        QTest::newRow("small picture not scaled up")
            << encoded(halvesPicture({40, 20}), "PNG") << QSize(100, 100) << QSize(40, 20);
        QTest::newRow("exactly the bound") << widePng << QSize(400, 200) << QSize(400, 200);
        QTest::newRow("no bound: natural size") << widePng << QSize() << QSize(400, 200);
        QTest::newRow("empty bound: natural size") << widePng << QSize(0, 0) << QSize(400, 200);

        QTest::newRow("garbage") << QByteArray("not a picture at all, just words") << QSize()
                                 << QSize();
        QTest::newRow("empty bytes") << QByteArray() << QSize(100, 100) << QSize();
        QTest::newRow("PNG cut off after its header") << widePng.left(60) << QSize() << QSize();
        QTest::newRow("header claims 100000 x 100000")
            << pngClaiming(100'000, 100'000) << QSize(100, 100) << QSize();
        QTest::newRow("more pixels than allowed") << hugeGreyPng() << QSize(100, 100) << QSize();
    }
    void decodesWithinBound() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, bound);
        QFETCH(QSize, expected);

        QObject context;
        std::optional<QImage> answer;
        decodePictureAsync(bytes, bound, &context, [&answer](QImage image) { answer = image; });
        QVERIFY(!answer);  // never inside the call
        QTRY_VERIFY(answer.has_value());

        if (!expected.isValid()) {
            QVERIFY(answer->isNull());
            return;
        }
        QCOMPARE(answer->size(), expected);
        // Still red on the left and blue on the right: scaled, not cropped.
        const int middle = expected.height() / 2;
        QVERIFY(reddish(answer->pixel(expected.width() / 4, middle)));
        QVERIFY(bluish(answer->pixel(expected.width() * 3 / 4, middle)));
    }

    void scalesSmoothly_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("PNG") << encoded(stripes({400, 400}), "PNG");
        QTest::newRow("JPEG") << encoded(stripes({400, 400}), "JPEG");
    }
    void scalesSmoothly() {
        QFETCH(QByteArray, bytes);
        QObject context;
        std::optional<QImage> answer;
        decodePictureAsync(bytes, QSize(101, 101), &context,
                           [&answer](QImage image) { answer = image; });
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->size(), QSize(101, 101));
        for (const int x : {10, 25, 50, 75, 90}) {
            const int grey = qGray(answer->pixel(x, 50));
            QVERIFY2(grey > 60 && grey < 195, qPrintable(QString::number(grey)));
        }
    }

    // The format is told by the first bytes alone, whatever follows.
    void formatFromTheSignature_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<PictureFormat>("format");
        QTest::newRow("PNG") << encoded(halvesPicture({4, 4}), "PNG") << PictureFormat::Png;
        QTest::newRow("JPEG") << encoded(halvesPicture({4, 4}), "JPEG") << PictureFormat::Jpeg;
        QTest::newRow("GIF89a") << encodedGif({4, 4}, Qt::red) << PictureFormat::Gif;
        QTest::newRow("GIF87a") << QByteArray("GIF87a rest") << PictureFormat::Gif;
        QTest::newRow("PNG signature, then SVG")
            << QByteArray("\x89PNG\r\n\x1a\n<svg/>", 14) << PictureFormat::Png;
        QTest::newRow("SVG") << svgPicture({4, 4}, Qt::red) << PictureFormat::Unknown;
        QTest::newRow("BMP") << encoded(halvesPicture({4, 4}), "BMP") << PictureFormat::Unknown;
        QTest::newRow("WebP") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << PictureFormat::Unknown;
        QTest::newRow("PNG signature cut short")
            << QByteArray("\x89PNG\r\n\x1a", 7) << PictureFormat::Unknown;
        QTest::newRow("JPEG's first two bytes only")
            << QByteArray("\xFF\xD8", 2) << PictureFormat::Unknown;
        QTest::newRow("GIF without version") << QByteArray("GIF") << PictureFormat::Unknown;
        QTest::newRow("empty") << QByteArray() << PictureFormat::Unknown;
    }
    void formatFromTheSignature() {
        QFETCH(QByteArray, bytes);
        QFETCH(PictureFormat, format);
        QCOMPARE(pictureFormatOf(bytes), format);
    }

    // PNG, JPEG and GIF (its first frame) are decoded, their header told
    // first; what Qt reads here in any other format is refused without ever
    // making a reader for it.
    void onlyPictureFormatsAreRead_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("qtDetects");  // proves Qt would read it here
        QTest::addColumn<bool>("shown");
        const QImage picture = halvesPicture({40, 20});
        QTest::newRow("PNG") << encoded(picture, "PNG") << QByteArray("png") << true;
        QTest::newRow("JPEG") << encoded(picture, "JPEG") << QByteArray("jpeg") << true;
        QTest::newRow("GIF") << encodedGif({40, 20}, Qt::red) << QByteArray("gif") << true;
        QTest::newRow("SVG") << svgPicture({40, 20}, Qt::red) << QByteArray("svg") << false;
        QTest::newRow("SVG with an XML declaration")
            << QByteArray(R"(<?xml version="1.0"?>)") + svgPicture({40, 20}, Qt::red)
            << QByteArray("svg") << false;
        QTest::newRow("BMP") << encoded(picture, "BMP") << QByteArray("bmp") << false;
        QTest::newRow("PPM") << encoded(picture, "PPM") << QByteArray("ppm") << false;
        QTest::newRow("XPM") << encoded(picture, "XPM") << QByteArray("xpm") << false;
        QTest::newRow("ICO") << encoded(picture, "ICO") << QByteArray("ico") << false;
    }
    void onlyPictureFormatsAreRead() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, qtDetects);
        QFETCH(bool, shown);
        QCOMPARE(formatQtWouldDetect(bytes), qtDetects);

        const PictureReadCounts before = pictureReadCounts();
        const std::optional<Answer> answer = decodeAndWait(bytes);
        QVERIFY(answer);
        const PictureReadCounts after = pictureReadCounts();
        QCOMPARE(after.onUiThread, 0);
        QVERIFY(answer->headerFirst);
        QCOMPARE(*answer->headerFirst, answer->header);
        if (shown) {
            QCOMPARE(answer->header.size, QSize(40, 20));
            QCOMPARE(answer->image.size(), QSize(40, 20));
            QVERIFY(reddish(answer->image.pixel(5, 10)));
            QCOMPARE(after.headers - before.headers, 1);
            QCOMPARE(after.decodes - before.decodes, 1);
        } else {
            QVERIFY(answer->image.isNull());
            QCOMPARE(answer->header.format, PictureFormat::Unknown);
            QVERIFY(!answer->header.decodable());
            QCOMPARE(after.headers, before.headers);
            QCOMPARE(after.decodes, before.decodes);
        }
    }

    // A signature decides the reader: bytes of another format behind it fail
    // in the reader of the signature's format instead of finding their own.
    void signatureBindsTheReader_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray svg = svgPicture({40, 20}, Qt::red);
        const QByteArray bmp = encoded(halvesPicture({40, 20}), "BMP");
        QTest::newRow("PNG signature, SVG body") << QByteArray("\x89PNG\r\n\x1a\n", 8) + svg;
        QTest::newRow("JPEG signature, SVG body") << QByteArray("\xFF\xD8\xFF", 3) + svg;
        QTest::newRow("GIF signature, BMP body") << QByteArray("GIF89a") + bmp;
    }
    void signatureBindsTheReader() {
        QFETCH(QByteArray, bytes);
        const std::optional<Answer> answer = decodeAndWait(bytes);
        QVERIFY(answer);
        QVERIFY(answer->image.isNull());
        QVERIFY(!answer->header.decodable());
        QCOMPARE(pictureReadCounts().onUiThread, 0);
    }

    void headerAloneIsReadOnAWorker() {
        QObject context;
        std::optional<PictureHeader> header;
        const PictureReadCounts before = pictureReadCounts();
        readPictureHeaderAsync(encoded(halvesPicture({300, 200}), "JPEG"), &context,
                               [&header](PictureHeader read) { header = read; });
        QVERIFY(!header);  // never inside the call
        QTRY_VERIFY(header.has_value());
        QCOMPARE(header->format, PictureFormat::Jpeg);
        QCOMPARE(header->size, QSize(300, 200));
        QVERIFY(header->decodable());
        const PictureReadCounts after = pictureReadCounts();
        QCOMPARE(after.headers - before.headers, 1);
        QCOMPARE(after.decodes, before.decodes);
        QCOMPARE(after.onUiThread, 0);
    }

    void contextGoneBeforeTheAnswer() {
        bool answered = false;
        {
            QObject context;
            decodePictureAsync(encoded(halvesPicture({800, 600}), "PNG"), QSize(100, 100), &context,
                               [&answered](const QImage&) { answered = true; });
        }
        finishBackgroundWork();
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(TestPictureDecoder)
#include "test_picture_decoder.moc"
