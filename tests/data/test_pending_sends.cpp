// What the user sent and the server has not confirmed: each send's row from
// the moment it is sent until the server's item takes its place, with the
// test playing the server and its time.
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include "data/chat_handler.h"
#include "data/pending_sends.h"
#include "data/socket_handler.h"
#include "data/value_text.h"
#include "net/json_reader.h"
#include "platform/picture_decoder.h"
#include "support/chat_core_fixture.h"
#include "support/test_pictures.h"

namespace {

// The server's echo of a text item.
void echoText(ChatCoreFixture& core, qint64 index, const QString& user, const QString& content,
              const QString& channel = "Default") {
    core.serverEvent(
        QStringLiteral(R"("chatMessage",%1)").arg(itemJson(index, user, channel, content)));
}

// The server's echo of a picture: its bytes as a binary attachment, as
// socket.io 2 sends a Buffer.
void echoPicture(ChatCoreFixture& core, qint64 index, const QByteArray& bytes) {
    core.transport().serverText(
        QStringLiteral(R"(451-7["image",{"itemIndex":%1,"userName":"me","channel":"Default",)"
                       R"("type":"i","content":{"_placeholder":true,"num":0}}])")
            .arg(index));
    core.transport().serverBinary(QByteArray("\x04", 1) + bytes);
}

QStringList statuses() {
    PendingSends& pending = PendingSends::_instance();
    QStringList texts;
    for (const PendingSends::Send& send : pending.sends()) {
        texts.append(pending.statusText(send.row));
    }
    return texts;
}

qint64 onlyRow() {
    const auto& sends = PendingSends::_instance().sends();
    return sends.size() == 1 ? sends.front().row : -1;
}

QStringList sentNames(ChatCoreFixture& core) {
    QStringList names;
    for (const QVariantList& event : core.takeSentEvents()) {
        names.append(event.value(0).toString());
    }
    return names;
}

}  // namespace

class TestPendingSends : public QObject {
    Q_OBJECT
  private slots:
    // A send is a row at once; the server's own item takes its place, and
    // only one matching in channel, author, type and content does, oldest
    // first.
    void echoTakesThePendingRowsPlace() {
        ChatCoreFixture core;
        core.connectAs("me");
        SocketHandler& socket = SocketHandler::_instance();
        PendingSends& pending = PendingSends::_instance();
        socket.sendMessage("hi");
        socket.sendMessage("hi");
        QCOMPARE(statuses(), (QStringList{"Sending…", "Sending…"}));
        const std::vector<const ChatItem*> rows = pending.itemsOf("Default");
        QCOMPARE(rows.size(), size_t(2));
        QVERIFY(PendingSends::isRow(rows[0]->itemIndex));
        QVERIFY(rows[0]->itemIndex < rows[1]->itemIndex);
        const qint64 second = rows[1]->itemIndex;

        echoText(core, 3, "bob", "hi");         // another author
        echoText(core, 4, "me", "hi", "news");  // another channel
        echoText(core, 5, "me", "hi there");    // other content
        QCOMPARE(pending.sends().size(), size_t(2));
        echoText(core, 6, "me", "hi");
        QCOMPARE(pending.sends().size(), size_t(1));
        QCOMPARE(pending.sends().front().row, second);
        echoText(core, 7, "me", "hi");
        QVERIFY(pending.isEmpty());
        QCOMPARE(ChatHandler::_instance().getMessages().size(), size_t(4));
    }

    void pictureEchoTakesThePendingRowsPlace() {
        ChatCoreFixture core;
        core.connectAs("me");
        const QByteArray picture = encodedPicture(QSize(4, 4), Qt::red);
        SocketHandler::_instance().sendImageBytes(picture);
        QCOMPARE(statuses(), QStringList{"Sending…"});
        finishBackgroundWork();
        QCOMPARE(sentNames(core), QStringList{"image"});
        echoPicture(core, 0, encodedPicture(QSize(4, 4), Qt::blue));
        QCOMPARE(PendingSends::_instance().sends().size(), size_t(1));
        echoPicture(core, 1, picture);
        QVERIFY(PendingSends::_instance().isEmpty());
    }

