// The small stores: who is connected, who is typing, which servers are known,
// and the throttle on this client's own typing notices.
#include <QTest>

#include "data/chat_handler.h"
#include "data/client_typing_handler.h"
#include "data/server_handler.h"
#include "data/socket_handler.h"
#include "data/typing_handler.h"
#include "data/user_handler.h"
#include "support/chat_core_fixture.h"

namespace {

// Builds the kind of item a typing notice arrives as: index -1 with the text t as both content and
// type. The tests vary only the user and the channel.
ChatItem notice(const QString& user, const QString& channel = "Default") {
    return ChatItem(-1, user, channel, "t", "t");
}

// Taking the events also empties the list, so each call counts only what was sent since the
// previous one. For an event without entries, value(0) gives an invalid variant and the comparison
// is simply false.
int typingNoticesSent(ChatCoreFixture& core) {
    int count = 0;
    for (const QVariantList& event : core.takeSentEvents()) {
        count += event.value(0).toString() == "userTyping" ? 1 : 0;
    }
    return count;
}

}  // namespace

class TestPresenceHandlers : public QObject {
    Q_OBJECT
  private slots:
    void userListOperations() {
        ChatCoreFixture core;
        UserHandler& users = UserHandler::_instance();
        int notes = 0;
        QObject listener;
        // The counter is captured by reference and declared before the listener, so it outlives
        // the object the subscription is tied to.
        users.subscribe(&listener, [&notes] { ++notes; });

        users.addUsers({"ann", "bob"});
        users.addUser("ann");  // listed already: unchanged, but notifies
        users.addUser("cid");
        users.addUsers({"bob"});  // the full list is taken as it is
        QCOMPARE(users.users(), (QStringList{"ann", "bob", "cid", "bob"}));
        users.removeUser("bob");  // the first occurrence
        // Removing an unknown name changes nothing but still counts as a notification.
        users.removeUser("nobody");
        QCOMPARE(users.users(), (QStringList{"ann", "cid", "bob"}));
        users.clearUsers();
        QCOMPARE(users.users(), QStringList{});
        // Each of the seven calls above notifies once, including the two that left the list as it
        // was.
        QCOMPARE(notes, 7);
    }

    // Each notice starts its own 3-second timer; none is ever cancelled.
    void typingTimers() {
        ChatCoreFixture core;
        // The own name has to be known first, since it is what keeps this client's notices out of
        // the list.
        SocketHandler::_instance().username = "me";
        TypingHandler& typing = TypingHandler::_instance();
        int notes = 0;
        QObject listener;
        typing.subscribe(&listener, [&notes] { ++notes; });

        typing.userIsTyping(notice("bob"));  // t=0: listed
        QCOMPARE(typing.typingUsers(), QStringList{"bob"});
        core.clock->advance(1000);
        typing.userIsTyping(notice("bob"));          // t=1000: already listed, a second timer
        typing.userIsTyping(notice("me"));           // own name: never listed
        typing.userIsTyping(notice("cid", "news"));  // another channel: not listed
        // Only the first notice changed the list, so repeated, own and other-channel notices stay
        // silent.
        QCOMPARE(notes, 1);
        // All four notices started a timer, even the two whose users were not listed.
        QCOMPARE(core.clock->pendingTimers(), 4);

        core.clock->advance(1999);  // t=2999
        QCOMPARE(typing.typingUsers(), QStringList{"bob"});
        core.clock->advance(1);  // t=3000: the first notice's timer removes bob
        QCOMPARE(typing.typingUsers(), QStringList{});
        typing.userIsTyping(notice("bob"));  // t=3000: listed again
        core.clock->advance(1000);           // t=4000: the second notice's timer removes him early
        QCOMPARE(typing.typingUsers(), QStringList{});
        // At t=4000 the three timers from t=1000 have run out and the one from t=3000 is still
        // pending until t=6000. Advancing to t=9000 goes past it.
        core.clock->advance(5000);
        QCOMPARE(core.clock->pendingTimers(), 0);
    }

    void messageAndChannelChangeAndTyping() {
        ChatCoreFixture core;
        TypingHandler& typing = TypingHandler::_instance();
        typing.userIsTyping(notice("bob"));
        typing.userIsTyping(notice("cid"));
        // The channel changes while both users are still listed, and the clock stands still
        // throughout, so no timer can be what removes a name.
        ChatHandler::_instance().changeChannel("news");
        QCOMPARE(typing.typingUsers(), (QStringList{"bob", "cid"}));  // not cleared
        core.connectToFakeServer();
        // The message is for channel x while news is current, and bob still leaves the typing
        // list: the sender's name alone decides.
        core.serverEvent(
            R"("chatMessage",{"itemIndex":4,"userName":"bob","channel":"x","type":"t","content":"hi"})");
        QCOMPARE(typing.typingUsers(), QStringList{"cid"});  // at once
    }

