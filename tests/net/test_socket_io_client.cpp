/*
 * Tests the Socket.IO client on top of a fake transport, from connecting to reconnecting. A test
 * registers handlers or emits events, feeds raw server frames to the transport, and compares the
 * frames sent, the events received and the harness's log of reserved events. Connecting takes two
 * steps, the engine handshake and then the "40" packet, and emits made earlier wait in a queue
 * until both are done. Delays and timeouts run on the fake clock, so they are checked to the
 * millisecond. Work done on a worker thread or reported through the event loop needs the QTRY
 * macros instead, which wait in real time.
 */
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include "net/socket_io_client.h"
#include "support/fake_clock.h"
#include "support/fake_web_socket_transport.h"

namespace {

// A client on a fake transport and a fake clock, with a log of every event
// it raised.
struct Harness {
    // Builds the client and logs each reserved event as "name:first argument", so an event without
    // arguments leaves a bare "connect:". These handlers are registered before any a test adds and
    // therefore run first.
    explicit Harness(SocketIoOptions options = fastOptions()) {
        // The harness and the client share this clock, so advancing it in a test fires the
        // client's timers. It replaces any clock the caller put in the options.
        options.clock = clock;
        auto fake = std::make_unique<FakeWebSocketTransport>();
        // The raw pointer must be taken before the move below. The client owns the transport from
        // then on, so this pointer is good only while the client lives.
        transport = fake.get();
        client = std::make_unique<SocketIoClient>(std::move(options), std::move(fake));
        for (const QString& name : SocketIoClient::reservedEvents()) {
            client->on(name, [this](const SocketIoEvent& e) {
                log.append(e.name + ":" + e.first().toString());
            });
        }
        client->setUri("http://127.0.0.1:3000/");
    }
    static SocketIoOptions fastOptions() {
        SocketIoOptions options;
        options.reconnectionDelayMs = 20;
        options.reconnectionDelayMaxMs = 50;
        options.timeoutMs = 500;
        // Removes the random share of the back-off, so that the first retry comes after exactly 20
        // ms and the second after 40 ms.
        options.random = [] { return 0.0; };
        return options;
    }
    void connectNow() {
        client->open();
        // The handshake opens only the engine layer. The client counts as connected, and sends
        // what was queued, once "40" has arrived.
        transport->handshake();
        transport->serverText("40");
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeWebSocketTransport* transport = nullptr;
    std::unique_ptr<SocketIoClient> client;
    QStringList log;
};

}  // namespace

class TestSocketIoClient : public QObject {
    Q_OBJECT
  private slots:
    void connectsOnTheServersConnectPacketOnly() {
        Harness h;
        QVERIFY(!h.client->isConnected());
        h.client->open();
        QCOMPARE(h.transport->opens.size(), 1);
        // The http address is turned into a ws one, with the Socket.IO path and query added.
        QCOMPARE(h.transport->opens.at(0).toString(),
                 "ws://127.0.0.1:3000/socket.io/?EIO=3&transport=websocket");
        h.transport->handshake();
        QVERIFY(!h.client->isConnected());
        QCOMPARE(h.log, QStringList{});
        h.transport->serverText("40");
        QVERIFY(h.client->isConnected());
        QCOMPARE(h.log, QStringList{"connect:"});
        // The client never sends a connect packet for the default namespace.
        QCOMPARE(h.transport->sent, QStringList{});
        h.transport->serverText("40");  // a second one changes nothing
        QCOMPARE(h.log, QStringList{"connect:"});
        h.client->open();  // already connected: nothing
        QCOMPARE(h.transport->opens.size(), 1);
    }

