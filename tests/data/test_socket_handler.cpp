// The chat connection with the test playing the server: what goes out, byte
// for byte, and what each server event does to the stores.
#include <QTemporaryFile>
#include <QTest>

#include "data/chat_handler.h"
#include "data/pending_sends.h"
#include "data/server_handler.h"
#include "data/socket_handler.h"
#include "data/typing_handler.h"
#include "data/user_handler.h"
#include "support/chat_core_fixture.h"

namespace {

// A connected client named "me" whose stores hold a few items.
void connectAsMe(ChatCoreFixture& core) {
    // The name is set straight on the member before connecting, because the connect handler sends
    // "usernameSet" only when there is a name, and clears the stores when it does. The backlog
    // therefore has to come after the connect, or it would be wiped.
    SocketHandler::_instance().username = "me";
    core.connectToFakeServer();
    core.serverEvent(R"("usernameSend","me")");
    // Items 1 and 2 land in "Default" and item 5 in "news". Tests that switch to "news" rely on 5
    // being its one item: it is the item they edit or delete, and the index from which older
    // history is asked.
    core.serverEvent(QStringLiteral(R"("backlogFill",[%1,%2,%3])")
                         .arg(itemJson(1, "me", "Default", "mine"),
                              itemJson(2, "bob", "Default", "his"),
                              itemJson(5, "me", "news", "elsewhere")));
    // Taking the events also empties the list, so "usernameSet" from the connect does not show up
    // in the events a test checks later.
    core.takeSentEvents();
}

// A summary of everything the stores hold, to show that an event changed
// nothing.
QString storeSnapshot() {
    ChatHandler& chat = ChatHandler::_instance();
    QStringList parts;
    // The "+" or "-" after each name makes a change visible even when an event only marks another
    // channel as having something new.
    for (const QString& channel : chat.getChannels()) {
        parts.append(channel + (chat.hasNewMessage(channel) ? "+" : "-"));
    }
    for (const ChatItemPtr& item : chat.getMessages()) {
        parts.append(item->recordText());
    }
    parts.append(chat.currentChannel());
    parts.append(UserHandler::_instance().users().join('|'));
    parts.append(TypingHandler::_instance().typingUsers().join('|'));
    parts.append(SocketHandler::_instance().username);
    return parts.join('\n');
}

}  // namespace

// Each test builds its own ChatCoreFixture before it touches the singletons, and counts on
// starting with empty stores, a fake transport and a sound counter at zero. Time passes only
// through core.clock in the tests that check back-off or timeout, so their limits can be tested to
// the millisecond.
class TestSocketHandler : public QObject {
    Q_OBJECT
  private slots:
    void noAddressNoAttempt() {
        ChatCoreFixture core;
        SocketHandler& socket = SocketHandler::_instance();
        QCOMPARE(socket.uri(), QString());
        QVERIFY(!socket.connected());
        // Each attempt to connect adds an entry to opens, which is why its size serves as the
        // count of attempts in the tests below.
        QVERIFY(core.transport().opens.isEmpty());
        socket.setUri("http://127.0.0.1:1/");
        QVERIFY(core.transport().opens.isEmpty());  // setting the address connects nothing
        QVERIFY(ChatHandler::_instance().getMessages().empty());
    }