    // Offline, a send waits for the connection and says so; it goes out
    // with the next connection to the same server.
    void offlineSendsWaitForTheConnection() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.transport().serverClose("gone");
        SocketHandler::_instance().sendMessage("later");
        QCOMPARE(statuses(), QStringList{"Waiting for connection"});
        core.clock->advance(6000);  // the reconnection delay
        core.transport().handshake();
        core.transport().serverText("40");
        QCOMPARE(sentNames(core), (QStringList{"usernameSet", "chatMessage"}));
        QCOMPARE(statuses(), QStringList{"Sending…"});
    }

    // Queued sends are never sent to another server: their rows say so and
    // offer Retry (now, on the current server) and Edit.
    void aNewAddressLeavesQueuedSendsNotSent_data() {
        QTest::addColumn<bool>("picture");
        QTest::newRow("text") << false;
        QTest::newRow("picture") << true;
    }
    void aNewAddressLeavesQueuedSendsNotSent() {
        QFETCH(bool, picture);
        ChatCoreFixture core;
        core.connectAs("me");
        SocketHandler& socket = SocketHandler::_instance();
        PendingSends& pending = PendingSends::_instance();
        core.transport().serverClose("gone");
        if (picture) {
            socket.sendImageBytes(encodedPicture(QSize(4, 4), Qt::red));
        } else {
            socket.sendMessage("for the old server");
        }
        socket.changeServer("http://127.0.0.1:3001/");
        finishBackgroundWork();
        QCOMPARE(statuses(), QStringList{"Not sent"});
        const qint64 row = onlyRow();
        QVERIFY(pending.canRetry(row));
        QVERIFY(!pending.canSendSmaller(row));
        core.transport().handshake();
        core.transport().serverText("40");
        core.serverEvent(R"("usernameSend","me")");
        QCOMPARE(sentNames(core), QStringList{"usernameSet"});
        QCOMPARE(statuses(), QStringList{"Not sent"});  // never sent again on its own

        socket.retrySend(row);
        finishBackgroundWork();
        QCOMPARE(sentNames(core), QStringList{picture ? "image" : "chatMessage"});
        QCOMPARE(statuses(), QStringList{"Sending…"});
        QCOMPARE(onlyRow(), row);  // the same row, still at its place
    }

    // Written, and no answer for 15 s (the server refused it): "Not
    // delivered", with the same actions; a retry starts the wait anew.
    void anUnansweredSendIsNotDelivered() {
        ChatCoreFixture core;
        core.connectAs("me");
        SocketHandler& socket = SocketHandler::_instance();
        socket.sendMessage(QString(21000, 'x'));
        core.clock->advance(PendingSends::kDeliveryTimeoutMs - 1);
        QCOMPARE(statuses(), QStringList{"Sending…"});
        core.clock->advance(1);
        QCOMPARE(statuses(), QStringList{"Not delivered"});
        const qint64 row = onlyRow();
        QVERIFY(PendingSends::_instance().canRetry(row));
        core.takeSentEvents();
        socket.retrySend(row);
        QCOMPARE(sentNames(core), QStringList{"chatMessage"});
        QCOMPARE(statuses(), QStringList{"Sending…"});
        core.clock->advance(PendingSends::kDeliveryTimeoutMs);
        QCOMPARE(statuses(), QStringList{"Not delivered"});
    }

    // Waiting for the connection costs no delivery time: the wait starts
    // when the packet is written.
    void theDeliveryWaitStartsWhenWritten() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.transport().serverClose("gone");
        SocketHandler::_instance().sendMessage("later");
        core.clock->advance(PendingSends::kDeliveryTimeoutMs + 1000);
        QCOMPARE(statuses(), QStringList{"Waiting for connection"});
    }

    // A connection that ends while a picture is sent, or soon after, was
    // most likely ended by it: the row says so and offers "Send smaller".
    void aDroppedConnectionAfterAPictureOffersSmaller_data() {
        QTest::addColumn<int>("dropAfterMs");
        QTest::addColumn<QString>("status");
        QTest::newRow("at once") << 0 << QString();
        QTest::newRow("within two seconds") << PendingSends::kPictureDropWindowMs << QString();
        QTest::newRow("later") << PendingSends::kPictureDropWindowMs + 1 << "Sending…";
    }
    void aDroppedConnectionAfterAPictureOffersSmaller() {
        QFETCH(int, dropAfterMs);
        QFETCH(QString, status);
        const QString closed = QStringLiteral(
            "Not delivered: the server closed the connection, it may not accept pictures this "
            "large");
        if (status.isEmpty()) {
            status = closed;
        }
        ChatCoreFixture core;
        core.connectAs("me");
        SocketHandler::_instance().sendImageBytes(encodedPicture(QSize(4, 4), Qt::red));
        finishBackgroundWork();
        core.clock->advance(dropAfterMs);
        core.transport().serverClose("transport close");
        QCOMPARE(statuses(), QStringList{status});
        QCOMPARE(PendingSends::_instance().canSendSmaller(onlyRow()), status == closed);
    }

    // "Send smaller": a JPEG whose record text fits in 900 KB, proportions
    // kept, sent on the next connection; its echo takes the row's place.
    void sendSmallerSendsAJpegThatFits() {
        ChatCoreFixture core;
        core.connectAs("me");
        SocketHandler& socket = SocketHandler::_instance();
        PendingSends& pending = PendingSends::_instance();
        const QByteArray big = noisyPng(QSize(900, 600), 7);
        QVERIFY(byteListTextLength(big) > 1'000'000);
        socket.sendImageBytes(big);
        finishBackgroundWork();
        core.transport().serverClose("transport close");
        const qint64 row = onlyRow();
        QVERIFY(pending.canSendSmaller(row));
        core.takeSentEvents();

        socket.sendSmaller(row);
        QCOMPARE(statuses(), QStringList{"Making it smaller…"});
        QTRY_COMPARE(statuses(), QStringList{"Waiting for connection"});
        finishBackgroundWork();
        const QByteArray smaller = pending.find(row)->item->content.toByteArray();
        QCOMPARE(pictureFormatOf(smaller), PictureFormat::Jpeg);
        QVERIFY(byteListTextLength(smaller) <= SocketHandler::kSmallerPictureRecordChars);
        const QImage decoded = QImage::fromData(smaller, "JPEG");
        QVERIFY(!decoded.isNull());
        QVERIFY(qAbs(double(decoded.width()) / decoded.height() - 1.5) < 0.02);

        core.clock->advance(6000);
        core.transport().handshake();
        core.transport().serverText("40");
        const QList<QVariantList> sent = core.takeSentEvents();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].value(0).toString(), QStringLiteral("image"));
        QVERIFY(sent[1].value(1).toString().size() <=
                SocketHandler::kSmallerPictureRecordChars + 200);
        core.serverEvent(R"("usernameSend","me")");
        echoPicture(core, 0, smaller);
        QVERIFY(pending.isEmpty());
    }

    // "Edit" hands the send back to the composer, once, and the row goes.
    void editHandsTheSendBack() {
        ChatCoreFixture core;
        core.connectAs("me");
        SocketHandler& socket = SocketHandler::_instance();
        PendingSends& pending = PendingSends::_instance();
        QObject composer;
        int handedBack = 0;
        pending.subscribeReturned(&composer, [&handedBack] { ++handedBack; });
        socket.sendMessage("typo");
        socket.editPendingSend(onlyRow());  // still on its way: nothing to edit
        QCOMPARE(handedBack, 0);
        core.clock->advance(PendingSends::kDeliveryTimeoutMs);
        socket.editPendingSend(onlyRow());
        QCOMPARE(handedBack, 1);
        QVERIFY(pending.isEmpty());
        const std::shared_ptr<const ChatItem> returned = pending.takeReturned();
        QVERIFY(returned != nullptr);
        QCOMPARE(returned->content.toString(), QStringLiteral("typo"));
        QVERIFY(pending.takeReturned() == nullptr);
    }

    // A path that names no readable file sends nothing and says why.
    void anUnreadablePathSaysSo() {
        ChatCoreFixture core;
        core.connectAs("me");
        QObject asker;
        int unreadable = 0;
        const QString path = "/home/me/pics/doesnotexist.png";
        SocketHandler::_instance().sendImageFile(path, &asker, [&unreadable] { ++unreadable; });
        finishBackgroundWork();
        QCOMPARE(unreadable, 1);
        QCOMPARE(PendingSends::_instance().notice(), QStringLiteral("No picture at ") + path);
        QVERIFY(PendingSends::_instance().isEmpty());
        QCOMPARE(core.transport().sent, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestPendingSends)
#include "test_pending_sends.moc"
