/*
 * Exercises the chat store through its public calls and through events of a fake server, and
 * checks what it holds, how often it notifies, when it chimes and which channels it marks as
 * unseen. The handlers are shared instances, so a test makes its ChatCoreFixture before touching
 * them and expects to start from a store with nothing but an empty Default channel. The fixture
 * also supplies the recorded sound and the clock that tests move by hand. Expected notification
 * counts are exact, which makes the order of reads and channel switches inside a test matter.
 */
#include <QSignalSpy>
#include <QTest>

#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/sound_handler.h"
#include "data/typing_handler.h"
#include "support/chat_core_fixture.h"

namespace {

// Without a text the index doubles as the content, so item(9) reads back as "9:9" in contents().
// The test is for null, not empty: an explicit empty string stays empty.
ChatItemPtr item(qint64 index, const QString& channel = "Default", const QString& user = "ann",
                 const QString& text = QString()) {
    return std::make_unique<ChatItem>(index, user, channel,
                                      text.isNull() ? QString::number(index) : text, "t");
}

// "index:content" of a channel's items, in store order. Looking at another
// channel passes through changeChannel, which resets the request flag.
QStringList contents(const QString& channel) {
    ChatHandler& chat = ChatHandler::_instance();
    QStringList out;
    const QString before = chat.currentChannel();
    if (chat.currentChannel() != channel) {
        // A real switch notifies listeners and clears the channel's unseen mark, so check counters
        // and marks before reading another channel through here.
        chat.changeChannel(channel);
    }
    for (const ChatItemPtr& held : chat.getMessages()) {
        out.append(QStringLiteral("%1:%2").arg(held->itemIndex).arg(held->content.toString()));
    }
    // Runs even when no switch was needed. For the channel that is already current it notifies
    // nobody, but it still resets the request flag.
    chat.changeChannel(before);
    return out;
}

// Counts notifications of the message store while it lives.
struct NotificationCounter {
    NotificationCounter() {
        // The subscription is tied to the context member, so it ends when the counter is destroyed
        // and the captured this is not used afterwards.
        ChatHandler::_instance().subscribe(&context, [this] { ++count; });
    }
    QObject context;
    int count = 0;
};

}  // namespace