    // Every outbound event: name, and the record text as the single argument.
    void outboundEvents() {
        ChatCoreFixture core;
        connectAsMe(core);
        SocketHandler& socket = SocketHandler::_instance();
        // Item 5 is in "news", and submitEdit() sends nothing for an item outside the current
        // channel, so the switch has to come before the edit.
        ChatHandler::_instance().changeChannel("news");

        socket.sendMessage("say \"hi\" \\");
        socket.sendTypingPing();
        // The length is given because the bytes are data, not text. They appear in the record as
        // decimal numbers: 0x89 is 137, P is 80 and N is 78.
        socket.sendImageBytes(QByteArray("\x89PN", 3));
        socket.setUsername("newname");
        // Only the outgoing copy carries the new text. The held item is untouched until the server
        // answers, so the delete on the next line still sends the content "elsewhere".
        socket.submitEdit(5, "changed \"x\"");
        socket.requestDelete(5);
        // The request names the first item held in the current channel, here 5, with null content
        // and type r.
        socket.requestMore();
        QCOMPARE(socket.username, "me");  // only the server's answer changes it
        // The picture is encoded off the UI thread; what follows waits for it.
        QCOMPARE(core.transport().sent.size(), 2);
        // Once the encoding ends, the picture goes out and the four events behind it follow in the
        // order they were called, which makes seven in total.
        finishBackgroundWork();

        const QList<QVariantList> expected = {
            {"chatMessage",
             "{itemIndex: -1, userName: \"me\", channel: \"news\", content: \"say \\\"hi\\\" \\\", "
             "type: t}"},
            {"userTyping",
             R"({itemIndex: -1, userName: "me", channel: "news", content: "t", type: t})"},
            {"image",
             R"({itemIndex: -1, userName: "me", channel: "news", content: [137, 80, 78], type: i})"},
            {"usernameSet", "newname"},
            {"edit",
             "{itemIndex: 5, userName: \"me\", channel: \"news\", content: \"changed \\\"x\\\"\", "
             "type: t}"},
            {"delete",
             R"({itemIndex: 5, userName: "me", channel: "news", content: "elsewhere", type: t})"},
            {"messageRequest",
             R"({itemIndex: 5, userName: "me", channel: "news", content: null, type: r})"},
        };
        // The lists are compared in order, so this also proves that the later events did not
        // overtake the picture.
        QCOMPARE(core.takeSentEvents(), expected);
        // Plain EVENT packets, never asking for an acknowledgement.
        core.transport().sent.clear();
        socket.sendMessage("x");
        // In "42" the 4 is an Engine.IO message and the 2 a Socket.IO event. An acknowledgement id
        // would stand between the 42 and the bracket, as in 421[, so a bracket right after 42
        // shows there is none.
        QVERIFY(core.transport().sent.value(0).startsWith("42[\"chatMessage\""));
    }

    void editAndDeleteOfItemsNotHeldSendNothing() {
        ChatCoreFixture core;
        connectAsMe(core);
        SocketHandler& socket = SocketHandler::_instance();
        socket.submitEdit(99, "x");
        socket.requestDelete(99);
        socket.submitEdit(5, "x");  // held, but in another channel than the current one
        // Item 2 is in "Default", the current channel here, so unlike item 5 above it is not the
        // channel that stops the edit that follows.
        core.serverEvent(QStringLiteral(R"("delete",%1)").arg(itemJson(2, "bob", "Default", "")));
        socket.submitEdit(2, "deleted meanwhile");
        QCOMPARE(core.takeSentEvents(), QList<QVariantList>{});
    }

    void requestMoreOneAtATime() {
        ChatCoreFixture core;
        connectAsMe(core);
        SocketHandler& socket = SocketHandler::_instance();
        // Each call drains the sent list, so it counts only the requests made since the call
        // before it. Calling it twice in a row would give 0 the second time.
        const auto requests = [&core] {
            int count = 0;
            for (const QVariantList& event : core.takeSentEvents()) {
                count += event.value(0) == "messageRequest" ? 1 : 0;
            }
            return count;
        };
        socket.requestMore();
        // The first call raised the requesting flag, and while it is up a further call sends
        // nothing.
        socket.requestMore();
        QCOMPARE(requests(), 1);
        ChatHandler::_instance().changeChannel("news");  // a channel change allows another
        socket.requestMore();
        QCOMPARE(requests(), 1);

        // Even an answer without items must lower the flag, otherwise no more history could be
        // asked for in this channel.
        core.serverEvent(R"("backlogFill",[])");  // an empty answer: ask again later
        QVERIFY(!socket.requesting());
        socket.requestMore();
        QCOMPARE(requests(), 1);

        // A picture of another channel answers too.
        core.transport().serverText(
            R"(421["backlogImage",{"itemIndex":0,"userName":"a","channel":"elsewhere","type":"i","content":"x"}])");
        QVERIFY(!socket.requesting());

        // An empty channel: nothing to ask from, and the flag stays up.
        ChatHandler::_instance().initNewChannel("empty");
        // The flag is lowered by hand first, so that the raised flag checked below can only come
        // from the requestMore() that found nothing to send.
        socket.resetRequesting();
        socket.requestMore();
        QVERIFY(socket.requesting());
        // The count below covers both calls: the first had no item to ask from and the second met
        // the raised flag.
        socket.requestMore();
        QCOMPARE(requests(), 0);
    }

