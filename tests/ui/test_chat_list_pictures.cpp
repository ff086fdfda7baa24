// Pictures and links in the message list, end to end from the store to the
// screen: sent pictures decoded off the UI thread and opened full-window,
// web pictures fetched once over HTTP, bad bytes showing nothing, and link
// words that open only real web addresses.
#include <QBuffer>
#include <QScrollBar>
#include <QTest>

#include <QVBoxLayout>
#include "support/test_pictures.h"

#include "data/chat_handler.h"
#include "data/seams.h"
#include "data/socket_handler.h"
#include "platform/network_web_image_loader.h"
#include "support/chat_core_fixture.h"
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

void add(qint64 index, const QVariant& content, const QString& type) {
    ChatHandler::_instance().addChatItem(
        std::make_unique<ChatItem>(index, "bob", "Default", content, type));
}

struct ListWindow {
    QWidget window;
    ChatList* list = new ChatList(&window);

    ListWindow() {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(list);
        window.resize(1000, 700);
        window.show();
        list->applyPendingChanges();
    }
    void settle() { list->applyPendingChanges(); }

    // The colour on screen at the middle of the item's picture.
    QColor pictureColour(qint64 index) {
        DisplayChat* row = list->rowWidget(index);
        const QRect rect = list->viewOf(index)->pictureRect();
        if (row == nullptr || rect.isEmpty()) {
            return {};
        }
        return row->grab().toImage().pixelColor(rect.center() + DisplayChat::contentOrigin());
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
