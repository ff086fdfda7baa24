// Pictures and links in the message list, end to end from the store to the
// screen: sent pictures decoded off the UI thread and opened full-window,
// web pictures fetched once over HTTP, bad bytes and formats other than PNG,
// JPEG and GIF showing nothing (and never read), each picture's size read
// once per item revision and never on the UI thread, and link words that
// open only real web addresses.
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include <QVBoxLayout>
#include "support/test_pictures.h"

#include "data/chat_handler.h"
#include "data/seams.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "platform/network_web_image_loader.h"
#include "platform/picture_decoder.h"
#include "support/chat_core_fixture.h"
#include "support/chat_list_window.h"
#include "support/local_http_server.h"
#include "ui/chat_list.h"
#include "ui/display_chat_item.h"
#include "ui/image_view.h"

namespace {

// A PNG whose header claims 100000 x 100000 pixels: a few bytes that would
// decode to 40 GB.
QByteArray pictureBomb() {
    QByteArray bytes = encodedPicture(QSize(4, 4), Qt::red);
    const auto put32 = [&bytes](int at, quint32 value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
        }
    };
    put32(16, 100000);
    put32(20, 100000);
    // The header chunk's checksum over its type and data.
    put32(29, quint32(qChecksum(QByteArrayView(bytes.constData() + 12, 17), Qt::ChecksumItuV41)));
    return bytes;
}

void add(qint64 index, const QVariant& content, const QString& type,
         const QString& channel = QStringLiteral("Default")) {
    ChatHandler::_instance().addChatItem(
        std::make_unique<ChatItem>(index, "bob", channel, content, type));
}

// The same colour but for what JPEG's compression changed.
bool nearly(const QColor& shown, const QColor& expected) {
    return shown.isValid() && std::abs(shown.red() - expected.red()) <= 8 &&
           std::abs(shown.green() - expected.green()) <= 8 &&
           std::abs(shown.blue() - expected.blue()) <= 8;
}

// Image readers made since before, once the work under way has finished.
struct ReadsSince {
    PictureReadCounts before = pictureReadCounts();
    int headers() const { return pictureReadCounts().headers - before.headers; }
    int decodes() const { return pictureReadCounts().decodes - before.decodes; }
};

struct ListWindow : ChatListWindow {
    ListWindow() : ChatListWindow({1000, 700}) {}

    // The colour on screen at the middle of the item's picture.
    QColor pictureColour(qint64 index) {
        DisplayChat* row = list->rowWidget(index);
        const QRect rect = list->viewOf(index)->pictureRect();
        if (row == nullptr || rect.isEmpty()) {
            return {};
        }
        return row->grab().toImage().pixelColor(rect.center() + DisplayChat::contentOrigin());
    }

    // Opens the row's context menu at a point of the item; the actions it
    // offers, by text (the menu stays open).
    QMenu* contextMenu(qint64 index, QPoint inItem) {
        DisplayChat* row = list->rowWidget(index);
        const QPoint at = inItem + DisplayChat::contentOrigin();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        QCoreApplication::sendEvent(row, &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static QStringList texts(const QMenu& menu) {
        QStringList shown;
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator()) {
                shown.append(action->text());
            }
        }
        return shown;
    }
    static void choose(QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions()) {
            if (action->text() == text) {
                action->trigger();
            }
        }
        menu.close();
    }

    // Presses and releases the left button at a point of the item's row.
    void click(qint64 index, QPoint inItem) {
        DisplayChat* row = list->rowWidget(index);
        const QPoint at = inItem + DisplayChat::contentOrigin();
        QTest::mousePress(row, Qt::LeftButton, {}, at);
        QTest::mouseRelease(row, Qt::LeftButton, {}, at);
    }
};

}  // namespace