    // The connect handler: "Default", "usernameSet" before anything queued,
    // stores cleared for the server to refill.
    void connectAndReconnect() {
        ChatCoreFixture core;
        connectAsMe(core);
        ChatHandler::_instance().changeChannel("news");
        UserHandler::_instance().addUsers({"me", "bob"});

        core.transport().serverClose("gone");
        QVERIFY(!SocketHandler::_instance().connected());
        // Sent while the connection is down, so the message waits in the queue. Its channel is
        // fixed now, while "news" is current, and not when it is finally delivered.
        SocketHandler::_instance().sendMessage("written offline");
        // The first retry falls between 500 and 1500 ms after the close. At 499 ms no attempt may
        // have been made yet, and at 499 + 1501 = 2000 ms the window has certainly passed.
        core.clock->advance(499);  // the shortest back-off: 1000 ms less half
        QCOMPARE(core.transport().opens.size(), 1);
        core.clock->advance(1501);  // the longest: 1000 ms and half
        QCOMPARE(core.transport().opens.size(), 2);
        core.transport().handshake();
        // "40" is the Socket.IO connect packet. The handshake before it opens only the Engine.IO
        // layer, so the connect handler does not run until this line.
        core.transport().serverText("40");

        QCOMPARE(ChatHandler::_instance().currentChannel(), "Default");
        // The channel list is empty although "Default" is the current channel: the stores are
        // cleared on connect and no backlog has arrived yet.
        QCOMPARE(ChatHandler::_instance().getChannels(), QStringList{});
        QCOMPARE(UserHandler::_instance().users(), QStringList{});
        const QList<QVariantList> sent = core.takeSentEvents();
        QCOMPARE(sent.size(), 2);
        // The name must come before the queued message, so that the server knows who is speaking
        // when the message reaches it.
        QCOMPARE(sent[0], (QVariantList{"usernameSet", "me"}));
        QCOMPARE(sent[1].value(0), "chatMessage");
        // The offline message was written in "news" and goes there.
        QVERIFY(sent[1].value(1).toString().contains("channel: \"news\""));
    }

    // What was written while away from a server goes to that server when
    // the client gets back to it, and never to another one.
    void offlineEmitsStayWithTheirServer_data() {
        // QTest runs the test function once for each row, and each QFETCH there must use the name
        // and type of a column declared here.
        QTest::addColumn<QString>("nextAddress");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<bool>("delivered");
        // The two addresses differ only in the port, which is enough to make them different
        // servers.
        const QString same = "http://127.0.0.1:3000/";
        const QString other = "http://127.0.0.1:4000/";
        QTest::newRow("message, back to the same server") << same << false << true;
        QTest::newRow("message, another server") << other << false << false;
        QTest::newRow("picture, back to the same server") << same << true << true;
        QTest::newRow("picture, another server") << other << true << false;
    }
    void offlineEmitsStayWithTheirServer() {
        QFETCH(QString, nextAddress);
        QFETCH(bool, picture);
        QFETCH(bool, delivered);
        ChatCoreFixture core;
        SocketHandler& socket = SocketHandler::_instance();
        // The address is set before connecting, so that what is written after the close belongs to
        // this server and can be told apart from the one given to changeServer().
        socket.setUri("http://127.0.0.1:3000/");
        connectAsMe(core);
        ChatHandler::_instance().changeChannel("news");
        core.transport().serverClose("gone");
        if (picture) {
            socket.sendImageBytes(QByteArray("\x89", 1));  // still being encoded at the switch
        } else {
            socket.sendMessage("written while away");
        }
        // changeServer() opens the new connection itself; no connect() is needed before the
        // handshake below.
        socket.changeServer(nextAddress);
        // The encoding is finished only after the switch and before the new connection is up. The
        // picture must therefore still be tied to the server it was written for, not to the one
        // that is current when its bytes are ready.
        finishBackgroundWork();
        core.transport().handshake();
        core.transport().serverText("40");
        QStringList sent;
        // Only the event names are collected, since the point here is which events go out and in
        // what order, not their contents.
        for (const QVariantList& event : core.takeSentEvents()) {
            sent.append(event.value(0).toString());
        }
        // "usernameSet" is expected in each row, because every new connection announces the name
        // whichever server it reaches.
        QStringList expected{"usernameSet"};
        if (delivered) {
            expected.append(picture ? "image" : "chatMessage");
        }
        QCOMPARE(sent, expected);
    }

