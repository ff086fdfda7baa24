// The window system's clipboard as the composer reads it (the offscreen
// platform keeps a clipboard of its own): plain text, a picture as bytes
// (copied bytes kept as they are, pixels encoded as PNG) and local files.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "platform/system_clipboard.h"

namespace {

// What readImage answers, once it has.
std::optional<QByteArray> readImage(SystemClipboard& clipboard) {
    QObject context;
    // The outer optional tells whether the callback has run, the inner one is its answer: a
    // callback with nullopt (no picture) still ends the wait.
    std::optional<std::optional<QByteArray>> answer;
    clipboard.readImage(&context, [&answer](std::optional<QByteArray> bytes) { answer = bytes; });
    // Runs the event loop while waiting, so an answer posted for later can arrive. A timeout
    // returns marker bytes, since nullopt would pass for "no picture" in plainText.
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); })) {
        return QByteArray("no answer");
    }
    return *answer;
}

// Takes a heap-allocated object, which the caller must neither delete nor use afterwards.
void copy(QMimeData* data) {
    QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it
}

}  // namespace

// The tests share one clipboard; each replaces its whole content before reading, so their order
// does not matter.
class TestSystemClipboard : public QObject {
    Q_OBJECT
  private slots:
    void plainText() {
        SystemClipboard clipboard;
        QGuiApplication::clipboard()->setText(QStringLiteral("copied words"));
        QCOMPARE(clipboard.text(), "copied words");
        QCOMPARE(readImage(clipboard), std::nullopt);
        QCOMPARE(clipboard.filePaths(), QStringList{});
    }

    void pixelsBecomePng() {
        SystemClipboard clipboard;
        QImage pixels(30, 20, QImage::Format_RGB32);
        pixels.fill(Qt::green);
        QGuiApplication::clipboard()->setImage(pixels);
        const std::optional<QByteArray> bytes = readImage(clipboard);
        QVERIFY(bytes.has_value());
        QBuffer buffer;
        buffer.setData(*bytes);
        // QImageReader opens the closed buffer itself and finds the format from the bytes, as no
        // format is named.
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.read().size(), QSize(30, 20));
        QCOMPARE(clipboard.text(), QString());
    }

    void copiedPictureBytesAreKept() {
        SystemClipboard clipboard;
        auto* data = new QMimeData;
        // No decoder could turn these bytes into a picture, so equality holds only if they pass
        // through without re-encoding. The space after \xff also ends the hex escape.
        const QByteArray jpeg("\xff\xd8\xff not really a jpeg");
        data->setData(QStringLiteral("image/jpeg"), jpeg);
        copy(data);
        QCOMPARE(readImage(clipboard), std::optional<QByteArray>(jpeg));
    }

    void onlyLocalFiles() {
        SystemClipboard clipboard;
        auto* data = new QMimeData;
        // The web address sits between two local files: it must drop out while the others keep
        // their order, the space in "c d.jpg" unescaped.
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")),
                       QUrl(QStringLiteral("https://example.org/b.png")),
                       QUrl::fromLocalFile(QStringLiteral("/tmp/c d.jpg"))});
        copy(data);
        QCOMPARE(clipboard.filePaths(), (QStringList{"/tmp/a.png", "/tmp/c d.jpg"}));
    }
};

// QGuiApplication::clipboard() needs a GUI application object, which the guiless main would not
// create.
QTEST_MAIN(TestSystemClipboard)
#include "test_system_clipboard.moc"
