// Attention for new messages while the window is in the background: the
// real D-Bus notifier against a notification service of the test's own, on
// the private session bus the test runs in (dbus-run-session).
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "data/chat_handler.h"
#include "data/chat_item.h"
#include "data/notification_choice.h"
#include "data/socket_handler.h"
#include "platform/dbus_desktop_notifier.h"
#include "support/chat_core_fixture.h"
#include "ui/message_attention.h"

namespace {

// A notification service as a desktop runs one: numbers each new
// notification, keeps the id of a replaced one, remembers what it showed.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    // One record per Notify call, in order of arrival. An update of a notification adds a record
    // with the same id rather than overwriting the earlier one, so the list's size counts calls
    // and its distinct ids count notifications.
    struct Shown {
        quint32 id;
        quint32 replacesId;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> shown;

  public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions")}; }
    quint32 Notify(const QString& /*appName*/, quint32 replacesId, const QString& /*icon*/,
                   const QString& summary, const QString& body, const QStringList& actions,
                   const QVariantMap& /*hints*/, int /*timeout*/) {
        // A replacesId of 0 asks for a new notification: the first such call gets 1, the next 2. A
        // call that replaces 1 gets 1 back and leaves the counter alone. Incrementing before use
        // keeps 0 from being given out as an id.
        const quint32 id = replacesId != 0 ? replacesId : ++_lastId;
        shown.append({id, replacesId, summary, body, actions});
        emit notified();
        return id;
    }

  signals:
    // Exported on the bus with the object's other signals, so emitting it in a test reaches the
    // notifier as a user's click would.
    void ActionInvoked(quint32 id, const QString& action);
    void notified();

  private:
    // Not reset between tests, so ids keep rising; a test must compare ids it has read, not expect
    // fixed numbers.
    quint32 _lastId = 0;
};

}  // namespace