    // Pictures the server would refuse are refused before they are read or
    // encoded, and the user is told above the composer, never by an item at
    // the top of the history.
    void oversizedPicturesLeaveANotice() {
        ChatCoreFixture core;
        connectAsMe(core);
        ChatHandler& chat = ChatHandler::_instance();
        chat.changeChannel("news");
        SocketHandler& socket = SocketHandler::_instance();
        PendingSends& pending = PendingSends::_instance();

        // One byte over the limit is enough. For bytes handed over directly the notice is there as
        // soon as the call returns, with no background work to wait for.
        socket.sendImageBytes(QByteArray(SocketHandler::kMaxPictureBytes + 1, '\0'));
        QCOMPARE(pending.notice(), SocketHandler::kPictureTooLarge);
        // The notice is emptied so that the second check cannot pass on the text left by the first
        // picture.
        pending.setNotice({});

        QTemporaryFile file;
        QVERIFY(file.open());
        QVERIFY(file.resize(SocketHandler::kMaxPictureBytes + 1));  // sparse: nothing to read
        file.close();
        // With a file the notice is checked only once background work has ended, unlike the bytes
        // above.
        socket.sendImageFile(file.fileName());
        finishBackgroundWork();
        QCOMPARE(pending.notice(), SocketHandler::kPictureTooLarge);
        // A local notice would be stored under kLocalIndex in the current channel, so finding
        // nothing there shows that the history was left alone.
        QVERIFY(chat.getItem("news", ChatItem::kLocalIndex) == nullptr);
        QVERIFY(pending.isEmpty());
        QCOMPARE(core.transport().sent, QStringList{});
        QCOMPARE(core.sound->plays, 0);
    }

    // Local notices have no number on the server: asking for what comes
    // before one would answer nothing, however much history there is.
    void requestMoreSkipsLocalNotices() {
        ChatCoreFixture core;
        connectAsMe(core);
        core.serverEvent(R"("connect_error","x")");  // cannot come from a server: ignored
        // "Default" now holds items 1 and 2 and one notice at kLocalIndex. The request has to
        // start from 1, the lowest number the server knows.
        ChatHandler::_instance().addChatItem(std::make_unique<ChatItem>(
            ChatItem::kLocalIndex, "System", "Default", "Error! x", "t"));
        SocketHandler::_instance().requestMore();
        const QList<QVariantList> sent = core.takeSentEvents();
        QCOMPARE(sent.size(), 1);
        // QVERIFY2 prints the whole record text on failure, which shows the index that was sent
        // instead.
        QVERIFY2(sent[0].value(1).toString().startsWith("{itemIndex: 1,"),
                 qPrintable(sent[0].value(1).toString()));
    }

    void connectWithoutANameSendsAndClearsNothing() {
        ChatCoreFixture core;
        // No username is set in this test. The connect handler then neither sends "usernameSet"
        // nor clears the stores, so this item's channel is still listed after the connect.
        ChatHandler::_instance().addChatItem(std::make_unique<ChatItem>(3, "a", "news", "x", "t"));
        ChatHandler::_instance().changeChannel("news");
        core.connectToFakeServer();
        QCOMPARE(core.takeSentEvents(), QList<QVariantList>{});
        QCOMPARE(ChatHandler::_instance().getChannels(), (QStringList{"Default", "news"}));
        // The return to "Default" happens on connect with or without a name; only the clearing and
        // the sending depend on having one.
        QCOMPARE(ChatHandler::_instance().currentChannel(), "Default");
    }

    void usernameSendConfirmsAndRecordsTheServer() {
        ChatCoreFixture core;
        SocketHandler& socket = SocketHandler::_instance();
        socket.setUri("http://127.0.0.1:3000/");
        core.connectToFakeServer();
        // The name has a letter outside ASCII, so the comparison below also shows that UTF-8 from
        // the server is decoded correctly.
        core.serverEvent(R"("usernameSend","zoë")");
        QCOMPARE(socket.username, "zoë");
        QCOMPARE(ServerHandler::_instance().serverList, QStringList{"http://127.0.0.1:3000/"});
    }

