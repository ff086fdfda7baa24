// A conversation for real, in a real X window: the reference chat server, the
// client's window connected to it as "me", a second participant "bob" on the
// JavaScript socket.io client, and a web server on loopback that holds a
// picture. What bob writes must show in the message list as he meant it
// (text, a link, italics, a picture from the web, a picture sent), and "me"
// edits a message of his own in place, seen by bob too. A screenshot of the
// window goes to $VARNEL_ARTIFACTS_DIR/conversation.png.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <QTextEdit>
#include <QToolButton>
#include <cmath>
#include <optional>
#include "support/test_pictures.h"

#include "data/chat_handler.h"
#include "data/seams.h"
#include "data/settings_handler.h"
#include "data/socket_handler.h"
#include "data/user_handler.h"
#include "platform/network_web_image_loader.h"
#include "support/chat_core_fixture.h"
#include "support/js_peer_process.h"
#include "support/local_http_server.h"
#include "support/node_server.h"
#include "ui/chat_item_test.h"
#include "ui/chat_list.h"
#include "ui/display_chat_item.h"
#include "ui/editing_chat.h"
#include "ui/varnel_hux.h"

namespace {

constexpr int kWaitMs = 15000;
const QString kDefault = QStringLiteral("Default");

// Pictures of one colour each, so that the screen shows which one is where.
const QColor kWebColour(0xff, 0x8c, 0x00);
const QColor kSentColour(0x2e, 0xc4, 0x6a);
// The web picture fits its bounds as it is; the sent one is taller than its
// bound of 0.4 of the window's height and must shrink.
constexpr QSize kWebSize(300, 200);
constexpr QSize kSentSize(400, 600);

QVariantMap command(const QString& what, QVariantMap fields) {
    fields.insert("do", what);
    return fields;
}

// Whether any pixel of the image has exactly that opaque colour.
bool contains(const QImage& image, const QColor& colour) {
    const QRgb wanted = colour.rgba();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == wanted) {
                return true;
            }
        }
    }
    return false;
}

// A point of the rendering that lies on a link, found the way the pointer
// would: the rendering tells only what is under a point.
std::optional<QPoint> linkPoint(const ChatItemTest& view, int width) {
    for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            if (view.hitTest({x, y}).kind == ChatItemTest::Hit::Kind::Link) {
                return QPoint(x, y);
            }
        }
    }
    return std::nullopt;
}

// The reference server, the local web server, the window connected as "me"
// (from a stored settings record, as on any later start) and bob.
struct Conversation {
    NodeServer server{"index.js"};
    LocalHttpServer web;
    ChatCoreFixture core{ChatCoreFixture::Transport::Real};
    std::unique_ptr<VarnelHux> window;
    JsPeerProcess bob;
    ChatList* list = nullptr;

    bool start() {
        if (!server.start() || !web.isListening()) {
            return false;
        }
        web.route("/pic.png",
                  {200, encodedPicture(kWebSize, kWebColour), {{"Content-Type", "image/png"}}});
        seams().webImages = std::make_shared<NetworkWebImageLoader>();
        core.storage->setEntry(QString::fromUtf8(SettingsHandler::kEntry),
                               SettingsHandler::recordText({server.address(), "me", "", 22.0,
                                                            QStringList{server.address()}}));
        window = std::make_unique<VarnelHux>();
        window->show();
        list = window->findChild<ChatList*>();
        if (list == nullptr || !QTest::qWaitForWindowExposed(window.get(), kWaitMs)) {
            return false;
        }
        const auto connectedAsMe = [] {
            const SocketHandler& socket = SocketHandler::_instance();
            return socket.connected() && socket.username == "me" &&
                   UserHandler::_instance().users().contains("me");
        };
        if (!QTest::qWaitFor(connectedAsMe, kWaitMs) || !bob.start(server.address(), kWaitMs)) {
            return false;
        }
        bob.send(command("setName", {{"name", "bob"}}));
        return bob.waitFor(
            "usernameSend", [](const QVariantList& args) { return args.value(0) == "bob"; },
            kWaitMs);
    }

    // The index of the current channel's item by that user with that
    // content, once the list has a row and a rendering for it; else -1.
    qint64 shown(const QString& user, const QVariant& content) const {
        for (const ChatItemPtr& item : ChatHandler::_instance().getMessages()) {
            if (item->userName == user && item->content == content) {
                const bool rendered = list->state().findRow(item->itemIndex) >= 0 &&
                                      list->viewOf(item->itemIndex) != nullptr;
                return rendered ? item->itemIndex : -1;
            }
        }
        return -1;
    }