    // Queued emits go out after the connect handlers, whose own emits go first.
    void queuedEmitsFollowTheConnectHandler() {
        Harness h;
        h.client->on("connect",
                     [&h](const SocketIoEvent&) { h.client->emitEvent("usernameSet", {"me"}); });
        h.client->emitEvent("chatMessage", {"one"});
        h.client->emitEvent("chatMessage", {"two"});
        h.connectNow();
        QCOMPARE(h.transport->sent,
                 (QStringList{R"(42["usernameSet","me"])", R"(42["chatMessage","one"])",
                              R"(42["chatMessage","two"])"}));
        h.client->emitEvent("chatMessage", {"three"});
        QCOMPARE(h.transport->sent.last(), R"(42["chatMessage","three"])");
    }

    void reservedNamesAreNeverSentNorTaken() {
        Harness h;
        h.connectNow();
        // Reserved names are blocked both ways. Emitting them writes nothing, and a server event
        // that carries such a name does not reach the handlers, so the log keeps only the real
        // connect.
        h.client->emitEvent("connect");
        h.client->emitEvent("disconnect", {"x"});
        QCOMPARE(h.transport->sent, QStringList{});
        h.transport->serverText(R"(42["connect"])");
        h.transport->serverText(R"(42["connect_error","fake"])");
        QCOMPARE(h.log, QStringList{"connect:"});
    }

    // Acknowledgement ids come from the server; the answer is 43<id>[] once.
    void serverRequestedAcks() {
        Harness h;
        h.connectNow();
        QList<SocketIoEvent> events;
        h.client->on("image", [&](const SocketIoEvent& e) { events.append(e); });
        h.client->on("plain", [&](const SocketIoEvent& e) { events.append(e); });
        // Read the prefix as 4 for a message, 5 for a binary event, 1 attachment, a dash, then the
        // acknowledgement id 4711. The answer below is built the same way: 4, then 3 for an
        // acknowledgement, then 4711 and an empty array.
        h.transport->serverText(
            R"(451-4711["image",{"itemIndex":1,"content":{"_placeholder":true,"num":0}}])");
        QCOMPARE(events.size(), 0);  // waits for its attachment
        // The leading 04 is the engine's type byte. The four bytes after it take the place of the
        // placeholder with num 0, which completes the event.
        h.transport->serverBinary(QByteArray("\x04\x89PNG", 5));
        QCOMPARE(events.size(), 1);
        const SocketIoEvent image = events.takeFirst();
        QCOMPARE(image.args.size(), 1);
        QCOMPARE(image.first().toMap().value("content").toByteArray(), QByteArray("\x89PNG"));
        QCOMPARE(image.first().toMap().value("itemIndex").toLongLong(), 1);
        QVERIFY(image.ack.isRequested());
        // The acknowledgement is used on a stored copy after the handler has returned, so a
        // handler may answer later. Calling it twice must still send one frame.
        image.ack();
        image.ack();  // answered once only
        QCOMPARE(h.transport->sent, QStringList{"434711[]"});

        h.transport->serverText(R"(42["plain","x"])");
        QCOMPARE(events.size(), 1);
        QVERIFY(!events.first().ack.isRequested());
        QCOMPARE(events.first().args, QVariantList{"x"});
    }