    void failedAttemptsLeaveOneNotice() {
        ChatCoreFixture core;
        SocketHandler& socket = SocketHandler::_instance();
        socket.setUri("http://127.0.0.1:1/");
        socket.connect();
        core.transport().refuseOpen("Connection refused");
        // Each notice becomes one line of index, user and text, so a single comparison checks its
        // content and also how many there are.
        const auto notices = [] {
            QStringList texts;
            for (const ChatItemPtr& item : ChatHandler::_instance().getMessages()) {
                // The last arg() takes both strings at once, so a percent sign followed by a digit
                // in the user name is not mistaken for a place to fill.
                texts.append(QStringLiteral("%1 %2: %3")
                                 .arg(item->itemIndex)
                                 .arg(item->userName, item->content.toString()));
            }
            return texts;
        };
        QCOMPARE(notices(), QStringList{"-1 System: Error! Connection refused"});
        // 1500 ms is the longest first back-off, so the second attempt must have been made by now,
        // wherever in the window it fell.
        core.clock->advance(1500);
        QCOMPARE(core.transport().opens.size(), 2);
        core.transport().refuseOpen("Host unreachable");
        // The second failure replaces the first notice instead of adding to it, so a long outage
        // does not fill the history with errors.
        QCOMPARE(notices(), QStringList{"-1 System: Error! Host unreachable"});
        QCOMPARE(core.sound->plays, 0);
    }

    // A timed-out attempt: the error notice, at once replaced by the
    // farewell; the socket keeps trying all the same.
    void timedOutAttemptNotices() {
        SocketIoOptions quick;
        // Short times keep the steps small. With the delay and its maximum both at 10 ms, the
        // retry is expected no later than 10 ms after the timeout.
        quick.timeoutMs = 50;
        quick.reconnectionDelayMs = 10;
        quick.reconnectionDelayMaxMs = 10;
        ChatCoreFixture core(ChatCoreFixture::Transport::Fake, quick);
        QStringList seen;
        QObject listener;
        // The farewell replaces the error within the same clock step, so reading the store
        // afterwards would show only the last one. Recording the messages at each notification
        // catches both.
        ChatHandler::_instance().subscribe(&listener, [&seen] {
            for (const ChatItemPtr& item : ChatHandler::_instance().getMessages()) {
                seen.append(item->content.toString());
            }
        });
        SocketHandler::_instance().setUri("http://127.0.0.1:9/");
        SocketHandler::_instance().connect();  // the fake never answers
        // One millisecond short of the 50 ms limit nothing may have been reported; the single
        // millisecond added below brings the timeout.
        core.clock->advance(49);
        QCOMPARE(seen, QStringList{});
        core.clock->advance(1);
        QCOMPARE(seen, (QStringList{"Error! timeout", "Im going to stop trying now :) (timeout)"}));
        QCOMPARE(ChatHandler::_instance().getMessages().size(), size_t(1));
        core.clock->advance(10);
        QCOMPARE(core.transport().opens.size(), 2);
    }

    void pictureEventsAreAcknowledgedAfterStoring() {
        ChatCoreFixture core;
        connectAsMe(core);
        // Starting at -1 separates "never notified" from "notified while the channel was empty".
        int heldWhenAcked = -1;
        QObject listener;
        ChatHandler::_instance().subscribe(&listener, [&] {
            heldWhenAcked = static_cast<int>(ChatHandler::_instance().getMessages().size());
        });
        core.transport().sent.clear();
        core.transport().serverText(
            R"(451-7["image",{"itemIndex":3,"userName":"bob","channel":"Default","type":"i","content":{"_placeholder":true,"num":0}}])");
        // The first byte, 0x04, is the Engine.IO message type and not part of the picture. Five
        // bytes arrive and the four after it are expected as the stored content.
        core.transport().serverBinary(QByteArray("\x04\x89PNG", 5));
        // The packet began with 451-7: a binary event with one attachment and acknowledgement id
        // 7. The answer 437[] is an acknowledgement, 43, for id 7 with no arguments.
        QCOMPARE(core.transport().sent, QStringList{"437[]"});
        // The count covers only the current channel: items 1 and 2 from the backlog plus the new
        // picture. Item 5 is in "news" and does not count.
        QCOMPARE(heldWhenAcked, 3);
        QCOMPARE(ChatHandler::_instance().getItem("Default", 3)->content.toByteArray(),
                 QByteArray("\x89PNG"));
        QCOMPARE(core.sound->plays, 1);
    }

