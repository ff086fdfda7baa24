// Pictures decoded off the UI thread: within the bound asked for (smoothly
// scaled down, proportions kept, never up), nothing for bytes that are no
// picture, fail to decode or claim more pixels than allowed, and no answer
// for a context that is gone.
#include <QBuffer>
#include <QImageReader>
#include <QObject>
#include <QTest>
#include <optional>

#include "platform/picture_decoder.h"
#include "support/chat_core_fixture.h"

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