// Qt Test runs the private slots one after another. A slot whose name ends in _data fills the
// table for the slot of the same name without the ending, which then runs once per row.
class TestChatHandler : public QObject {
    Q_OBJECT
  private slots:
    // Other tests build on this state: Default exists before anything is added, so it comes first
    // in their expected channel lists, and it is the current channel until a test changes it.
    void newStoreHasOnlyDefault() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        QCOMPARE(chat.getChannels(), QStringList{"Default"});
        QCOMPARE(chat.currentChannel(), "Default");
        QVERIFY(!chat.hasNewMessage("Default"));
        QCOMPARE(chat.editIndex(), -27);
        QVERIFY(chat.getMessages().empty());
    }

    // Single additions: sorted by index, of equal indices the last one stays.
    void addChatItemKeepsOrderAndLastDuplicate_data() {
        QTest::addColumn<QStringList>("added");  // "index:content"
        QTest::addColumn<QStringList>("held");
        QTest::newRow("out of order")
            << QStringList{"5:a", "3:b", "4:c"} << QStringList{"3:b", "4:c", "5:a"};
        // The second item with index 1 replaces "a" where it stood, so "1:c" still sorts before
        // "2:b".
        QTest::newRow("duplicate: last wins")
            << QStringList{"1:a", "2:b", "1:c"} << QStringList{"1:c", "2:b"};
        // Both notices carry index -1, so they count as the same item and only the later one is
        // held.
        QTest::newRow("two local notices")
            << QStringList{"-1:first", "-1:second"} << QStringList{"-1:second"};
        // The two ends of the qint64 range: an order worked out by subtracting one index from the
        // other would overflow here, a plain comparison does not.
        QTest::newRow("negative and huge")
            << QStringList{"9223372036854775807:x", "-9223372036854775808:y", "0:z"}
            << QStringList{"-9223372036854775808:y", "0:z", "9223372036854775807:x"};
        // 2:c goes in between 1 and 3, 2:d then replaces it in place, and 4:e lands at the end.
        QTest::newRow("duplicate in the middle") << QStringList{"1:a", "3:b", "2:c", "2:d", "4:e"}
                                                 << QStringList{"1:a", "2:d", "3:b", "4:e"};
    }
    void addChatItemKeepsOrderAndLastDuplicate() {
        QFETCH(QStringList, added);
        QFETCH(QStringList, held);
        ChatCoreFixture core;
        NotificationCounter notes;
        for (const QString& entry : added) {
            // "5:a" splits into index "5" and content "a", so the contents in the table must not
            // hold a colon themselves.
            const QStringList parts = entry.split(':');
            ChatHandler::_instance().addChatItem(
                item(parts[0].toLongLong(), "Default", "ann", parts[1]));
        }
        // Default is the current channel, so this read causes no notification and the count below
        // is made up of the additions alone, replaced duplicates included.
        QCOMPARE(contents("Default"), held);
        QCOMPARE(notes.count, added.size());
        QCOMPARE(core.sound->plays, 0);
        QVERIFY(!ChatHandler::_instance().hasNewMessage("Default"));
    }

    // Backlog pages: any order, overlapping, several channels; one
    // notification per page, no sound, no marks.
    void addChatItemsMergesPages() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        chat.addChatItem(item(7, "Default", "ann", "held"));
        // Made after the first item went in, so that the count covers the page alone.
        NotificationCounter notes;

        std::vector<ChatItemPtr> page;
        page.push_back(item(9, "news"));
        page.push_back(item(7, "Default", "ann", "page-1"));
        page.push_back(item(2, "Default"));
        page.push_back(item(1, "news"));
        page.push_back(item(7, "Default", "ann", "page-2"));
        page.push_back(item(5, "talk"));
        page.push_back(item(7, "Default", "ann", "page-3"));
        // The store takes over the items: they are held by unique pointers, and the page must not
        // be used after the move.
        chat.addChatItems(std::move(page));

        QCOMPARE(notes.count, 1);
        QCOMPARE(chat.getChannels(), (QStringList{"Default", "news", "talk"}));
        // Index 7 was held already and comes three times in the page. The last copy wins over the
        // earlier ones and over the held item.
        QCOMPARE(contents("Default"), (QStringList{"2:2", "7:page-3"}));
        QCOMPARE(contents("news"), (QStringList{"1:1", "9:9"}));
        for (const QString& channel : chat.getChannels()) {
            QVERIFY(!chat.hasNewMessage(channel));
        }
        QCOMPARE(core.sound->plays, 0);

        // Reading "news" through contents() switched channels and back, which notified as well, so
        // the count starts again.
        notes.count = 0;
        chat.addChatItems({});  // an empty page still notifies
        QCOMPARE(notes.count, 1);
    }

    // A page made of channels the store does not know yet comes in the order
    // of their first items.
    void pageChannelsInOrderOfFirstAppearance() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        // Drops Default too, so the order checked below comes from the page alone.
        chat.clearLists();
        std::vector<ChatItemPtr> page;
        for (const char* channel : {"c", "a", "c", "b", "a"}) {
            // The size before the push serves as the index, 0 to 4: "c" gets 0 and 2, "a" gets 1
            // and 4, "b" gets 3. Channels that come back later in the page keep their first
            // position.
            page.push_back(item(static_cast<qint64>(page.size()), channel));
        }
        chat.addChatItems(std::move(page));
        QCOMPARE(chat.getChannels(), (QStringList{"c", "a", "b"}));
    }

    // Live items: sound for other users anywhere, unseen mark only off the
    // current channel, none of it for this client's own items.
    void addNewChatItemSoundAndMarks_data() {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("plays");
        QTest::addColumn<bool>("marked");
        QTest::newRow("other user, current channel") << "bob"
                                                     << "Default" << 1 << false;
        QTest::newRow("other user, other channel") << "bob"
                                                   << "news" << 1 << true;
        QTest::newRow("own item, current channel") << "me"
                                                   << "Default" << 0 << false;
        // The sender makes a difference to the sound only: an item of this client's own that lands
        // off the current channel is expected to leave a mark.
        QTest::newRow("own item, other channel") << "me"
                                                 << "news" << 0 << true;
        // The name "System" gets no exception: it differs from this client's user name, and that
        // is enough for the chime.
        QTest::newRow("System notice treated as another user") << "System"
                                                               << "Default" << 1 << false;
    }
    void addNewChatItemSoundAndMarks() {
        QFETCH(QString, author);
        QFETCH(QString, channel);
        QFETCH(int, plays);
        QFETCH(bool, marked);
        ChatCoreFixture core;
        // Set before the item arrives, because the comparison with this name decides whether the
        // item counts as this client's own.
        SocketHandler::_instance().username = "me";
        ChatHandler& chat = ChatHandler::_instance();
        chat.addNewChatItem(item(1, channel, author));
        QCOMPARE(core.sound->plays, plays);
        QCOMPARE(chat.hasNewMessage(channel), marked);
        QCOMPARE(chat.getItem(channel, 1)->userName, author);
    }

    // A burst of other users' messages chimes once per burst window; a
    // message on its own after a quiet spell chimes again. Own messages
    // neither chime nor open a window.
    void burstOfMessagesChimesOnce() {
        ChatCoreFixture core;
        SocketHandler::_instance().username = "me";
        ChatHandler& chat = ChatHandler::_instance();
        // Comes first on purpose: had it opened a burst window, bob's message right after it would
        // stay silent and the count of 1 would fail.
        chat.addNewChatItem(item(1, "Default", "me"));
        chat.addNewChatItem(item(2, "Default", "bob"));
        QCOMPARE(core.sound->plays, 1);
        // Indices run on from 1 without a gap or a repeat, so at the end index - 1 is the number
        // of messages sent, which is compared with the number stored.
        qint64 index = 3;
        for (int ms = 0; ms < SoundHandler::kBurstMs - 1; ++ms) {
            // The messages alternate between two channels, which shows that one burst window
            // covers both. The last of them comes kBurstMs - 2 after the chime, and the clock then
            // stands at kBurstMs - 1.
            chat.addNewChatItem(item(index++, ms % 2 == 0 ? "Default" : "news", "bob"));
            core.clock->advance(1);
        }
        QCOMPARE(core.sound->plays, 1);
        core.clock->advance(1);  // a whole window since the chime
        // Chimes although the message before it is only 2 ms old: the window is measured from the
        // last chime, not from the last message, so a steady stream cannot keep the sound off.
        chat.addNewChatItem(item(index++, "news", "ann"));
        QCOMPARE(core.sound->plays, 2);
        core.clock->advance(10 * SoundHandler::kBurstMs);
        chat.addNewChatItem(item(index++, "Default", "bob"));  // a lone message
        QCOMPARE(core.sound->plays, 3);
        // Every message of the burst was stored and marked all the same.
        QCOMPARE(chat.getMessages().size() + chat.getMessages("news").size(), size_t(index - 1));
        QVERIFY(chat.hasNewMessage("news"));
    }

    void liveItemOfUnknownChannelAddsItMarkedAtTheEnd() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        chat.addChatItem(item(1, "news"));
        // Index 1 is in use in "news" already. Indices are told apart per channel, so nothing is
        // replaced.
        chat.addNewChatItem(item(1, "fresh", "bob"));
        QCOMPARE(chat.getChannels(), (QStringList{"Default", "news", "fresh"}));
        QVERIFY(chat.hasNewMessage("fresh"));
        QCOMPARE(core.sound->plays, 1);
        QCOMPARE(core.sound->playersMade, 1);
        // Lets the burst window pass. Without it the second message would be silent and could not
        // show that the player is used again.
        core.clock->advance(SoundHandler::kBurstMs);
        chat.addNewChatItem(item(2, "fresh", "bob"));
        QCOMPARE(core.sound->plays, 2);
        QCOMPARE(core.sound->playersMade, 1);  // one player for every call
        QCOMPARE(core.sound->volume, 0.25F);
        QCOMPARE(core.sound->source.toString(), "qrc:/assets/message.mp3");
    }

    void changeChannelNotifiesTwiceAndClearsTheMark() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        chat.addNewChatItem(item(1, "news", "bob"));
        QVERIFY(chat.hasNewMessage("news"));

        QStringList seen;  // what listeners see at each notification
        // Declared after the list it writes to, so it is destroyed first and its subscription ends
        // while the list still exists.
        QObject listener;
        chat.subscribe(&listener, [&] {
            seen.append(chat.currentChannel() + (chat.hasNewMessage("news") ? "+" : "-"));
        });
        chat.changeChannel("news");
        // At the first notification the mark is gone while Default is still current, at the second
        // the channel has changed. A listener therefore never sees "news" both current and marked.
        QCOMPARE(seen, (QStringList{"Default-", "news-"}));

        // The current channel again: only the request flag is reset.
        SocketHandler& socket = SocketHandler::_instance();
        socket.requestMore();
        QVERIFY(socket.requesting());
        seen.clear();
        chat.changeChannel("news");
        QCOMPARE(seen, QStringList{});
        QVERIFY(!socket.requesting());
    }

    void initNewChannelMakesItCurrentAndUnmarked() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        chat.addNewChatItem(item(1, "news", "bob"));
        SocketHandler::_instance().requestMore();  // request outstanding
        NotificationCounter notes;
        chat.initNewChannel("news");
        QCOMPARE(chat.currentChannel(), "news");
        QVERIFY(!chat.hasNewMessage("news"));
        // Has to be read before contents(), which ends in changeChannel() and would reset the
        // flag.
        QVERIFY(SocketHandler::_instance().requesting());  // not reset here
        QCOMPARE(contents("news"), QStringList{"1:1"});    // kept
        chat.initNewChannel("brand-new");
        QCOMPARE(chat.getChannels().last(), "brand-new");
        // One notification for each of the two calls, the known channel and the new one, where
        // changeChannel() gives two for a single switch.
        QCOMPARE(notes.count, 2);
    }

    void clearListsLeavesNoChannelAtAll() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        chat.addChatItem(item(1, "news"));
        chat.changeChannel("news");
        chat.changeEditIndex(1);
        chat.clearLists();
        QCOMPARE(chat.getChannels(), QStringList{});
        // The current channel's name and the edit index outlive the lists. The name now refers to
        // a channel that is not held, and the lookups below answer with empty, no value or null.
        QCOMPARE(chat.currentChannel(), "news");
        QCOMPARE(chat.editIndex(), 1);
        QVERIFY(chat.getMessages().empty());
        QVERIFY(!chat.getOldestItemIndex("news").has_value());
        QVERIFY(chat.getItem("news", 1) == nullptr);
    }

    void editAndDelete() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        for (qint64 i : {2, 4, 6}) {
            chat.addChatItem(item(i));
        }
        NotificationCounter notes;

        chat.editItem(item(4, "Default", "ann", "edited"));
        // In a channel the store holds, editing an index it lacks adds the item in its sorted
        // place, here between 2 and 4.
        chat.editItem(item(3, "Default", "ann", "older, not held"));
        QCOMPARE(contents("Default"), (QStringList{"2:2", "3:older, not held", "4:edited", "6:6"}));
        QCOMPARE(notes.count, 2);

        // The item passed in has the content "3", not the text held under that index, so the match
        // cannot depend on the content.
        chat.deleteItem(*item(3));
        chat.deleteItem(*item(99));  // not held: nothing changes, still notifies
        QCOMPARE(contents("Default"), (QStringList{"2:2", "4:edited", "6:6"}));
        QCOMPARE(notes.count, 4);

        // Channels the store does not hold: nothing at all.
        chat.editItem(item(1, "elsewhere"));
        chat.deleteItem(*item(1, "elsewhere"));
        QCOMPARE(notes.count, 4);
        QVERIFY(!chat.getChannels().contains("elsewhere"));

        QCOMPARE(*chat.getOldestItemIndex("Default"), 2);
        QCOMPARE(chat.getItem("Default", 4)->content.toString(), "edited");
        QVERIFY(chat.getItem("Default", 5) == nullptr);
    }

    // The "(edited)" mark: learnt from the server's edit, kept for the text
    // edited in (also when a reconnection's backlog brings the item again),
    // never passed to another text under the same index.
    void editedMarksFollowTheEditedText() {
        ChatCoreFixture core;
        SocketHandler::_instance().username = "me";
        core.connectToFakeServer();
        core.serverEvent(R"("usernameSend","me")");
        core.serverEvent(QStringLiteral(R"("backlogFill",[%1,%2])")
                             .arg(itemJson(1, "me", "Default", "first"),
                                  itemJson(2, "me", "Default", "second")));
        ChatHandler& chat = ChatHandler::_instance();
        // False also for an item that is not held, so a true result proves both that the item is
        // there and that it is marked.
        const auto edited = [&chat](qint64 index) {
            const ChatItem* held = chat.getItem("Default", index);
            return held != nullptr && chat.wasEdited(*held);
        };
        QVERIFY(!edited(1));
        QVERIFY(!edited(2));

        core.serverEvent(
            QStringLiteral(R"("edit",%1)").arg(itemJson(1, "me", "Default", "first again")));
        QVERIFY2(edited(1), "the server's edit marks the item");
        QVERIFY(!edited(2));

        chat.clearLists();  // a reconnection; the backlog brings the item back
        core.serverEvent(QStringLiteral(R"("backlogFill",[%1,%2])")
                             .arg(itemJson(1, "me", "Default", "first again"),
                                  itemJson(2, "me", "Default", "second")));
        // The mark outlived clearLists() and applies again because index and text are both those
        // of the edit.
        QVERIFY(edited(1));
        // Another text under that index (another server, say): no mark.
        chat.addChatItem(item(1, "Default", "me", "unrelated"));
        QVERIFY(!edited(1));
        // The item is edited to "b", deleted and added again with the same text. As index and text
        // both match, only the deletion can explain the missing mark.
        core.serverEvent(QStringLiteral(R"("edit",%1)").arg(itemJson(2, "me", "Default", "b")));
        core.serverEvent(QStringLiteral(R"("delete",%1)").arg(itemJson(2, "me", "Default", "")));
        chat.addChatItem(item(2, "Default", "me", "b"));
        QVERIFY2(!edited(2), "a deleted item's mark goes with it");
    }

    void newestTextOfAnAuthor() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        QVERIFY(!chat.newestTextOf("Default", "me").has_value());
        chat.addChatItem(item(1, "Default", "me"));
        chat.addChatItem(item(3, "Default", "me"));
        chat.addChatItem(item(4, "Default", "bob"));
        chat.addChatItem(
            std::make_unique<ChatItem>(5, "me", "Default", QByteArray("\x89PN"), ChatItem::kImage));
        chat.addChatItem(item(2, "news", "me"));
        chat.addChatItem(item(ChatItem::kLocalIndex, "Default", "me"));
        // Of the higher indices in Default, 4 is bob's and 5 is a picture, which leaves 3. Item 2
        // in "news" counts for that channel only.
        QCOMPARE(chat.newestTextOf("Default", "me"), std::optional<qint64>(3));
        QCOMPARE(chat.newestTextOf("news", "me"), std::optional<qint64>(2));
        // An empty author and a channel that is not held both give no value.
        QVERIFY(!chat.newestTextOf("Default", "").has_value());
        QVERIFY(!chat.newestTextOf("elsewhere", "me").has_value());
    }

    // Paging back as the scroll controller tells it: a request out until
    // its page closes (or the channel changes); an empty page means the
    // channel's start, unless pictures came before it.
    void pagingBackStates_data() {
        // The events are sent after the request goes out, then the channel changes if switchTo is
        // not empty. The two flags are what paging should say about Default afterwards.
        QTest::addColumn<QStringList>("serverEvents");
        QTest::addColumn<QString>("switchTo");
        QTest::addColumn<bool>("outstanding");
        QTest::addColumn<bool>("startReached");
        const QString picture =
            R"("backlogImage",{"itemIndex":0,"userName":"a","channel":"Default","type":"i","content":"x"})";
        QTest::newRow("no answer yet") << QStringList{} << QString() << true << false;
        QTest::newRow("a page of text")
            << QStringList{QStringLiteral(R"("backlogFill",[%1])")
                               .arg(itemJson(0, "bob", "Default", "old"))}
            << QString() << false << false;
        QTest::newRow("nothing older")
            << QStringList{R"("backlogFill",[])"} << QString() << false << true;
        // The same empty page as in the row above, but a picture arrived ahead of it, so older
        // items did exist and the start is not reached.
        QTest::newRow("pictures only")
            << QStringList{picture, R"("backlogFill",[])"} << QString() << false << false;
        // Leaving the channel ends the request without an answer, so nothing is learnt about where
        // the channel starts.
        QTest::newRow("channel changed") << QStringList{} << "news" << false << false;
        // An index that is not a number spoils the page. It does not count as an answer, and the
        // request stays out.
        QTest::newRow("malformed page")
            << QStringList{R"("backlogFill",[{"itemIndex":"x"}])"} << QString() << true << false;
    }

    void pagingBackStates() {
        QFETCH(QStringList, serverEvents);
        QFETCH(QString, switchTo);
        QFETCH(bool, outstanding);
        QFETCH(bool, startReached);
        ChatCoreFixture core;
        SocketHandler::_instance().username = "me";
        core.connectToFakeServer();
        core.serverEvent(R"("usernameSend","me")");
        core.serverEvent(
            QStringLiteral(R"("backlogFill",[%1])").arg(itemJson(3, "bob", "Default", "held")));
        ScrollController& paging = ChatHandler::_instance().scrollController;
        QVERIFY2(!paging.startReached("Default"), "the connection's own backlog is not an answer");
        // Watches only from here on, so the changes made by connecting and by the first backlog
        // are not counted.
        QSignalSpy changes(&paging, &ScrollController::pagingChanged);

        SocketHandler::_instance().requestMore();
        QVERIFY(paging.pageOutstanding("Default"));
        // The request belongs to the channel that was current when it was made, which is Default.
        QVERIFY(!paging.pageOutstanding("news"));
        for (const QString& event : serverEvents) {
            if (event.startsWith(R"("backlogImage")")) {
                core.transport().serverText("421[" + event + "]");
            } else {
                core.serverEvent(event);
            }
        }
        if (!switchTo.isEmpty()) {
            ChatHandler::_instance().changeChannel(switchTo);
        }
        QCOMPARE(paging.pageOutstanding("Default"), outstanding);
        QCOMPARE(paging.startReached("Default"), startReached);
        // One change for the request going out and a second for its end, whether by a page or by a
        // channel switch. A picture on its own adds none, and a malformed page leaves it at one.
        QCOMPARE(changes.count(), outstanding ? 1 : 2);

        ChatHandler::_instance().clearLists();  // a reconnection: older items may exist now
        QVERIFY(!paging.startReached("Default"));
    }

    // Listeners in subscription order; changing the subscriptions while being
    // notified is safe.
    void listenersMayChangeSubscriptionsWhileNotified() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        QStringList calls;
        QObject listener;
        // The handles are declared ahead of the callbacks because the first callback captures them
        // by reference. They are filled in by the time a notification runs it.
        QMetaObject::Connection first;
        QMetaObject::Connection second;
        first = chat.subscribe(&listener, [&] {
            calls.append("first");
            QObject::disconnect(first);   // itself
            QObject::disconnect(second);  // a later one: not called this time
            chat.subscribe(&listener, [&] { calls.append("added"); });
        });
        second = chat.subscribe(&listener, [&] { calls.append("second"); });
        chat.subscribe(&listener, [&] { calls.append("third"); });
        chat.changeEditIndex(1);
        // "second" was disconnected before its turn came, and "added" joined during the round and
        // has to wait for the next one.
        QCOMPARE(calls, (QStringList{"first", "third"}));
        calls.clear();
        chat.changeEditIndex(2);
        // "first" removed itself, so it ran once and added just one listener, which stands after
        // "third" in subscription order.
        QCOMPARE(calls, (QStringList{"third", "added"}));
    }

    // A view that goes without unsubscribing is never called again, also
    // when it goes while the store is notifying.
    void destroyedListenersAreNotCalled() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        QStringList calls;
        auto gone = std::make_unique<QObject>();
        auto goneDuringNotification = std::make_unique<QObject>();
        QObject stays;
        chat.subscribe(gone.get(), [&calls] { calls.append("gone"); });
        chat.subscribe(&stays, [&] {
            calls.append("stays");
            // Runs before the listener subscribed below it, so that one is destroyed in the middle
            // of the round, ahead of its turn. In the second round the pointer is already empty
            // and the reset does nothing.
            goneDuringNotification.reset();
        });
        chat.subscribe(goneDuringNotification.get(), [&calls] { calls.append("later"); });
        // Destroyed between subscribing and the first notification, the plain case next to the one
        // that happens during a round.
        gone.reset();
        chat.changeEditIndex(1);
        QCOMPARE(calls, QStringList{"stays"});
        chat.changeEditIndex(2);
        QCOMPARE(calls, (QStringList{"stays", "stays"}));
    }
};

// Runs the tests on a QCoreApplication, without a display. The include after it is needed because
// the Q_OBJECT class is defined in a source file, so its generated code has to be compiled in
// here.
QTEST_GUILESS_MAIN(TestChatHandler)
#include "test_chat_handler.moc"