    // Server events the client cannot use are dropped whole: no store
    // changes, no notification, no acknowledgement, and the connection
    // keeps working.
    void malformedEventsAreDropped_data() {
        QTest::addColumn<QString>("packet");
        // A valid item, so that the rows using it can be refused only for what surrounds it, such
        // as an extra argument or a missing list.
        const QString good = itemJson(9, "bob", "Default", "x");
        // Wraps the arguments in a plain event without an acknowledgement id. Rows that need an id
        // write the packet out, as in 423[ or 424[.
        const auto event = [](const QString& args) { return "42[" + args + "]"; };
        QTest::newRow("chatMessage: not an object") << event(R"("chatMessage","text")");
        QTest::newRow("chatMessage: list") << event(R"("chatMessage",[1,2])");
        QTest::newRow("chatMessage: missing key")
            << event(R"("chatMessage",{"itemIndex":9,"userName":"bob","type":"t"})");
        QTest::newRow("chatMessage: null user") << event(
            R"("chatMessage",{"itemIndex":9,"userName":null,"channel":"Default","type":"t"})");
        QTest::newRow("chatMessage: wrong kind") << event(
            R"("chatMessage",{"itemIndex":9,"userName":"bob","channel":"Default","type":1})");
        QTest::newRow("chatMessage: fractional index") << event(
            R"("chatMessage",{"itemIndex":9.5,"userName":"bob","channel":"Default","type":"t"})");
        // The value is a whole number, but written with a fraction it is refused just like 9.5.
        QTest::newRow("chatMessage: index 9.0") << event(
            R"("chatMessage",{"itemIndex":9.0,"userName":"bob","channel":"Default","type":"t"})");
        QTest::newRow("chatMessage: no argument") << event(R"("chatMessage")");
        QTest::newRow("chatMessage: two arguments") << event("\"chatMessage\"," + good + ",1");
        // The rule runs both ways: a "chatMessage" that asks for an acknowledgement is dropped,
        // and so is an "image" that does not ask for one.
        QTest::newRow("chatMessage: asks for an ack") << "423[\"chatMessage\"," + good + "]";
        // The valid item stands before the bad one, so storing items while still checking the list
        // would leave item 9 behind and change the snapshot.
        QTest::newRow("backlogFill: one bad element")
            << event("\"backlogFill\",[" + good +
                     R"(,{"itemIndex":"10","userName":"b","channel":"Default","type":"t"}])");
        QTest::newRow("backlogFill: not a list") << event("\"backlogFill\"," + good);
        QTest::newRow("backlogFill: null element") << event("\"backlogFill\",[" + good + ",null]");
        QTest::newRow("image: no ack request") << event("\"image\"," + good);
        QTest::newRow("image: bad item")
            << R"(424["image",{"itemIndex":1.5,"userName":"bob","channel":"Default","type":"i"}])";
        QTest::newRow("image: no argument") << "424[\"image\"]";
        QTest::newRow("backlogImage: bad item")
            << R"(424["backlogImage",{"itemIndex":1,"userName":"bob","type":"i"}])";
        QTest::newRow("usernameSend: number") << event(R"("usernameSend",7)");
        QTest::newRow("userListSend: not a list") << event(R"("userListSend","bob")");
        // As with the backlog, one bad entry condemns the whole list, and "bob" must not be added.
        QTest::newRow("userListSend: a number inside") << event(R"("userListSend",["bob",7])");
        QTest::newRow("userJoin: object") << event(R"("userJoin",{"name":"bob"})");
        QTest::newRow("userLeave: null") << event(R"("userLeave",null)");
        QTest::newRow("userTyping: bad item")
            << event(R"("userTyping",{"itemIndex":-1,"userName":"bob","channel":"Default"})");
        QTest::newRow("edit: bad item")
            << event(R"("edit",{"itemIndex":2,"userName":"bob","channel":"Default","type":null})");
        QTest::newRow("delete: bad item")
            << event(R"("delete",{"itemIndex":"2","channel":"Default"})");
        // These two rows carry well-formed items. They are dropped because the client holds no
        // channel "nowhere", and they must not create it.
        QTest::newRow("edit: channel not held")
            << event("\"edit\"," + itemJson(2, "bob", "nowhere", "x"));
        QTest::newRow("delete: channel not held")
            << event("\"delete\"," + itemJson(2, "bob", "nowhere", "x"));
        // "connect_error" is raised by the client's own socket; under that name a packet from the
        // server must not produce an error notice.
        QTest::newRow("server tries a client event") << event(R"("connect_error","fake")");
    }
    void malformedEventsAreDropped() {
        QFETCH(QString, packet);
        ChatCoreFixture core;
        connectAsMe(core);
        // Raises the requesting flag, so that the check further down can show that a bad
        // "backlogFill" or "backlogImage" does not count as an answer.
        SocketHandler::_instance().requestMore();
        core.transport().sent.clear();
        const QString before = storeSnapshot();
        int notifications = 0;
        // One counter serves all three stores, so a notification from any of them makes the test
        // fail, even if the data ended up the same.
        const auto count = [&notifications] { ++notifications; };
        QObject listener;
        ChatHandler::_instance().subscribe(&listener, count);
        UserHandler::_instance().subscribe(&listener, count);
        TypingHandler::_instance().subscribe(&listener, count);

        core.transport().serverText(packet);

        QCOMPARE(storeSnapshot(), before);
        QCOMPARE(notifications, 0);
        QCOMPARE(core.transport().sent, QStringList{});  // no acknowledgement
        QVERIFY(SocketHandler::_instance().requesting());
        QCOMPARE(core.sound->plays, 0);
        QVERIFY(SocketHandler::_instance().connected());
        // The index 20 is used by none of the rows, so finding it proves that this event was
        // handled after the bad one.
        core.serverEvent("\"chatMessage\"," + itemJson(20, "bob", "Default", "still working"));
        QVERIFY(ChatHandler::_instance().getItem("Default", 20) != nullptr);
    }