class TestChatListPictures : public QObject {
    Q_OBJECT
  private slots:
    void sentPictureIsShownBoundedAndOpensFullWindow() {
        ChatCoreFixture core;
        add(1, encodedPicture(QSize(3000, 3000), Qt::green), ChatItem::kImage);
        ListWindow shown;
        QTRY_COMPARE(shown.pictureColour(1).rgb(), QColor(Qt::green).rgb());
        const QRect rect = shown.list->viewOf(1)->pictureRect();
        QVERIFY(rect.height() <= 0.4 * shown.window.height());
        QCOMPARE(rect.width(), rect.height());  // proportions kept

        shown.click(1, rect.center());
        auto* view = shown.window.findChild<ImageView*>();
        QVERIFY(view != nullptr);
        QVERIFY(view->isVisible());
        QCOMPARE(view->title(), "Project Varnel Hux");
        QCOMPARE(view->geometry(), shown.window.rect());
    }

    void badPictureBytesShowNothingAndHarmNothing() {
        ChatCoreFixture core;
        add(1, QByteArray("not a picture at all"), ChatItem::kImage);
        add(2, pictureBomb(), ChatItem::kImage);
        add(3, QByteArray(), ChatItem::kImage);
        ListWindow shown;
        for (qint64 index : {1, 2, 3}) {
            QTRY_VERIFY(shown.list->viewOf(index)->pictureFailedToLoad());
            QVERIFY(shown.list->viewOf(index)->pictureRect().isEmpty());
        }
        // A click where a picture would be opens nothing; the list goes on.
        shown.click(2, QPoint(200, 5));
        QVERIFY(shown.window.findChild<ImageView*>() == nullptr);
        add(4, "still here", ChatItem::kText);
        shown.settle();
        QVERIFY(shown.list->rowWidget(4) != nullptr);
    }

    void webPictureIsFetchedOnceAndBounded() {
        ChatCoreFixture core;
        seams().webImages = std::make_shared<NetworkWebImageLoader>();
        LocalHttpServer http;
        LocalHttpResponse wide;
        wide.body = encodedPicture(QSize(2400, 300), Qt::blue);
        http.route("/wide.png", wide);
        const QString address = http.url("/wide.png").toString();
        add(1, address, ChatItem::kText);
        add(2, http.url("/missing.png").toString(), ChatItem::kText);
        ListWindow shown;
        QTRY_COMPARE(shown.pictureColour(1).rgb(), QColor(Qt::blue).rgb());
        const QRect rect = shown.list->viewOf(1)->pictureRect();
        QVERIFY(rect.width() <= 0.5 * shown.window.width());
        QCOMPARE(rect.width() / rect.height(), 8);  // proportions kept
        QTRY_VERIFY(shown.list->viewOf(2)->pictureFailedToLoad());
        QVERIFY(shown.list->viewOf(2)->pictureRect().isEmpty());

        // Redraws, new messages and scrolling do not fetch it again.
        for (qint64 index = 3; index < 60; ++index) {
            add(index, QStringLiteral("message %1").arg(index), ChatItem::kText);
        }
        shown.settle();
        shown.list->verticalScrollBar()->setValue(0);
        shown.list->verticalScrollBar()->setValue(shown.list->verticalScrollBar()->maximum());
        shown.window.resize(900, 650);
        shown.settle();
        shown.list->verticalScrollBar()->setValue(0);
        QTRY_COMPARE(shown.pictureColour(1).rgb(), QColor(Qt::blue).rgb());
        QCOMPARE(http.requests("/wide.png"), 1);

        // A larger window shows it larger: its own size counts, not the
        // size it was decoded at.
        shown.window.resize(1600, 900);
        shown.settle();
        shown.list->verticalScrollBar()->setValue(0);
        QCOMPARE(shown.list->viewOf(1)->pictureRect().width(), 800);
    }