    // Handlers for JSON text get each argument as it was written; handlers
    // for values of the same event still get values.
    void textHandlersReadArgumentsAsWritten() {
        const QString escapedObject = "{\"a\":\"x\\\"y\"}";
        Harness h;
        h.connectNow();
        QList<SocketIoEvent> asText;
        QList<SocketIoEvent> asValues;
        h.client->onText("item", [&](const SocketIoEvent& e) { asText.append(e); });
        h.client->onText("flood", [&](const SocketIoEvent& e) { asText.append(e); });
        h.client->on("item", [&](const SocketIoEvent& e) { asValues.append(e); });
        // The uneven spacing is deliberate. Blanks around an argument are cut off, while those
        // inside it stay, as does the 2.0 that would not survive being parsed and written again as
        // 2.
        h.transport->serverText("42[ \"item\" , {\"a\":\"x\\\"y\"} ,[1, 2.0]]");
        // The 5 after "42" is the acknowledgement id. Only a text handler listens for this name,
        // so the event must come without parsed values and still be able to answer.
        h.transport->serverText(R"(425["flood",{"b":null}])");
        h.transport->serverText(R"(42["flood"])");
        QCOMPARE(asText.size(), 3);
        QCOMPARE(asText[0].name, "item");
        QCOMPARE(asText[0].argTextCount(), 2);
        QCOMPARE(asText[0].argText(0).toString(), escapedObject);
        QCOMPARE(asText[0].argText(1).toString(), "[1, 2.0]");
        QCOMPARE(asValues.size(), 1);
        QCOMPARE(asValues[0].args,
                 (QVariantList{QVariantMap{{"a", "x\"y"}}, QVariantList{1LL, 2.0}}));
        QCOMPARE(asText[1].argText(0).toString(), R"({"b":null})");
        QVERIFY(asText[1].args.isEmpty());  // no handler reads values
        QVERIFY(asText[1].ack.isRequested());
        asText[1].ack();
        QCOMPARE(h.transport->sent, QStringList{"435[]"});
        QCOMPARE(asText[2].argTextCount(), 0);
        // A copy of the event keeps the texts readable after the packet.
        QCOMPARE(asText[0].argText(0).toString(), escapedObject);
    }

    // A prepared event reaches its handler as what the preparer made of its
    // arguments' text; whatever the preparer cannot take (nothing made, an
    // acknowledgement asked for, an escaped name, another namespace) comes as
    // for onText, in its place among the others.
    void preparedEventsKeepTheirPlace() {
        // Carries the text it was made from, so the handler can show which frame a prepared value
        // belongs to.
        struct Made : PreparedArgs {
            QString argsText;
        };
        Harness h;
        h.connectNow();
        QStringList seen;  // what the preparer was given
        QStringList got;   // what the prepared handler received, in order
        QStringList plain;
        h.client->onPrepared(
            "item",
            [&seen](QStringView args) -> std::shared_ptr<PreparedArgs> {
                seen.append(args.toString());
                // Returning null declines the arguments. The event then takes the ordinary route,
                // which is why "null" appears in the list of what the preparer saw and again as
                // "text null" in what the handler got.
                if (args.startsWith(u"null")) {
                    return nullptr;
                }
                auto made = std::make_shared<Made>();
                made->argsText = args.toString();
                return made;
            },
            [&got](const SocketIoEvent& e) {
                // A prepared event has neither values nor texts; the made object is all the
                // handler gets. The static cast holds because this preparer makes nothing but Made
                // objects.
                if (e.prepared) {
                    QVERIFY(e.args.isEmpty());
                    QCOMPARE(e.argTextCount(), 0);
                    got.append("prepared " + static_cast<const Made&>(*e.prepared).argsText);
                } else {
                    QStringList texts;
                    for (qsizetype i = 0; i < e.argTextCount(); ++i) {
                        texts.append(e.argText(i).toString());
                    }
                    got.append(QStringLiteral("text %1%2")
                                   .arg(texts.join('|'), e.ack.isRequested() ? " ack" : ""));
                }
            });
        // Other handlers of the name see only what was not prepared.
        h.client->on("item", [&plain](const SocketIoEvent& e) {
            plain.append(QString::number(e.args.size()));
        });
        h.transport->serverText("42[\"item\",{\"a\":\"x\\\"y\"}]");
        h.transport->serverText(R"(42["item",1,[2,3]])");
        h.transport->serverText(R"(42["item",null])");
        h.transport->serverText(R"(427["item",4])");
        h.transport->serverText("42[\"it\\u0065m\",5]");
        h.transport->serverText(R"(42/other,["item",6])");
        h.transport->serverText(R"(42["item"])");
        h.transport->serverText(R"(42["item",7])");
        QCOMPARE(seen, (QStringList{"{\"a\":\"x\\\"y\"}", "1,[2,3]", "null", "7"}));
        // Seven entries in the order the frames arrived, which shows that preparing some events
        // does not let them overtake the others.
        QCOMPARE(got, (QStringList{"prepared {\"a\":\"x\\\"y\"}", "prepared 1,[2,3]", "text null",
                                   "text 4 ack", "text ", "text ", "prepared 7"}));
        // (The escaped name comes as values only.)
        QCOMPARE(plain, (QStringList{"1", "1", "1", "0"}));

        // Reserved names are never prepared; nothing is handled offline.
        int reserved = 0;
        h.client->onPrepared(
            "connect",
            [&reserved](QStringView) -> std::shared_ptr<PreparedArgs> {
                ++reserved;
                return std::make_shared<Made>();
            },
            [](const SocketIoEvent&) {});
        h.transport->serverText(R"(42["connect",1])");
        QCOMPARE(reserved, 0);
        h.client->close();
        h.transport->serverText(R"(42["item",8])");
        QCOMPARE(got.size(), 7);
    }