    QString textOf(qint64 index) const {
        const ChatItemTest* view = list->viewOf(index);
        return view == nullptr ? QString() : view->selectableText();
    }

    QRect pictureRectOf(qint64 index) const {
        const ChatItemTest* view = list->viewOf(index);
        return view == nullptr ? QRect() : view->pictureRect();
    }

    // What the row of the item shows right now, as its widget paints it.
    QImage rowImage(qint64 index) const {
        DisplayChat* row = list->rowWidget(index);
        return row == nullptr ? QImage() : row->grab().toImage();
    }

    // The colour in the middle of the item's picture on screen; invalid while
    // there is no picture or no row.
    QColor pictureColour(qint64 index) const {
        const QRect picture = pictureRectOf(index);
        const QImage row = rowImage(index);
        const QPoint middle = DisplayChat::contentOrigin() + picture.center();
        if (picture.isEmpty() || !row.rect().contains(middle)) {
            return {};
        }
        return row.pixelColor(middle);
    }

    int heldCount() const { return int(ChatHandler::_instance().getMessages().size()); }
};

}  // namespace

class TestConversationLive : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { VarnelHux::setUpApplication(); }

    void whatBobWritesShowsAndMyEditGoesThrough() {
        QVERIFY2(QGuiApplication::platformName() == "xcb",
                 "needs a real X server: run it through tests/support/with_xvfb.sh");
        Conversation chat;
        QVERIFY(chat.start());
        ChatList& list = *chat.list;
        const int before = list.state().rowCount();
        const QString link = chat.web.url("/page").toString();
        const QString webPicture = chat.web.url("/pic.png").toString();
        const QByteArray sentPicture = encodedPicture(kSentSize, kSentColour);

        struct Written {
            const char* what;
            QVariantMap command;
            QVariant content;
            QString shownText;
            ChatItemTest::PictureKind picture;
        };
        const auto says = [](const QString& text) {
            return command("message", {{"channel", kDefault}, {"text", text}});
        };
        const QList<Written> written{
            {"plain text", says("hello from bob"), "hello from bob", "bob: hello from bob",
             ChatItemTest::PictureKind::None},
            {"a link in the middle", says("see " + link + " now"), "see " + link + " now",
             "bob: see \n" + link + "\nnow ", ChatItemTest::PictureKind::None},
            {"italics", says("a *b* c"), "a *b* c", "bob: a b c", ChatItemTest::PictureKind::None},
            {"a web picture", says(webPicture), webPicture,
             "bob: ", ChatItemTest::PictureKind::Web},
            {"a sent picture",
             command("image", {{"channel", kDefault},
                               {"base64", QString::fromLatin1(sentPicture.toBase64())}}),
             sentPicture, "bob: ", ChatItemTest::PictureKind::Sent},
        };
        // One at a time, each waited for: every row comes into view as it
        // arrives, so each is rendered however far the list scrolls later.
        QList<qint64> indices;
        for (const Written& item : written) {
            chat.bob.send(item.command);
            qint64 index = -1;
            QTRY_VERIFY2_WITH_TIMEOUT((index = chat.shown("bob", item.content)) >= 0, item.what,
                                      kWaitMs);
            indices.append(index);
            QVERIFY2(chat.textOf(index) == item.shownText,
                     qPrintable(QStringLiteral("%1: %2").arg(item.what, chat.textOf(index))));
            QVERIFY2(list.viewOf(index)->pictureKind() == item.picture, item.what);
        }
        QCOMPARE(list.state().rowCount(), before + written.size());
        QCOMPARE(list.state().rowCount(), chat.heldCount());
        const qint64 plain = indices.at(0);
        const qint64 linked = indices.at(1);
        const qint64 web = indices.at(3);
        const qint64 sent = indices.at(4);

        // Both pictures arrive and are painted where the rendering puts them.
        QTRY_COMPARE_WITH_TIMEOUT(chat.pictureColour(web), kWebColour, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(chat.pictureColour(sent), kSentColour, kWaitMs);
        const QSize window = chat.window->size();
        const QRect webRect = chat.pictureRectOf(web);
        QVERIFY(webRect.width() <= window.width() * ChatItemTest::kWebImageWidth);
        QVERIFY(webRect.height() <= window.height() * ChatItemTest::kWebImageHeight);
        QCOMPARE(webRect.size(), kWebSize);  // within its bounds: never grown
        const QRect sentRect = chat.pictureRectOf(sent);
        QVERIFY(sentRect.width() <= window.width() * ChatItemTest::kSentImageWidth);
        QCOMPARE(sentRect.height(),
                 int(std::floor(window.height() * ChatItemTest::kSentImageHeight)));
        QVERIFY(std::abs(sentRect.width() * kSentSize.height() -
                         sentRect.height() * kSentSize.width()) <= kSentSize.height());
        QCOMPARE(chat.web.requests("/pic.png"), 1);
        QCOMPARE(chat.web.requests("/page"), 0);  // a link is only opened when clicked

        // The link is drawn in the link colour, plain text is not.
        const QColor linkColour = QColor::fromRgba(ChatItemTest::kLinkColour);
        const QImage linkedImage = chat.rowImage(linked);
        QVERIFY(!linkedImage.isNull());
        QVERIFY(contains(linkedImage, linkColour));
        QVERIFY(!contains(chat.rowImage(plain), linkColour));
        // A click on it goes to the browser, with the address as written.
        DisplayChat* linkedRow = list.rowWidget(linked);
        const std::optional<QPoint> onLink = linkPoint(*list.viewOf(linked), linkedRow->width());
        QVERIFY(onLink);
        QTest::mouseClick(linkedRow, Qt::LeftButton, {},
                          DisplayChat::contentOrigin() + *onLink + QPoint(2, 2));
        QCOMPARE(chat.core.urlOpener->opened, QList<QUrl>{QUrl(link)});

        // My own message, then edited in place.
        SocketHandler::_instance().sendMessage("my first words");
        qint64 mine = -1;
        QTRY_VERIFY_WITH_TIMEOUT((mine = chat.shown("me", "my first words")) >= 0, kWaitMs);
        QCOMPARE(chat.textOf(mine), "me: my first words");
        QCOMPARE(list.state().rowCount(), before + written.size() + 1);
        DisplayChat* row = list.rowWidget(mine);
        QVERIFY(row != nullptr);
        QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(list.editor() != nullptr && list.editor()->isVisible(), kWaitMs);
        EditingChat* editor = list.editor();
        QCOMPARE(editor->text(), "my first words");
        editor->field()->setPlainText("my words, edited");
        auto* confirm = editor->findChild<QToolButton*>("confirmEdit");
        QVERIFY(confirm != nullptr);
        QTest::mouseClick(confirm, Qt::LeftButton);

        QVERIFY(chat.bob.waitFor(
            "edit",
            [mine](const QVariantList& args) {
                const QVariantMap item = args.value(0).toMap();
                return item.value("userName") == "me" &&
                       item.value("content") == "my words, edited" &&
                       item.value("itemIndex").toLongLong() == mine;
            },
            kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(chat.textOf(mine), QString("me: my words, edited"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(list.editor() == nullptr && list.rowWidget(mine) != nullptr,
                                 kWaitMs);
        QCOMPARE(list.state().rowCount(), chat.heldCount());
        // The edit replaced one rendering; the web picture was not fetched again.
        QCOMPARE(chat.web.requests("/pic.png"), 1);
        QCOMPARE(chat.pictureColour(web), kWebColour);

        // What the X server shows, for people to look at.
        const QString artifacts = qEnvironmentVariable("VARNEL_ARTIFACTS_DIR");
        QVERIFY2(!artifacts.isEmpty(), "VARNEL_ARTIFACTS_DIR names where the screenshot goes");
        QVERIFY(QDir().mkpath(artifacts));
        chat.window->repaint();
        const QImage screenshot = chat.window->screen()->grabWindow(chat.window->winId()).toImage();
        const DisplayChat* sentRow = list.rowWidget(sent);
        QVERIFY(sentRow != nullptr);
        const QPoint sentOnScreen = sentRow->mapTo(
            chat.window.get(), DisplayChat::contentOrigin() + chat.pictureRectOf(sent).center());
        QCOMPARE(screenshot.pixelColor(sentOnScreen), kSentColour);
        const QString path = QDir(artifacts).filePath("conversation.png");
        QFile::remove(path);  // a screenshot of an earlier run proves nothing
        QVERIFY(screenshot.save(path));
        QVERIFY(QFileInfo(path).size() > 0);
    }
};

QTEST_MAIN(TestConversationLive)
#include "test_conversation_live.moc"