    void knownServers_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("after");
        // The oldest address comes first and the newest last. Empty entries and an earlier copy of
        // the address go first; if five or more remain, the oldest one is dropped before the
        // address is appended.
        QTest::newRow("first") << QStringList{} << "http://a/" << QStringList{"http://a/"};
        QTest::newRow("known moves to newest")
            << QStringList{"a", "b", "c"} << "a" << QStringList{"b", "c", "a"};
        QTest::newRow("sixth drops the oldest")
            << QStringList{"a", "b", "c", "d", "e"} << "f" << QStringList{"b", "c", "d", "e", "f"};
        // Taking out c leaves four entries, so nothing has to be dropped and the list ends at five
        // again.
        QTest::newRow("known in a full list keeps five")
            << QStringList{"a", "b", "c", "d", "e"} << "c" << QStringList{"a", "b", "d", "e", "c"};
        QTest::newRow("empty entries go")
            << QStringList{"", "a", ""} << "b" << QStringList{"a", "b"};
        // Without the empty entry four remain, so e fits as the fifth and a is kept.
        QTest::newRow("empty entries do not count towards five")
            << QStringList{"a", "", "b", "c", "d"} << "e" << QStringList{"a", "b", "c", "d", "e"};
        // Only one entry is dropped per call: six become five and g makes six again. A longer list
        // is not cut down to five.
        QTest::newRow("a restored list longer than five drops one")
            << QStringList{"a", "b", "c", "d", "e", "f"} << "g"
            << QStringList{"b", "c", "d", "e", "f", "g"};
    }
    void knownServers() {
        QFETCH(QStringList, before);
        QFETCH(QString, address);
        QFETCH(QStringList, after);
        ChatCoreFixture core;
        ServerHandler& servers = ServerHandler::_instance();
        servers.serverList = before;
        // addServer has no argument and takes the address from the socket handler, so it must be
        // set before the call.
        SocketHandler::_instance().setUri(address);
        servers.addServer();
        QCOMPARE(servers.serverList, after);
        QStringList chooser;
        for (const ServerHandler::ServerItem& entry : servers.serverItemList) {
            QCOMPARE(entry.label, entry.value);
            chooser.append(entry.value);
        }
        // QFETCH gives a local copy, so reversing it in place leaves the table row alone. It must
        // follow the serverList comparison, which needs the oldest-first order.
        std::reverse(after.begin(), after.end());
        QCOMPARE(chooser, after);  // newest first
    }

    void noAddressOnlyDropsEmptyEntries() {
        ChatCoreFixture core;
        ServerHandler& servers = ServerHandler::_instance();
        servers.serverList = {"a", "", "b"};
        // The made-up entry is a marker: if the chooser were rebuilt from a and b, it would have
        // two entries.
        servers.serverItemList = {{"stale", "stale"}};
        servers.addServer();
        QCOMPARE(servers.serverList, (QStringList{"a", "b"}));
        QCOMPARE(servers.serverItemList.size(), 1);  // chooser untouched
    }

    // The throttle: keystroke times (ms after the first edit) and which of
    // them send a typing notice. Exactly 1000 ms is not enough.
    void typingThrottle_data() {
        QTest::addColumn<QList<int>>("keystrokes");
        QTest::addColumn<QList<int>>("sending");
        QTest::newRow("first keystroke sends nothing") << QList<int>{0} << QList<int>{};
        QTest::newRow("1.2 s apart: every one after the first")
            << QList<int>{0, 1200, 2400, 3600} << QList<int>{1200, 2400, 3600};
        // The stopwatch starts at 0. At 1000 the gap is exactly 1000 and does not count, so 1500
        // sends and restarts it. The same happens at 2500 and 3000, and 3500 comes too soon.
        QTest::newRow("0.5 s apart: every third")
            << QList<int>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500} << QList<int>{1500, 3000};
        // The refused keystroke at 1000 does not restart the stopwatch; otherwise 1001 would be
        // only 1 ms later and send nothing.
        QTest::newRow("exactly 1000 ms is not enough")
            << QList<int>{0, 1000, 1001} << QList<int>{1001};
        // However long the pause, 9000 sends a single notice and restarts the stopwatch, so 9050
        // is only 50 ms later.
        QTest::newRow("a pause sends nothing extra")
            << QList<int>{0, 50, 9000, 9050} << QList<int>{9000};
    }
    void typingThrottle() {
        QFETCH(QList<int>, keystrokes);
        QFETCH(QList<int>, sending);
        ChatCoreFixture core;
        core.connectToFakeServer();
        core.takeSentEvents();
        core.clock->advance(777);  // the stopwatch starts at the first edit, not before
        QList<int> sent;
        int now = 0;
        for (int at : keystrokes) {
            // The clock moves by steps and the table holds absolute times, so the difference is
            // used. Keystrokes must therefore be listed in ascending order.
            core.clock->advance(at - now);
            now = at;
            ClientTypingHandler::_instance().thisClientTyping();
            // Counting after each keystroke empties the sent events, which ties a notice to the
            // keystroke that caused it.
            if (typingNoticesSent(core) > 0) {
                sent.append(at);
            }
        }
        QCOMPARE(sent, sending);
    }
};

QTEST_GUILESS_MAIN(TestPresenceHandlers)
#include "test_presence_handlers.moc"