    // What another preparer set on the transport made is not this client's:
    // it is dropped, never read as the client's own, and what follows still
    // arrives.
    void preparedValueOfAnotherKindIsDropped() {
        // Derives from the transport's general message type and not from PreparedArgs, so the
        // client must recognise that it is not its own before using it.
        struct Foreign : PreparedMessage {
            int tag = 7;
        };
        struct Made : PreparedArgs {};
        Harness h;
        h.connectNow();
        QStringList got;
        h.client->onPrepared(
            "item",
            [](QStringView) -> std::shared_ptr<PreparedArgs> { return std::make_shared<Made>(); },
            [&got](const SocketIoEvent& e) {
                got.append(e.name + (e.prepared ? " prepared" : ""));
            });
        // The client's own preparer is kept and wrapped. Frames that do not contain "foreign"
        // still go through it, and the second frame below is prepared as usual.
        const WebSocketTransport::TextPreparer own = h.transport->textPreparerForTest();
        h.transport->setTextPreparer(
            [own](const QString& text) -> std::shared_ptr<PreparedMessage> {
                if (text.contains(u"foreign")) {
                    return std::make_shared<Foreign>();
                }
                return own(text);
            });
        // Has to come before the frame that causes the warning. It also makes the warning
        // required, since Qt Test fails a test whose expected message never appears.
        QTest::ignoreMessage(QtWarningMsg,
                             "SocketIoClient: a prepared message of an unknown kind was dropped");
        h.transport->serverText(R"(42["item","foreign"])");
        h.transport->serverText(R"(42["item",1])");
        QCOMPARE(got, QStringList{"item prepared"});
        QVERIFY(h.client->isConnected());
    }

    // The limit asked for in the options reaches the transport.
    void maxMessageSizeReachesTheTransport() {
        SocketIoOptions options = Harness::fastOptions();
        options.maxMessageBytes = 12345;
        Harness h(options);
        QCOMPARE(h.transport->requestedMaxMessageSize(), qint64(12345));
        Harness byDefault;
        QCOMPARE(byDefault.transport->requestedMaxMessageSize(), qint64(0));
    }

    void ackOfAnOldConnectionIsNotSent() {
        Harness h;
        h.connectNow();
        SocketIoAck ack;
        h.client->on("ask", [&](const SocketIoEvent& e) { ack = e.ack; });
        h.transport->serverText(R"(423["ask"])");
        h.transport->serverClose();
        QVERIFY(!h.client->isConnected());
        // Clears what the first connection sent, so that the final check sees only frames written
        // after the loss.
        h.transport->sent.clear();
        h.clock->advance(20);  // the back-off, without its random share
        QCOMPARE(h.transport->opens.size(), 2);
        h.transport->handshake();
        h.transport->serverText("40");
        // The id 3 was given out by the server on the first connection. On the new one it would
        // mean nothing, or answer a different request, so the call must send nothing although the
        // client is connected again.
        ack();
        QCOMPARE(h.transport->sent, QStringList{});
    }