    // A picture shows when its bytes are PNG, JPEG or GIF by their own
    // signature; any other format shows the not-a-picture placeholder (the
    // sender's line alone, nothing to open) and is never handed to a reader,
    // though Qt here would read most of them.
    void receivedFormats_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("picture");
        QTest::newRow("PNG") << encodedPicture({300, 200}, Qt::green) << true;
        QTest::newRow("JPEG") << encodedPicture({300, 200}, Qt::green, "JPEG") << true;
        QTest::newRow("GIF") << encodedGif({300, 200}, Qt::green) << true;
        QTest::newRow("SVG") << svgPicture({300, 200}, Qt::green) << false;
        QTest::newRow("BMP") << encodedPicture({300, 200}, Qt::green, "BMP") << false;
        QTest::newRow("ICO") << encodedPicture({64, 64}, Qt::green, "ICO") << false;
        QTest::newRow("WebP") << QByteArray("RIFF\x24\0\0\0WEBPVP8 \x18\0\0\0", 20) << false;
    }
    void receivedFormats() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, picture);
        ChatCoreFixture core;
        finishBackgroundWork();
        const ReadsSince reads;
        add(1, bytes, ChatItem::kImage);
        ListWindow shown;
        ChatItemTest* view = shown.list->viewOf(1);
        QVERIFY(view != nullptr);
        if (picture) {
            QTRY_VERIFY(nearly(shown.pictureColour(1), Qt::green));
            QCOMPARE(view->pictureRect().size(), QSize(300, 200));
            QCOMPARE(reads.headers(), 1);
            QCOMPARE(reads.decodes(), 1);
        } else {
            QVERIFY(view->pictureFailedToLoad());
            QVERIFY(view->pictureRect().isEmpty());
            shown.click(1, QPoint(200, 5));
            QVERIFY(shown.window.findChild<ImageView*>() == nullptr);
            finishBackgroundWork();
            QCOMPARE(reads.headers(), 0);
            QCOMPARE(reads.decodes(), 0);
        }
        QCOMPARE(pictureReadCounts().onUiThread, 0);
    }

    // Web pictures are read the same way once fetched: whatever the address
    // says, a drawing is not a picture.
    void webPictureOfAnotherFormatIsRefused() {
        ChatCoreFixture core;
        const QUrl drawing("http://pictures.test/drawing.png");
        const QUrl photo("http://pictures.test/photo.jpg");
        add(1, drawing.toString(), ChatItem::kText);
        add(2, photo.toString(), ChatItem::kText);
        ListWindow shown;
        finishBackgroundWork();
        const ReadsSince reads;
        QVERIFY(core.webImages->answer(drawing, svgPicture({300, 200}, Qt::green)));
        QVERIFY(core.webImages->answer(photo, encodedPicture({300, 200}, Qt::green, "JPEG")));
        QTRY_VERIFY(shown.list->viewOf(1)->pictureFailedToLoad());
        QVERIFY(shown.list->viewOf(1)->pictureRect().isEmpty());
        QTRY_VERIFY(nearly(shown.pictureColour(2), Qt::green));
        QCOMPARE(reads.headers(), 1);
        QCOMPARE(reads.decodes(), 1);
        QCOMPARE(pictureReadCounts().onUiThread, 0);
    }

    // A picture's format and size are read once per item revision, on a
    // worker: resizing the window, changing the font and switching channels
    // read nothing again; an edit is a new revision and reads once more.
    void pictureSizeIsReadOncePerRevision() {
        ChatCoreFixture core;
        finishBackgroundWork();
        const ReadsSince reads;
        add(1, encodedPicture({300, 200}, Qt::green), ChatItem::kImage);
        add(2, encodedPicture({200, 300}, Qt::blue, "JPEG"), ChatItem::kImage);
        add(3, encodedGif({100, 100}, Qt::red), ChatItem::kImage);
        add(4, svgPicture({300, 200}, Qt::green), ChatItem::kImage);
        add(5, "a line", ChatItem::kText);
        add(1, "elsewhere", ChatItem::kText, "other");
        ListWindow shown;
        QTRY_VERIFY(nearly(shown.pictureColour(3), Qt::red));
        QTRY_VERIFY(nearly(shown.pictureColour(2), Qt::blue));
        QTRY_VERIFY(nearly(shown.pictureColour(1), Qt::green));
        finishBackgroundWork();
        QCOMPARE(reads.headers(), 3);
        QCOMPARE(reads.decodes(), 3);

        for (const QSize size : {QSize(1001, 700), QSize(700, 500), QSize(1000, 700)}) {
            shown.window.resize(size);
            shown.settle();
        }
        TextStyleHandler::_instance().increaseFontSize();
        shown.settle();
        ChatHandler::_instance().changeChannel("other");
        shown.settle();
        ChatHandler::_instance().changeChannel("Default");
        shown.settle();
        shown.window.repaint();
        finishBackgroundWork();
        QVERIFY(nearly(shown.pictureColour(1), Qt::green));
        QCOMPARE(reads.headers(), 3);
        QCOMPARE(reads.decodes(), 3);

        ChatHandler::_instance().editItem(std::make_unique<ChatItem>(
            2, "bob", "Default", encodedPicture({200, 300}, Qt::green, "JPEG"), ChatItem::kImage));
        shown.settle();
        QTRY_VERIFY(nearly(shown.pictureColour(2), Qt::green));
        finishBackgroundWork();
        QCOMPARE(reads.headers(), 4);
        QCOMPARE(reads.decodes(), 4);
        QCOMPARE(pictureReadCounts().onUiThread, 0);
    }

    // Until its header is read a sent picture's row holds a bounded
    // placeholder; then the row takes the picture's size, measured again as
    // any late measurement: the rows in view below it stay where they are.
    void placeholderUntilTheSizeIsKnown() {
        ChatCoreFixture core;
        add(1, "first", ChatItem::kText);
        add(2, encodedPicture({200, 50}, Qt::green), ChatItem::kImage);
        for (qint64 index = 3; index < 80; ++index) {
            add(index, QStringLiteral("message %1").arg(index), ChatItem::kText);
        }
        ListWindow shown;
        QVERIFY(shown.list->viewOf(2) == nullptr);  // far above the view
        // The view just below the picture's row: its rendering is made and
        // its header asked for, the answer comes later.
        const ChatListState& state = shown.list->state();
        const int pictureRow = state.findRow(2);
        QScrollBar& bar = *shown.list->verticalScrollBar();
        bar.setValue(int(state.rowY(pictureRow + 1) - state.rowY(0)) + 20);
        ChatItemTest* view = shown.list->viewOf(2);
        QVERIFY(view != nullptr);
        QVERIFY(!view->pictureSizeKnown());
        const QRect placeholder = view->pictureRect();
        QVERIFY(!placeholder.isEmpty());
        QVERIFY(placeholder.height() <= 0.4 * shown.window.height());
        QVERIFY(placeholder.height() > 50);
        DisplayChat* watched = shown.list->rowWidget(6);
        QVERIFY(watched != nullptr);
        const int watchedTop = watched->geometry().top();
        const int heightBefore = state.rowHeight(pictureRow);

        QTRY_VERIFY(view->pictureSizeKnown());
        QCOMPARE(view->pictureRect().size(), QSize(200, 50));
        QCOMPARE(state.rowHeight(pictureRow), heightBefore - placeholder.height() + 50);
        QCOMPARE(shown.list->rowWidget(6), watched);
        QCOMPARE(watched->geometry().top(), watchedTop);
    }

    // A link's menu opens it (only a real web address) or copies it as
    // written; a picture's saves its bytes exactly as they came.
    void contextMenusOfLinksAndPictures() {
        ChatCoreFixture core;
        const QByteArray picture = encodedPicture(QSize(80, 60), Qt::green) + "trailing bytes";
        add(1, "see http://example.org/a", ChatItem::kText);
        add(2, picture, ChatItem::kImage);
        ListWindow shown;
        QTRY_VERIFY(!shown.list->viewOf(2)->pictureRect().isEmpty());
        ChatItemTest* text = shown.list->viewOf(1);
        QPoint onLink;
        for (int x = 0; x < 900 && onLink.isNull(); x += 2) {
            for (int y = 0; y < text->height() && onLink.isNull(); y += 2) {
                if (text->hitTest(QPoint(x, y)).kind == ChatItemTest::Hit::Kind::Link) {
                    onLink = QPoint(x, y);
                }
            }
        }
        QVERIFY(!onLink.isNull());

        QMenu* menu = shown.contextMenu(1, onLink);
        QVERIFY(menu != nullptr);
        QCOMPARE(ListWindow::texts(*menu),
                 (QStringList{"Open link", "Copy link", "&Copy", "Select All"}));
        ListWindow::choose(*menu, "Copy link");
        QCOMPARE(core.clipboard->copied, QStringList{"http://example.org/a"});
        menu = shown.contextMenu(1, onLink);
        ListWindow::choose(*menu, "Open link");
        QCOMPARE(core.urlOpener->opened, (QList<QUrl>{QUrl("http://example.org/a")}));
        // Beside the link: only the text's own entries.
        menu = shown.contextMenu(1, QPoint(1, text->height() - 2));
        QCOMPARE(ListWindow::texts(*menu), (QStringList{"&Copy", "Select All"}));
        menu->close();

        menu = shown.contextMenu(2, shown.list->viewOf(2)->pictureRect().center());
        QVERIFY(menu != nullptr);
        QCOMPARE(ListWindow::texts(*menu),
                 (QStringList{"Save picture as…", "&Copy", "Select All"}));
        ListWindow::choose(*menu, "Save picture as…");
        QCOMPARE(core.savePathPicker->open(), 1);
        QCOMPARE(core.savePathPicker->suggested, QStringList{"picture.png"});
        QTemporaryDir folder;
        const QString path = folder.filePath("saved.png");
        core.savePathPicker->choose(path);
        QTRY_VERIFY(QFile::exists(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), picture);  // as received, trailing bytes and all

        // Cancelled: nothing written.
        menu = shown.contextMenu(2, shown.list->viewOf(2)->pictureRect().center());
        QVERIFY(menu != nullptr);
        QCOMPARE(ListWindow::texts(*menu).value(0), "Save picture as…");
        ListWindow::choose(*menu, "Save picture as…");
        QCOMPARE(core.savePathPicker->open(), 1);
        core.savePathPicker->choose(std::nullopt);
        finishBackgroundWork();
        finishBackgroundWork();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"saved.png"});
    }

    void onlyRealWebAddressesOpen() {
        ChatCoreFixture core;
        add(1,
            "look http://example.org/a file:///home/user/x.desktop#http smb://host/s?http xhttpx",
            ChatItem::kText);
        ListWindow shown;
        ChatItemTest* view = shown.list->viewOf(1);
        // Every link word, found where the pointer would find it.
        QStringList clicked;
        for (int y = 0; y < view->height(); y += 2) {
            for (int x = 0; x < 900; x += 4) {
                const ChatItemTest::Hit hit = view->hitTest(QPoint(x, y));
                if (hit.kind == ChatItemTest::Hit::Kind::Link && !clicked.contains(hit.link)) {
                    clicked.append(hit.link);
                    shown.click(1, QPoint(x, y));
                }
            }
        }
        QCOMPARE(clicked, (QStringList{"http://example.org/a", "file:///home/user/x.desktop#http",
                                       "smb://host/s?http", "xhttpx"}));
        QCOMPARE(core.urlOpener->opened, (QList<QUrl>{QUrl("http://example.org/a")}));
    }
};

QTEST_MAIN(TestChatListPictures)
#include "test_chat_list_pictures.moc"