    // The chime's player is made when connecting, not by the first message
    // (making it takes tens of milliseconds, in the middle of a flood).
    void chimeIsReadyBeforeTheFirstMessage() {
        ChatCoreFixture core;
        QCOMPARE(core.sound->playersMade, 0);
        connectAsMe(core);
        QCOMPARE(core.sound->playersMade, 1);
        // The backlog in connectAsMe() held an item from bob, yet filling in history rings
        // nothing; only the live message below does.
        QCOMPARE(core.sound->plays, 0);
        core.serverEvent("\"chatMessage\"," + itemJson(1, "bob", "Default", "hi"));
        QCOMPARE(core.sound->plays, 1);
        QCOMPARE(core.sound->playersMade, 1);
    }

    void imageFromFile() {
        ChatCoreFixture core;
        connectAsMe(core);
        QTemporaryFile file;
        QVERIFY(file.open());
        // The length of 3 is needed because the data starts with a zero byte, where a plain C
        // string would end.
        file.write(QByteArray("\x00\xff\x10", 3));
        // Closing writes the buffered bytes to disk, so the background reader finds all three. The
        // file itself stays until the QTemporaryFile is destroyed.
        file.close();
        SocketHandler& socket = SocketHandler::_instance();
        socket.sendImageFile(file.fileName());
        QVERIFY(core.transport().sent.isEmpty());  // read off the UI thread first
        // The macro runs the event loop while it waits, which lets the result of the background
        // read come back and be sent.
        QTRY_COMPARE(core.transport().sent.size(), 1);
        QCOMPARE(
            core.takeSentEvents().value(0).value(1).toString(),
            R"({itemIndex: -1, userName: "me", channel: "Default", content: [0, 255, 16], type: i})");

        socket.sendImageFile(file.fileName() + ".missing");
        socket.sendImageFile(QDir::tempPath());  // a folder
        socket.sendImageFile(QString());
        // Without waiting here, the empty list below would prove nothing, as the reads might not
        // have been tried yet.
        finishBackgroundWork();
        QCOMPARE(core.transport().sent, QStringList{});
    }
};

// The guiless main creates a QCoreApplication, which gives the event loop that the background work
// needs without requiring a display. The include after it is needed because a class with Q_OBJECT
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSocketHandler)
#include "test_socket_handler.moc"