    void clientRequestedAcks() {
        Harness h;
        QVariantList answer;
        // Emitted before there is a connection, so the request waits in the queue along with its
        // callback. It goes out as 42, then the id 0, then the array.
        h.client->emitEvent("ask", {"q"}, [&](const QVariantList& data) { answer = data; });
        h.connectNow();
        QCOMPARE(h.transport->sent, QStringList{R"(420["ask","q"])"});
        h.transport->serverText(R"(39["not ours"])");
        QCOMPARE(answer, QVariantList{});
        // The reply reads as 4, then 6 for a binary acknowledgement, one attachment, and the id 0
        // of the request above. The callback has to wait for the attachment.
        h.transport->serverText(R"(461-0["bytes",{"_placeholder":true,"num":0}])");
        // The explicit length is needed because the data contains a zero byte, at which a plain
        // string literal would end.
        h.transport->serverBinary(QByteArray("\x04\x00\xff", 3));
        QCOMPARE(answer, (QVariantList{"bytes", QByteArray("\x00\xff", 2)}));
    }

    // Emits wait for a connection to the address they were made for; a new
    // address drops them with the answers they asked for.
    void addressChangeDropsWhatWaited() {
        Harness h;
        bool answered = false;
        h.client->emitEvent("ask", {"q"}, [&answered](const QVariantList&) { answered = true; });
        h.client->setUri("http://127.0.0.1:3000/");  // the same address: kept
        QCOMPARE(h.client->waitingPackets(), 1);
        // Only the port differs, and that is enough to make it another address.
        h.client->setUri("http://127.0.0.1:4000/");
        QCOMPARE(h.client->waitingPackets(), 0);
        h.connectNow();
        QCOMPARE(h.transport->sent, QStringList{});
        // This would answer id 0, the one the dropped emit would have used. The callback must have
        // gone with the packet, or an answer from the new server would reach a question put to the
        // old one.
        h.transport->serverText("430[]");
        QVERIFY(!answered);
    }

    // Each emit has a number that says when it was handed to the connection
    // and which waiting ones a new address (also one set by a "connect"
    // handler) dropped; written and dropped are each told once.
    void emitsTellWhenWrittenOrDropped() {
        Harness h;
        QSignalSpy written(h.client.get(), &SocketIoClient::packetWritten);
        QSignalSpy dropped(h.client.get(), &SocketIoClient::packetsDropped);
        const quint64 first = h.client->emitEvent("first");
        // The arguments are made by the function on a worker, but the number is returned at once,
        // so the caller can follow the packet before it exists.
        const quint64 built =
            h.client->emitEventBuiltOffThread("built", [] { return QVariantList{"big"}; });
        // Zero is kept for "nothing was sent", as the reserved name below shows, so a real emit
        // must never get it.
        QVERIFY(first != 0 && built != 0 && first != built);
        QVERIFY(h.client->isWaiting(first));
        QCOMPARE(h.client->emitEvent("connect"), quint64(0));  // reserved: nothing sent
        h.connectNow();
        // The built packet needs the event loop to come back from its worker, so this waits in
        // real time. The plain emit below is written at once and can be compared directly.
        QTRY_COMPARE(written.count(), 2);
        QCOMPARE(written.at(0).at(0).value<quint64>(), first);
        QCOMPARE(written.at(1).at(0).value<quint64>(), built);
        QVERIFY(!h.client->isWaiting(first));
        const quint64 now = h.client->emitEvent("now");
        QCOMPARE(written.count(), 3);  // written before emitEvent returned
        QCOMPARE(written.at(2).at(0).value<quint64>(), now);
        QCOMPARE(dropped.count(), 0);

        h.transport->serverClose("gone");
        // Made while offline, so it is still waiting when the address changes and is reported as
        // dropped under its own number.
        const quint64 late = h.client->emitEvent("late");
        h.client->setUri("http://127.0.0.1:4000/");
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).value<QList<quint64>>(), QList<quint64>{late});

