#include <QDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThreadPool>
#include <functional>

#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/sound_handler.h"
#include "data/typing_handler.h"
#include "data/user_handler.h"
#include "support/chat_core_fixture.h"
#include "support/js_peer_process.h"
#include "support/node_server.h"

// The chat connection against the reference server (server/index.js), with
// a second participant on the JavaScript socket.io client
// (tests/support/js_peer.js) that sends what the test asks for and reports
// what it receives.
namespace {

constexpr int kWaitMs = 10000;
// The first retry comes 0.5 to 1.5 s after the connection is lost, later
// ones up to 5 s apart.
constexpr int kReconnectWaitMs = 15000;

const QString kDefault = QStringLiteral("Default");

SocketHandler& socket() {
    return SocketHandler::_instance();
}

ChatHandler& chat() {
    return ChatHandler::_instance();
}

QStringList users() {
    return UserHandler::_instance().users();
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QVariantMap command(const QString& what, QVariantMap fields = {}) {
    fields.insert("do", what);
    return fields;
}

QVariantMap peerMessage(const QString& channel, const QString& text) {
    return command("message", {{"channel", channel}, {"text", text}});
}

QVariantMap peerImage(const QString& channel, const QByteArray& bytes) {
    return command("image",
                   {{"channel", channel}, {"base64", QString::fromLatin1(bytes.toBase64())}});
}

// The item an event the peer received carries as its first argument.
QVariantMap itemOf(const QVariantList& args) {
    return args.value(0).toMap();
}

// Matches events whose item is by that user and has that content.
JsPeerProcess::Predicate itemBy(const QString& user, const QVariant& content) {
    return [user, content](const QVariantList& args) {
        const QVariantMap item = itemOf(args);
        return item.value("userName").toString() == user && item.value("content") == content;
    };
}

// The items the peer received with an event, oldest first.
QList<QVariantMap> peerItems(const JsPeerProcess& peer, const QString& event) {
    QList<QVariantMap> items;
    for (const JsPeerProcess::Event& received : peer.events(event)) {
        items.append(itemOf(received.args));
    }
    return items;
}

// The current channel's items as "index user content" (pictures by size).
QStringList heldLines() {
    QStringList lines;
    for (const ChatItemPtr& item : chat().getMessages()) {
        const QString content =
            item->type == ChatItem::kImage
                ? QStringLiteral("<%1 bytes>").arg(item->content.toByteArray().size())
                : item->content.toString();
        lines.append(QStringLiteral("%1 %2 %3").arg(item->itemIndex).arg(item->userName, content));
    }
    return lines;
}

// The first item of the current channel with that content.
const ChatItem* heldWith(const QVariant& content) {
    for (const ChatItemPtr& item : chat().getMessages()) {
        if (item->content == content) {
            return item.get();
        }
    }
    return nullptr;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Every byte value, in an order that is not a plain count.
QByteArray allByteValues(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    }
    return bytes;
}

// Our file reads run on the thread pool and report back through the event
// loop; afterwards every picture read from a file has been sent.
struct TextCase {
    const char* name;
    QString text;
};

QList<TextCase> textCases() {
    const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");
    return {
        {"quotes", "He said \"hi\" and \"\""},
        {"only a quote", "\""},
        {"backslashes", "a\\b \\\\ \\\" c\\\\\""},
        {"trailing backslash", "ends with \\"},
        {"line breaks", "one\ntwo\r\nthree\tfour\n"},
        {"non-ASCII", "Grüße, 日本語, עברית"},
        {"astral", astral + QString::fromUtf8(" \xF0\x9D\x84\x9E ") + astral},
        {"record-like", "x\", content: \"y\", type: t}"},
        {"empty", ""},
        {"longest", QString(19998, 'x') + astral},
    };
}

// One chat server, our client on a real socket, and a JavaScript peer; all
// fresh for each test.
struct LiveChat {
    NodeServer server{"index.js"};
    ChatCoreFixture core{ChatCoreFixture::Transport::Real};
    JsPeerProcess peer;

    // Connects our client, then asks for the name; true once the server
    // confirmed it and sent the user list.
    bool connectAs(const QString& name) {
        socket().setUri(server.address());
        socket().connect();
        if (!waitUntil([] { return socket().connected(); })) {
            return false;
        }
        socket().setUsername(name);
        return waitUntil([name] { return socket().username == name && users().contains(name); });
    }

    // The usual start: the server, our client under ourName, then the peer
    // under peerName; true once both names are confirmed.
    bool start(const QString& ourName, const QString& peerName) {
        return server.start() && connectAs(ourName) && startPeerAs(peerName);
    }

    // Starts the peer on our server with a confirmed name ("bob" below).
    bool startPeerAs(const QString& name) { return startPeer(peer, server, name); }

    static bool startPeer(JsPeerProcess& peer, const NodeServer& server, const QString& name) {
        if (!peer.start(server.address())) {
            return false;
        }
        peer.send(command("setName", {{"name", name}}));
        return peer.waitFor("usernameSend",
                            [name](const QVariantList& args) { return args.value(0) == name; });
    }

    // Sends a message from the peer and waits until the server has stored
    // it (the peer hears its own message back); returns its index.
    qint64 peerSays(const QString& channel, const QString& text) {
        peer.send(peerMessage(channel, text));
        if (!peer.waitFor("chatMessage", itemBy("bob", text))) {
            return -1;
        }
        for (const QVariantMap& item : peerItems(peer, "chatMessage")) {
            if (item.value("content") == text && item.value("channel") == channel) {
                return item.value("itemIndex").toLongLong();
            }
        }
        return -1;
    }
};

// The same with a second chat server, for moving between servers, and a
// second JavaScript peer, "carl", on it.
struct TwoServerChat : LiveChat {
    NodeServer second{"index.js"};
    JsPeerProcess carl;

    bool startBoth() { return server.start() && second.start(); }
    bool startCarlOnSecond() { return startPeer(carl, second, "carl"); }
};

}  // namespace

class TestSocketHandlerLive : public QObject {
    Q_OBJECT
  private slots:
    // Texts go through the record text to the server and back as JSON; each
    // must arrive exactly as written, on both sides.
    void textMessagesBothWays() {
        LiveChat live;
        QVERIFY(live.start("ann", "bob"));
        const QList<TextCase> cases = textCases();

        for (const TextCase& c : cases) {
            socket().sendMessage(c.text);
        }
        QVERIFY(live.peer.waitFor("chatMessage", itemBy("ann", cases.last().text)));
        const QList<QVariantMap> atPeer = peerItems(live.peer, "chatMessage");
        QCOMPARE(atPeer.size(), cases.size());
        QTRY_COMPARE_WITH_TIMEOUT(chat().getMessages().size(), size_t(cases.size()), kWaitMs);
        for (int i = 0; i < cases.size(); ++i) {
            const char* name = cases.at(i).name;
            const QString& text = cases.at(i).text;
            QVERIFY2(atPeer.at(i).value("content").toString() == text, name);
            QVERIFY2(atPeer.at(i).value("userName").toString() == "ann", name);
            const ChatItem& held = *chat().getMessages().at(i);
            QVERIFY2(held.itemIndex == atPeer.at(i).value("itemIndex").toLongLong(), name);
            QVERIFY2(held.content.toString() == text, name);
            QVERIFY2(held.userName == "ann" && held.type == ChatItem::kText, name);
        }
        QCOMPARE(live.core.sound->plays, 0);  // our own messages are silent

        for (const TextCase& c : cases) {
            live.peer.send(peerMessage(kDefault, c.text));
        }
        QTRY_COMPARE_WITH_TIMEOUT(chat().getMessages().size(), size_t(2 * cases.size()), kWaitMs);
        for (int i = 0; i < cases.size(); ++i) {
            const ChatItem& held = *chat().getMessages().at(cases.size() + i);
            QVERIFY2(held.content.toString() == cases.at(i).text, cases.at(i).name);
            QVERIFY2(held.userName == "bob", cases.at(i).name);
        }
        QCOMPARE(live.core.sound->plays, 1);  // one chime for the burst
        QVERIFY(!chat().hasNewMessage(kDefault));

        // A message in another channel marks that channel.
        live.core.clock->advance(SoundHandler::kBurstMs);
        const qint64 index = live.peerSays("side", "over here");
        QTRY_VERIFY_WITH_TIMEOUT(chat().getItem("side", index) != nullptr, kWaitMs);
        QCOMPARE(chat().getItem("side", index)->content.toString(), "over here");
        QVERIFY(chat().hasNewMessage("side"));
        QCOMPARE(chat().currentChannel(), kDefault);
        QCOMPARE(live.core.sound->plays, 2);
    }