// Plays the desktop's part through _service and the program's part through MessageAttention in one
// process. The two meet only on the bus, so their effects arrive through the event loop and are
// awaited with the QTRY macros.
class TestMessageAttention : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // A connection of its own, as a desktop's service is another client.
        _bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service")));
        QVERIFY2(_bus->isConnected(), "no session bus: run inside dbus-run-session");
        // A bus name has one owner at a time, so this fails where a desktop's own service already
        // holds it.
        QVERIFY(_bus->registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(_bus->registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &_service,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    }
    // Runs before each test function and each data row, so a count of shown starts at zero every
    // time.
    void init() { _service.shown.clear(); }

    // Who wrote what, under which choice -> whether it asks for attention.
    void wantsAttention_data() {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<NotificationChoice::Notify>("choice");
        QTest::addColumn<bool>("wanted");
        using N = NotificationChoice::Notify;
        QTest::newRow("other, all") << "bob"
                                    << "t"
                                    << "hi" << N::All << true;
        // The test passes "ann" as the user's own name, so this row differs from the first by its
        // author alone.
        QTest::newRow("own message") << "ann"
                                     << "t"
                                     << "hi" << N::All << false;
        QTest::newRow("picture, all") << "bob"
                                      << "i"
                                      << "" << N::All << true;
        QTest::newRow("request item") << "bob"
                                      << "r"
                                      << "" << N::All << false;
        QTest::newRow("mentions, not named") << "bob"
                                             << "t"
                                             << "hi all" << N::Mentions << false;
        // The name in the text is "Ann" and the user is "ann": a mention is found whatever its
        // case and with punctuation around it.
        QTest::newRow("mentions, named") << "bob"
                                         << "t"
                                         << "hi @Ann!" << N::Mentions << true;
        QTest::newRow("mentions, picture") << "bob"
                                           << "i"
                                           << "" << N::Mentions << false;
        // The text does name the user, which shows that None wins over a mention.
        QTest::newRow("none, named") << "bob"
                                     << "t"
                                     << "ann?" << N::None << false;
    }
    void wantsAttention() {
        QFETCH(QString, author);
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(NotificationChoice::Notify, choice);
        QFETCH(bool, wanted);
        const ChatItem item(3, author, QStringLiteral("Default"), text, type);
        QCOMPARE(MessageAttention::wantsAttention(item, QStringLiteral("ann"), choice), wanted);
    }

    void noticeText() {
        // Far beyond the limit: of 300 characters the body keeps the first 120, with no ellipsis
        // added.
        const QString longText(300, QLatin1Char('x'));
        const ChatItem text(1, QStringLiteral("bob"), QStringLiteral("games"), longText,
                            ChatItem::kText);
        QCOMPARE(MessageAttention::summaryFor(text), QStringLiteral("bob in #games"));
        QCOMPARE(MessageAttention::bodyFor(text), longText.left(120));
        // The content is a list of bytes rather than text, so the body has to be a fixed phrase.
        const ChatItem picture(2, QStringLiteral("bob"), QStringLiteral("games"),
                               QVariantList{137, 80}, ChatItem::kImage);
        QCOMPARE(MessageAttention::bodyFor(picture), QStringLiteral("sent a picture"));
    }

    // Live messages of others in an inactive window: one notification per
    // channel, updated in place; own messages and backlog pages raise none.
    void groupsPerChannelWhileInactive() {
        ChatCoreFixture core;
        // Must be set before messages arrive, since "mine" below counts as the user's own by this
        // name.
        SocketHandler::_instance().username = QStringLiteral("ann");
        QWidget window;
        MessageAttention attention(window, std::make_shared<DBusDesktopNotifier>());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget elsewhere;  // another program's window, in front
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        // The messages must wait for this: while the window is still active they would raise
        // nothing.
        QTRY_VERIFY(!window.isActiveWindow());
        ChatHandler& chats = ChatHandler::_instance();

        std::vector<ChatItemPtr> backlog;
        backlog.push_back(std::make_unique<ChatItem>(0, "bob", "Default", "old", ChatItem::kText));
        // Backlog goes through addChatItems and live messages through addNewChatItem; this is the
        // difference that keeps "old" silent.
        chats.addChatItems(std::move(backlog));
        chats.addNewChatItem(std::make_unique<ChatItem>(1, "ann", "Default", "mine", "t"));
        chats.addNewChatItem(std::make_unique<ChatItem>(2, "bob", "Default", "first", "t"));
        // The wait ends at the first record, and the checks below show that it is "first". Had
        // "old" or "mine" raised a notification, it would have come earlier and taken this place.
        QTRY_COMPARE(_service.shown.size(), 1);
        QCOMPARE(_service.shown[0].summary, QStringLiteral("bob in #Default"));
        QCOMPARE(_service.shown[0].body, QStringLiteral("first"));
        QCOMPARE(_service.shown[0].replacesId, 0U);
        QVERIFY(_service.shown[0].actions.contains(QStringLiteral("default")));
        // Kept for the click at the end, which must still work after this notification has been
        // updated in place.
        const quint32 defaultId = _service.shown[0].id;

        // A burst in the same channel, another channel in between.
        for (int i = 3; i < 50; ++i) {
            // Messages 3 to 49 make 47, sent without returning to the event loop in between.
            chats.addNewChatItem(std::make_unique<ChatItem>(i, "carl", "Default",
                                                            QStringLiteral("m%1").arg(i), "t"));
        }
        chats.addNewChatItem(std::make_unique<ChatItem>(0, "dora", "games", "gg", "t"));
        // The newest message leads the body, so "m49" marks the update that covers the whole
        // burst.
        QTRY_VERIFY(!_service.shown.isEmpty() && _service.shown.last().body.startsWith("m49"));
        QTRY_COMPARE(std::count_if(_service.shown.begin(), _service.shown.end(),
                                   [](const auto& n) { return n.summary.endsWith("#games"); }),
                     1);
        // There were 49 live messages from others: "first", 47 in the burst and one in games. The
        // loose bound allows for a few updates, whose number depends on timing.
        QVERIFY2(_service.shown.size() < 10, "one call per message: a flood is not grouped");
        QSet<quint32> ids;
        for (const auto& notice : _service.shown) {
            ids.insert(notice.id);
        }
        QCOMPARE(ids.size(), 2);  // one for each channel
        QCOMPARE(_service.shown.last().summary, QStringLiteral("carl in #Default"));
        // The count goes on from the notification already shown: "first" and the 47 of the burst
        // make 48.
        QVERIFY(_service.shown.last().body.contains(QStringLiteral("48 new messages")));

        // A click on the Default notification: that channel becomes current.
        chats.changeChannel(QStringLiteral("games"));
        // Default was current until the line above left it; without that change the check below
        // would pass with no click handled.
        emit _service.ActionInvoked(defaultId, QStringLiteral("default"));
        QTRY_COMPARE(chats.currentChannel(), QStringLiteral("Default"));
    }

    void nothingWhileActive() {
        ChatCoreFixture core;
        SocketHandler::_instance().username = QStringLiteral("ann");
        QWidget window;
        MessageAttention attention(window, std::make_shared<DBusDesktopNotifier>());
        window.show();
        QApplication::setActiveWindow(&window);
        // The message must not be sent before the window is active, or a notification for it would
        // be right.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ChatHandler::_instance().addNewChatItem(
            std::make_unique<ChatItem>(1, "bob", "Default", "hi", "t"));
        // The service answers in order: a later notification from an
        // inactive window shows that nothing came before it.
        QWidget elsewhere;
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        QTRY_VERIFY(!window.isActiveWindow());
        ChatHandler::_instance().addNewChatItem(
            std::make_unique<ChatItem>(2, "bob", "Default", "later", "t"));
        QTRY_COMPARE(_service.shown.size(), 1);
        QCOMPARE(_service.shown[0].body, QStringLiteral("later"));
    }

  private:
    FakeNotificationService _service;
    // Held by pointer because QDBusConnection has no default constructor and the connection is
    // made only in initTestCase.
    std::unique_ptr<QDBusConnection> _bus;
};

QTEST_MAIN(TestMessageAttention)
#include "test_message_attention.moc"