        const quint64 queued = h.client->emitEvent("queued");
        // Connect handlers run before the queue is sent. Changing the address inside one therefore
        // drops "queued" although the connection had just come up, and the count of written
        // packets stays at 3.
        h.client->on("connect",
                     [&h](const SocketIoEvent&) { h.client->setUri("http://127.0.0.1:5000/"); });
        h.connectNow();
        QCOMPARE(dropped.count(), 2);
        QCOMPARE(dropped.at(1).at(0).value<QList<quint64>>(), QList<quint64>{queued});
        QCOMPARE(written.count(), 3);
    }

    // Packets built on a worker keep their place among the others.
    void packetsBuiltOffThreadKeepTheirPlace() {
        Harness h;
        h.connectNow();
        h.client->emitEvent("first");
        h.client->emitEventBuiltOffThread("built", [] { return QVariantList{"big"}; });
        h.client->emitEvent("after");
        // "after" was ready at once but is held back behind "built". Sending it now would change
        // the order in which the server sees the events.
        QCOMPARE(h.transport->sent, QStringList{R"(42["first"])"});
        QTRY_COMPARE(h.transport->sent,
                     (QStringList{R"(42["first"])", R"(42["built","big"])", R"(42["after"])"}));
        QCOMPARE(h.client->waitingPackets(), 0);
    }

    // Malformed frames never crash, never deliver half an event, and leave
    // the connection working.
    void malformedFramesAreDropped_data() {
        // Each row lists text frames and then binary frames, which the test plays in that order
        // after connecting. None of them may deliver a "msg" event.
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<QByteArray>>("binaries");
        QTest::newRow("bad json") << QStringList{R"(42["msg",)"} << QList<QByteArray>{};
        QTest::newRow("object instead of array")
            << QStringList{R"(42{"a":1})"} << QList<QByteArray>{};
        QTest::newRow("empty array") << QStringList{"42[]"} << QList<QByteArray>{};
        QTest::newRow("name not a string") << QStringList{R"(42[5,"x"])"} << QList<QByteArray>{};
        QTest::newRow("unknown packet type")
            << QStringList{R"(49["msg","x"])"} << QList<QByteArray>{};
        QTest::newRow("bare message") << QStringList{"4"} << QList<QByteArray>{};
        QTest::newRow("other namespace")
            << QStringList{R"(42/admin,["msg","x"])"} << QList<QByteArray>{};
        QTest::newRow("binary frame with no header")
            << QStringList{} << QList<QByteArray>{QByteArray("\x04zz", 3)};
        QTest::newRow("binary frame without type byte")
            << QStringList{} << QList<QByteArray>{QByteArray("zz", 2)};
        // The header announces two attachments and only one arrives, so the event stays
        // incomplete.
        QTest::newRow("truncated attachments")
            << QStringList{R"(452-["msg",{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}])"}
            << QList<QByteArray>{QByteArray("\x04one", 4)};
        // The announced attachment does arrive, but the placeholder asks for number 3 when 0 is
        // the only one there is.
        QTest::newRow("placeholder out of range")
            << QStringList{R"(451-["msg",{"_placeholder":true,"num":3}])"}
            << QList<QByteArray>{QByteArray("\x04one", 4)};
        // After 45 comes a count of 99999999 attachments for an event that uses none.
        QTest::newRow("huge attachment count")
            << QStringList{R"(4599999999-["msg"])"} << QList<QByteArray>{};
    }
    void malformedFramesAreDropped() {
        QFETCH(QStringList, texts);
        QFETCH(QList<QByteArray>, binaries);
        Harness h;
        h.connectNow();
        QVariantList received;
        QStringList receivedText;
        // Listening for both values and text makes sure a broken frame gets through on neither
        // route.
        h.client->on("msg", [&](const SocketIoEvent& e) { received.append(e.args); });
        h.client->onText("msg", [&](const SocketIoEvent& e) {
            for (qsizetype i = 0; i < e.argTextCount(); ++i) {
                receivedText.append(e.argText(i).toString());
            }
        });
        for (const QString& text : texts) {
            h.transport->serverText(text);
        }
        for (const QByteArray& binary : binaries) {
            h.transport->serverBinary(binary);
        }
        QCOMPARE(received, QVariantList{});
        QCOMPARE(receivedText, QStringList{});
        // A text packet after an unfinished binary one drops the unfinished one.
        h.transport->serverText(R"(42["msg","fine"])");
        // For the truncated row this could pass as the missing second attachment. It must not
        // bring the dropped event back, so "fine" remains the only thing received.
        h.transport->serverBinary(QByteArray("\x04late", 5));
        QCOMPARE(received, QVariantList{"fine"});
        // The text form keeps the JSON quotes, unlike the value compared above.
        QCOMPARE(receivedText, QStringList{R"("fine")"});
        QVERIFY(h.client->isConnected());
    }

    void disconnectSendsLeavePacketAndStops() {
        Harness h;
        h.connectNow();
        h.client->close();
        // "41" is the packet for leaving. It has to be written before the transport closes, or the
        // server would see only a lost connection.
        QCOMPARE(h.transport->sent, QStringList{"41"});
        QVERIFY(!h.transport->isOpen);
        QCOMPARE(h.log, (QStringList{"connect:", "disconnect:io client disconnect"}));
        QCOMPARE(h.clock->pendingTimers(), 0);  // no reconnection, no heartbeat
        h.clock->advance(60000);
        QCOMPARE(h.transport->opens.size(), 1);
        // A closed client is not used up: it accepts a new address and opens again on the same
        // transport.
        h.client->setUri("http://127.0.0.1:4000/");
        h.client->open();
        QCOMPARE(h.transport->opens.size(), 2);
        QCOMPARE(h.transport->opens.last().port(), 4000);
    }

    void serverDisconnectIsNotRetried() {
        Harness h;
        h.connectNow();
        // The same "41" coming from the server is a deliberate goodbye. Unlike a lost transport it
        // starts no back-off, so a minute later there is still only the first open.
        h.transport->serverText("41");
        QVERIFY(!h.client->isConnected());
        QCOMPARE(h.log.last(), "disconnect:io server disconnect");
        h.clock->advance(60000);
        QCOMPARE(h.transport->opens.size(), 1);
    }

    void failedAttemptsReportAndRetry() {
        Harness h;
        h.client->open();
        h.transport->refuseOpen("Connection refused");
        QCOMPARE(h.log, QStringList{"connect_error:Connection refused"});
        h.clock->advance(19);
        QCOMPARE(h.transport->opens.size(), 1);
        h.clock->advance(1);  // 20 ms: the random share is 0 here
        QCOMPARE(h.transport->opens.size(), 2);
        QCOMPARE(h.log.mid(1), (QStringList{"reconnect_attempt:1", "reconnecting:1"}));
        h.transport->refuseOpen("Connection refused");
        // The first failure gave only connect_error. This attempt was a retry, so reconnect_error
        // follows as well.
        QCOMPARE(h.log.mid(3), (QStringList{"connect_error:Connection refused",
                                            "reconnect_error:Connection refused"}));
        h.clock->advance(39);
        QCOMPARE(h.transport->opens.size(), 2);
        h.clock->advance(1);  // twice as long
        QCOMPARE(h.transport->opens.size(), 3);
        h.transport->handshake();
        h.transport->serverText("40");
        // Skips seven entries: one from the first failure, two from starting each retry and two
        // from the failed retry. The number in "reconnect:2" is the attempt that succeeded, and it
        // is reported before "connect".
        QCOMPARE(h.log.mid(7), (QStringList{"reconnect:2", "connect:"}));
    }

    void timeoutReportsErrorThenTimeout() {
        SocketIoOptions options = Harness::fastOptions();
        options.timeoutMs = 100;
        Harness h(options);
        h.client->open();
        // Only the socket opens and no open packet follows, so the timeout must cover the
        // handshake and not just the dialling.
        h.transport->acceptOpen();  // the WebSocket opens, the server says nothing
        h.clock->advance(99);
        QCOMPARE(h.log, QStringList{});
        h.clock->advance(1);
        // The general error comes first, then the specific event with the limit in milliseconds. A
        // timeout is retried like any other failure, here after 20 ms.
        QCOMPARE(h.log, (QStringList{"connect_error:timeout", "connect_timeout:100"}));
        QVERIFY(h.transport->closes >= 1);
        h.clock->advance(20);
        QCOMPARE(h.transport->opens.size(), 2);
    }

    void lossReconnectsWithResetBackoff() {
        Harness h;
        h.connectNow();
        h.transport->serverClose();
        QCOMPARE(h.log, (QStringList{"connect:", "disconnect:transport close"}));
        // The wait after a loss starts again from the shortest delay.
        h.clock->advance(20);
        QCOMPARE(h.transport->opens.size(), 2);
        h.transport->handshake();
        h.transport->serverText("40");
        QVERIFY(h.client->isConnected());
    }

    void invalidAddressFailsLikeAnyAttempt() {
        Harness h;
        h.client->setUri("");
        h.client->open();
        QCOMPARE(h.transport->opens.size(), 0);
        // The fake clock is not moved here. The failure may come through the event loop after
        // open() has returned, hence the wait of up to one real second.
        QTRY_COMPARE_WITH_TIMEOUT(h.log.size(), 1, 1000);
        QVERIFY(h.log.first().startsWith("connect_error:invalid server address"));
        h.client->close();
    }

    // Handlers run in registration order and may change the registry.
    void handlersMayChangeTheRegistry() {
        Harness h;
        h.connectNow();
        QStringList calls;
        // Declared ahead of the handlers because the first one captures it by reference. It gets
        // its real value only after that handler is registered, but before the event arrives.
        int second = 0;
        const int first = h.client->on("e", [&](const SocketIoEvent&) {
            calls << "first";
            h.client->off(second);
            h.client->on("e", [&](const SocketIoEvent&) { calls << "added"; });
        });
        second = h.client->on("e", [&](const SocketIoEvent&) { calls << "second"; });
        h.client->on("e", [&](const SocketIoEvent&) { calls << "third"; });
        h.transport->serverText(R"(42["e"])");
        // "second" was removed before its turn and must not run, while "added" was registered
        // during the event and has to wait for the next one. In the second round "added" comes
        // last, as the newest.
        QCOMPARE(calls, (QStringList{"first", "third"}));
        h.client->off(first);
        calls.clear();
        h.transport->serverText(R"(42["e"])");
        QCOMPARE(calls, (QStringList{"third", "added"}));
    }

    // A flood repeats one event name: handlers added or removed between two
    // of its events count from the next one.
    void registryChangesBetweenRepeatedEvents() {
        Harness h;
        h.connectNow();
        int calls = 0;
        // Played before anyone listens, so that a lookup that found no handlers cannot be carried
        // over to the next event of the same name.
        h.transport->serverText(R"(42["x",1])");  // nobody listens yet
        const int id = h.client->on("x", [&](const SocketIoEvent&) { ++calls; });
        h.transport->serverText(R"(42["x",2])");
        QCOMPARE(calls, 1);
        h.client->off(id);
        h.transport->serverText(R"(42["x",3])");
        QCOMPARE(calls, 1);
        h.client->onText("x", [&](const SocketIoEvent&) { calls += 10; });
        h.transport->serverText(R"(42["x",4])");
        // 1 from the first handler plus 10 from the text handler. If the removed handler still
        // ran, the total would be 12.
        QCOMPARE(calls, 11);
    }
};

// Runs the tests on a QCoreApplication, which gives the waiting macros an event loop without
// needing a display. The .moc include is required because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestSocketIoClient)
#include "test_socket_io_client.moc"