    // The name the server confirms is the author of everything we send, and
    // how our own items are told from others'.
    void ourNameIsConfirmedAndUsed_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QString("ann");
        QTest::newRow("non-ASCII") << QString("Zoë Ångström");
        QTest::newRow("quotes and backslashes") << QString("\"q\" \\ b\\");
        QTest::newRow("record-like") << QString("\", channel: \"x");
        QTest::newRow("16 code units, astral last")
            << QString(14, 'n') + QString::fromUtf8("\xF0\x9F\x98\x80");
    }
    void ourNameIsConfirmedAndUsed() {
        QFETCH(QString, name);
        LiveChat live;
        QVERIFY(live.start(name, "bob"));
        QVERIFY(live.peer.waitFor("userListSend", [name](const QVariantList& args) {
            return args.value(0).toStringList().contains(name);
        }));

        socket().sendMessage("hello");
        socket().sendTypingPing();
        QVERIFY(live.peer.waitFor("chatMessage", itemBy(name, "hello")));
        QVERIFY(live.peer.waitFor("userTyping", itemBy(name, "t")));
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("hello") != nullptr, kWaitMs);
        QCOMPARE(heldWith("hello")->userName, name);
        QCOMPARE(live.core.sound->plays, 0);

        live.peerSays(kDefault, "hi back");
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("hi back") != nullptr, kWaitMs);
        QCOMPARE(live.core.sound->plays, 1);
    }

    // Until a name is confirmed the server takes nothing from us; names it
    // refuses change nothing anywhere.
    void serverIgnoresUsUntilNamed() {
        LiveChat live;
        QVERIFY(live.server.start());
        QVERIFY(live.startPeerAs("bob"));
        socket().setUri(live.server.address());
        socket().connect();
        QTRY_VERIFY_WITH_TIMEOUT(socket().connected(), kWaitMs);

        socket().sendMessage("nameless");
        socket().setUsername("");
        socket().setUsername(QString(17, 'x'));
        socket().setUsername("ann");
        QTRY_COMPARE_WITH_TIMEOUT(socket().username, "ann", kWaitMs);
        socket().sendMessage("named");
        QVERIFY(live.peer.waitFor("chatMessage", itemBy("ann", "named")));
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("named") != nullptr, kWaitMs);

        QCOMPARE(peerItems(live.peer, "chatMessage").size(), 1);
        QCOMPARE(heldLines(), QStringList{"0 ann named"});
        QStringList joined;
        for (const JsPeerProcess::Event& event : live.peer.events("userJoin")) {
            joined.append(event.args.value(0).toString());
        }
        QCOMPARE(joined, QStringList{"ann"});
        QCOMPARE(sorted(users()), (QStringList{"ann", "bob"}));
    }

    // Pictures go out as decimal byte lists inside the record text and come
    // back as binary attachments; both must keep every byte.
    void picturesBothWays() {
        LiveChat live;
        QVERIFY(live.start("ann", "bob"));

        const QByteArray sentBytes = allByteValues(4096);
        socket().sendImageBytes(sentBytes);
        QVERIFY(live.peer.waitFor("image", itemBy("ann", sentBytes)));

        QTemporaryFile file;
        QVERIFY(file.open());
        const QByteArray fileBytes = allByteValues(3001).mid(5);
        QCOMPARE(file.write(fileBytes), fileBytes.size());
        file.close();
        socket().sendImageFile(file.fileName());
        QVERIFY(live.peer.waitFor("image", itemBy("ann", fileBytes)));

        // Paths that cannot be read send nothing: once the reads are done,
        // a later message is the next thing the peer hears from us.
        socket().sendImageFile(file.fileName() + ".missing");
        socket().sendImageFile(QDir::tempPath());
        finishBackgroundWork();
        socket().sendMessage("after the pictures");
        QVERIFY(live.peer.waitFor("chatMessage", itemBy("ann", "after the pictures")));
        QCOMPARE(live.peer.events("image").size(), 2);

        const QByteArray peerBytes = allByteValues(2000);
        live.peer.send(peerImage(kDefault, peerBytes));
        QVERIFY(live.peer.waitFor("image", itemBy("bob", peerBytes)));

        const QStringList expected{"0 ann <4096 bytes>", "1 ann <2996 bytes>",
                                   "2 ann after the pictures", "3 bob <2000 bytes>"};
        QTRY_COMPARE_WITH_TIMEOUT(heldLines(), expected, kWaitMs);
        const QList<QByteArray> pictures{sentBytes, fileBytes, QByteArray(), peerBytes};
        const auto checkPictures = [&pictures] {
            for (int i : {0, 1, 3}) {
                const ChatItem& held = *chat().getMessages().at(i);
                QCOMPARE(held.type, ChatItem::kImage);
                QCOMPARE(held.content.typeId(), QMetaType::QByteArray);
                QVERIFY(held.content.toByteArray() == pictures.at(i));
            }
        };
        checkPictures();
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(live.core.sound->plays, 1);

        // Connecting again brings the pictures back through the backlog,
        // just as exact and without a sound.
        socket().disconnect();
        QVERIFY(!socket().connected());
        socket().connect();
        QTRY_VERIFY_WITH_TIMEOUT(socket().connected(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(heldLines(), expected, kWaitMs);
        checkPictures();
        QCOMPARE(live.core.sound->plays, 1);
    }

    // The user list follows the server: our own name first, then who joins
    // and who leaves, whether cleanly or by dying.
    void userListFollowsJoinsAndLeaves() {
        LiveChat live;
        QVERIFY(live.server.start());
        QVERIFY(live.connectAs("ann"));
        QCOMPARE(users(), QStringList{"ann"});

        QVERIFY(live.startPeerAs("bob"));
        QTRY_COMPARE_WITH_TIMEOUT(users(), (QStringList{"ann", "bob"}), kWaitMs);
        QVERIFY(live.peer.waitFor("userListSend", [](const QVariantList& args) {
            return sorted(args.value(0).toStringList()) == QStringList{"ann", "bob"};
        }));

        auto carl = std::make_unique<JsPeerProcess>();
        QVERIFY(LiveChat::startPeer(*carl, live.server, "carl"));
        QTRY_COMPARE_WITH_TIMEOUT(users(), (QStringList{"ann", "bob", "carl"}), kWaitMs);

        live.peer.close();
        QTRY_COMPARE_WITH_TIMEOUT(users(), (QStringList{"ann", "carl"}), kWaitMs);
        carl.reset();  // killed, not closed
        QTRY_COMPARE_WITH_TIMEOUT(users(), QStringList{"ann"}, kWaitMs);
    }

    // A new name replaces the old one for everyone and becomes the author of
    // what we send next; a name the server refuses changes nothing.
    void renameReplacesOurName() {
        LiveChat live;
        QVERIFY(live.start("ann", "bob"));
        live.peerSays(kDefault, "before");
        QTRY_COMPARE_WITH_TIMEOUT(heldLines(), QStringList{"0 bob before"}, kWaitMs);

        socket().setUsername(QString(17, 'x'));
        socket().setUsername("anna");
        QTRY_COMPARE_WITH_TIMEOUT(socket().username, "anna", kWaitMs);
        QVERIFY(live.peer.waitFor(
            "userJoin", [](const QVariantList& args) { return args.value(0) == "anna"; }));
        QVERIFY(live.peer.waitFor("userLeave",
                                  [](const QVariantList& args) { return args.value(0) == "ann"; }));

        socket().sendMessage("after");
        QVERIFY(live.peer.waitFor("chatMessage", itemBy("anna", "after")));
        QTRY_COMPARE_WITH_TIMEOUT(heldLines(), (QStringList{"0 bob before", "1 anna after"}),
                                  kWaitMs);
        QCOMPARE(live.peer.events("userJoin").size(), 1);
        QCOMPARE(live.core.sound->plays, 1);

        // The server answers a rename with its whole list of names.
        QCOMPARE(sorted(users()), (QStringList{"anna", "bob"}));
    }

    // Typing notices of others in the current channel show for three
    // seconds or until their message; ours reach the others with our channel.
    void typingNoticesBothWays() {
        LiveChat live;
        QVERIFY(live.start("ann", "bob"));
        TypingHandler& typing = TypingHandler::_instance();

        live.peer.send(command("typing", {{"channel", kDefault}}));
        QTRY_COMPARE_WITH_TIMEOUT(typing.typingUsers(), QStringList{"bob"}, kWaitMs);
        live.core.clock->advance(2999);
        QCOMPARE(typing.typingUsers(), QStringList{"bob"});
        live.core.clock->advance(1);
        QCOMPARE(typing.typingUsers(), QStringList{});

        // Typing elsewhere is not shown; the picture after it only tells us
        // the notice has been handled.
        live.peer.send(command("typing", {{"channel", "side"}}));
        live.peer.send(peerImage("side", "abc"));
        QTRY_VERIFY_WITH_TIMEOUT(chat().getItem("side", 0) != nullptr, kWaitMs);
        QCOMPARE(typing.typingUsers(), QStringList{});

        // A message ends the notice at once.
        live.peer.send(command("typing", {{"channel", kDefault}}));
        QTRY_COMPARE_WITH_TIMEOUT(typing.typingUsers(), QStringList{"bob"}, kWaitMs);
        live.peer.send(peerMessage(kDefault, "done typing"));
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("done typing") != nullptr, kWaitMs);
        QCOMPARE(typing.typingUsers(), QStringList{});

        const auto typingIn = [](const QString& channel) {
            return [channel](const QVariantList& args) {
                const QVariantMap item = itemOf(args);
                return item.value("userName") == "ann" && item.value("channel") == channel;
            };
        };
        socket().sendTypingPing();
        QVERIFY(live.peer.waitFor("userTyping", typingIn(kDefault)));
        chat().initNewChannel("fresh");
        socket().sendTypingPing();
        QVERIFY(live.peer.waitFor("userTyping", typingIn("fresh")));
    }

    // A new client gets each channel's newest page, then older pages one
    // request at a time until it holds the whole history.
    void backlogPagesUntilEverythingIsHeld() {
        LiveChat live;
        QVERIFY(live.server.start());
        QVERIFY(live.startPeerAs("bob"));
        // Two pictures among the texts: one in the newest page, one in the
        // oldest; a page sends its pictures before its texts.
        constexpr int kCount = 120;
        const auto isPicture = [](int i) { return i == 10 || i == 90; };
        const auto pictureBytes = [](int i) { return allByteValues(300 + i); };
        for (int i = 0; i < kCount; ++i) {
            live.peer.send(isPicture(i) ? peerImage(kDefault, pictureBytes(i))
                                        : peerMessage(kDefault, QStringLiteral("m%1").arg(i)));
        }
        for (const char* text : {"s0", "s1", "s2"}) {
            live.peer.send(peerMessage("side", text));
        }
        QVERIFY(live.peer.waitFor("chatMessage", itemBy("bob", "s2")));

        QVERIFY(live.connectAs("ann"));
        QTRY_COMPARE_WITH_TIMEOUT(chat().getMessages().size(), size_t(50), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(chat().getItem("side", 2) != nullptr, kWaitMs);
        for (qint64 i = 0; i < 3; ++i) {
            QCOMPARE(chat().getItem("side", i)->content.toString(), QStringLiteral("s%1").arg(i));
        }
        QCOMPARE(chat().getMessages().front()->itemIndex, kCount - 50);
        QCOMPARE(chat().getMessages().back()->itemIndex, kCount - 1);
        QCOMPARE(live.core.sound->plays, 0);
        QVERIFY(!chat().hasNewMessage("side"));

        // A second request while the first is out is not sent: up to our own
        // message after both, exactly one page (texts only) and that message
        // arrive.
        int changes = 0;
        auto listener = std::make_unique<QObject>();
        chat().subscribe(listener.get(), [&changes] { ++changes; });
        socket().requestMore();
        QVERIFY(socket().requesting());
        socket().requestMore();
        socket().sendMessage("mine");
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("mine") != nullptr, kWaitMs);
        listener.reset();
        QCOMPARE(changes, 2);
        QCOMPARE(chat().getMessages().size(), size_t(101));
        QCOMPARE(chat().getMessages().front()->itemIndex, kCount - 100);

        for (int round = 0; round < 5 && chat().getMessages().front()->itemIndex > 0; ++round) {
            socket().requestMore();
            QTRY_VERIFY_WITH_TIMEOUT(!socket().requesting(), kWaitMs);
        }
        // At the start of history the answer is an empty page.
        socket().requestMore();
        QTRY_VERIFY_WITH_TIMEOUT(!socket().requesting(), kWaitMs);

        const ChatHandler::ChatList& held = chat().getMessages();
        QCOMPARE(held.size(), size_t(kCount + 1));
        for (int i = 0; i < kCount; ++i) {
            const ChatItem& item = *held.at(i);
            QCOMPARE(item.itemIndex, i);
            if (isPicture(i)) {
                QCOMPARE(item.type, ChatItem::kImage);
                QVERIFY(item.content.toByteArray() == pictureBytes(i));
            } else {
                QCOMPARE(item.content.toString(), QStringLiteral("m%1").arg(i));
            }
        }
        QCOMPARE(held.back()->itemIndex, kCount);
        QCOMPARE(live.core.sound->plays, 0);
    }

    // Edits and deletions of our own items reach everyone; the server
    // refuses them for other users' items.
    void editAndDeleteRoundTrips() {
        LiveChat live;
        QVERIFY(live.start("ann", "bob"));

        socket().sendMessage("draft");
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("draft") != nullptr, kWaitMs);
        const qint64 ours = heldWith("draft")->itemIndex;
        const qint64 theirs = live.peerSays(kDefault, "theirs");
        QTRY_VERIFY_WITH_TIMEOUT(chat().getItem(kDefault, theirs) != nullptr, kWaitMs);

        const QString edited = "final \"version\" \\";
        socket().submitEdit(ours, edited);
        QVERIFY(live.peer.waitFor("edit", itemBy("ann", edited)));
        QCOMPARE(itemOf(live.peer.events("edit").first().args).value("itemIndex").toLongLong(),
                 ours);
        QTRY_COMPARE_WITH_TIMEOUT(chat().getItem(kDefault, ours)->content.toString(), edited,
                                  kWaitMs);

        // Not ours: nothing happens on either side up to our next message.
        socket().submitEdit(theirs, "hijacked");
        socket().requestDelete(theirs);
        socket().sendMessage("barrier");
        QVERIFY(live.peer.waitFor("chatMessage", itemBy("ann", "barrier")));
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("barrier") != nullptr, kWaitMs);
        QCOMPARE(live.peer.events("edit").size(), 1);
        QCOMPARE(live.peer.events("delete").size(), 0);
        QCOMPARE(chat().getItem(kDefault, theirs)->content.toString(), "theirs");

        // An edit names an item of the current channel, not one with the
        // same index elsewhere.
        chat().initNewChannel("side");
        socket().sendMessage("side note");
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("side note") != nullptr, kWaitMs);
        QCOMPARE(heldWith("side note")->itemIndex, ours);
        socket().submitEdit(ours, "side edited");
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("side edited") != nullptr, kWaitMs);
        QCOMPARE(chat().getItem(kDefault, ours)->content.toString(), edited);
        chat().changeChannel(kDefault);

        socket().requestDelete(ours);
        QVERIFY(live.peer.waitFor("delete", [ours](const QVariantList& args) {
            return itemOf(args).value("itemIndex").toLongLong() == ours &&
                   itemOf(args).value("channel") == kDefault;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(chat().getItem(kDefault, ours) == nullptr, kWaitMs);
        QVERIFY(chat().getItem("side", ours) != nullptr);

        // The peer's own edit and deletion reach us.
        live.peer.send(
            command("edit", {{"channel", kDefault}, {"index", theirs}, {"text", "th\"eirs\\"}}));
        QTRY_COMPARE_WITH_TIMEOUT(chat().getItem(kDefault, theirs)->content.toString(),
                                  "th\"eirs\\", kWaitMs);
        live.peer.send(command("delete", {{"channel", kDefault}, {"index", theirs}}));
        QTRY_VERIFY_WITH_TIMEOUT(chat().getItem(kDefault, theirs) == nullptr, kWaitMs);
        QCOMPARE(heldLines(), QStringList{"2 ann barrier"});
    }

    // The server dies and comes back on the same port, empty. Meanwhile
    // failed attempts leave a notice and a message written in another
    // channel waits. After reconnecting we are back in "Default", the stores
    // hold only what the new server says, and the waiting message went out
    // after our name (the server takes nothing from a nameless connection).
    void reconnectsAfterServerRestart() {
        LiveChat live;
        QVERIFY(live.start("ann", "bob"));
        for (const char* text : {"one", "two", "three"}) {
            live.peer.send(peerMessage(kDefault, text));
        }
        live.peer.send(peerMessage("old", "elsewhere"));
        QTRY_VERIFY_WITH_TIMEOUT(chat().getItem("old", 0) != nullptr, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(chat().getMessages().size(), size_t(3), kWaitMs);
        QCOMPARE(users(), (QStringList{"ann", "bob"}));
        chat().initNewChannel("side");

        live.server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!socket().connected(), kWaitMs);
        socket().sendMessage("written while away");
        const auto notice = [] { return chat().getItem(kDefault, ChatItem::kLocalIndex); };
        QTRY_VERIFY_WITH_TIMEOUT(notice() != nullptr, kReconnectWaitMs);
        QCOMPARE(notice()->userName, "System");
        QVERIFY2(notice()->content.toString().startsWith("Error! ") &&
                     notice()->content.toString().size() > 7,
                 qPrintable(notice()->content.toString()));

        QVERIFY(live.server.restart());
        QTRY_VERIFY_WITH_TIMEOUT(socket().connected(), kReconnectWaitMs);
        const auto waiting = [] {
            const ChatItem* item = chat().getItem("side", 0);
            return item != nullptr && item->userName == "ann" &&
                   item->content.toString() == "written while away";
        };
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), kWaitMs);
        QCOMPARE(chat().currentChannel(), kDefault);
        QCOMPARE(heldLines(), QStringList{});  // the old items and the notice are gone
        QVERIFY(!chat().getChannels().contains("old"));
        QVERIFY(chat().getChannels().contains("side"));
        QCOMPARE(users(), QStringList{"ann"});
        QCOMPARE(socket().username, "ann");

        JsPeerProcess carl;
        QVERIFY(LiveChat::startPeer(carl, live.server, "carl"));
        QVERIFY(carl.waitFor("backlogFill", [](const QVariantList& args) {
            const QVariantList page = args.value(0).toList();
            return page.size() == 1 && itemBy("ann", "written while away")({page.first()});
        }));
        QTRY_COMPARE_WITH_TIMEOUT(users(), (QStringList{"ann", "carl"}), kWaitMs);
        carl.send(peerMessage(kDefault, "back again"));
        QTRY_COMPARE_WITH_TIMEOUT(heldLines(), QStringList{"0 carl back again"}, kWaitMs);
    }

    // A message written while the first server is away never reaches the
    // second one, where its channel may mean something else.
    void writtenOfflineNeverReachesAnotherServer() {
        TwoServerChat live;
        NodeServer& second = live.second;
        QVERIFY(live.startBoth());
        QVERIFY(live.connectAs("ann"));
        JsPeerProcess& carl = live.carl;
        QVERIFY(live.startCarlOnSecond());

        live.server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!socket().connected(), kWaitMs);
        socket().sendMessage("meant for the first");
        socket().sendImageBytes(QByteArray("\x89PNG", 4));
        socket().changeServer(second.address());
        QTRY_VERIFY_WITH_TIMEOUT(socket().connected() && users().contains("ann"), kWaitMs);
        socket().sendMessage("meant for the second");
        QVERIFY(carl.waitFor("chatMessage", itemBy("ann", "meant for the second")));
        // Sent in order, so anything queued for the first would have come first.
        QCOMPARE(peerItems(carl, "chatMessage").size(), 1);
        QCOMPARE(carl.events("image").size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(heldLines(), QStringList{"0 ann meant for the second"}, kWaitMs);
    }

    // Choosing another server while the first attempt is still under way
    // goes to the new one.
    void changeServerWhileConnecting() {
        TwoServerChat live;
        NodeServer& second = live.second;
        QVERIFY(live.startBoth());
        QVERIFY(live.startPeerAs("bob"));
        QVERIFY(live.startCarlOnSecond());

        socket().setUri(live.server.address());
        socket().connect();
        QVERIFY(!socket().connected());
        socket().changeServer(second.address());
        QCOMPARE(socket().uri(), second.address());
        QTRY_VERIFY_WITH_TIMEOUT(socket().connected(), kWaitMs);
        socket().setUsername("ann");
        QTRY_VERIFY_WITH_TIMEOUT(socket().username == "ann" && users().contains("ann"), kWaitMs);
        // The user list comes from the server we are on.
        QCOMPARE(sorted(users()), (QStringList{"ann", "carl"}));
    }

    // Moving to another server leaves the first one and shows only what
    // the second one holds.
    void changeServerSwapsTheStores() {
        TwoServerChat live;
        NodeServer& second = live.second;
        QVERIFY(live.startBoth());
        QVERIFY(live.connectAs("ann"));
        QVERIFY(live.startPeerAs("bob"));
        live.peerSays(kDefault, "on the first");
        QTRY_VERIFY_WITH_TIMEOUT(heldWith("on the first") != nullptr, kWaitMs);

        JsPeerProcess& carl = live.carl;
        QVERIFY(live.startCarlOnSecond());
        carl.send(peerMessage("side", "on the second"));
        QVERIFY(carl.waitFor("chatMessage", itemBy("carl", "on the second")));

        socket().changeServer(second.address());
        QVERIFY(live.peer.waitFor("userLeave",
                                  [](const QVariantList& args) { return args.value(0) == "ann"; }));
        QTRY_VERIFY_WITH_TIMEOUT(chat().getItem("side", 0) != nullptr, kWaitMs);
        QCOMPARE(chat().getItem("side", 0)->content.toString(), "on the second");
        QCOMPARE(heldLines(), QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(sorted(users()), (QStringList{"ann", "carl"}), kWaitMs);
        QCOMPARE(socket().uri(), second.address());
        QVERIFY(carl.waitFor("userJoin",
                             [](const QVariantList& args) { return args.value(0) == "ann"; }));
    }
};

QTEST_GUILESS_MAIN(TestSocketHandlerLive)
#include "test_socket_handler_live.moc"
