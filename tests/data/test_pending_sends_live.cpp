// Pending sends against a real socket.io 2 server with socket.io's default
// 1 MB message limit (tests/support/stock_limit_server.js, the reference
// chat on a stock server): a message shows until its echo, a refused text
// ends "Not delivered", and a picture over the limit, which makes the server
// drop the connection, is offered smaller and then arrives.
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <functional>

#include "data/chat_handler.h"
#include "data/pending_sends.h"
#include "data/socket_handler.h"
#include "data/user_handler.h"
#include "data/value_text.h"
#include "platform/picture_decoder.h"
#include "support/chat_core_fixture.h"
#include "support/node_server.h"
#include "support/test_pictures.h"

namespace {

constexpr int kWaitMs = 15000;

SocketHandler& socket() {
    return SocketHandler::_instance();
}

PendingSends& pending() {
    return PendingSends::_instance();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

int heldWith(const QVariant& content) {
    int count = 0;
    for (const ChatItemPtr& item : ChatHandler::_instance().getMessages()) {
        count += item->content == content ? 1 : 0;
    }
    return count;
}

QString onlyStatus() {
    const auto& sends = pending().sends();
    return sends.size() == 1 ? pending().statusText(sends.front().row) : QString();
}

struct StockServerChat {
    NodeServer server{"../tests/support/stock_limit_server.js"};
    ChatCoreFixture core{ChatCoreFixture::Transport::Real};

    bool start() {
        if (!server.start()) {
            return false;
        }
        socket().setUri(server.address());
        socket().connect();
        if (!waitUntil([] { return socket().connected(); })) {
            return false;
        }
        socket().setUsername("ann");
        return waitUntil([] {
            return socket().username == "ann" && UserHandler::_instance().users().contains("ann");
        });
    }
};

}  // namespace

class TestPendingSendsLive : public QObject {
    Q_OBJECT
  private slots:
    // Shown at once, replaced by the server's item: the message is held once.
    void aMessageShowsUntilItsEcho() {
        StockServerChat chat;
        QVERIFY(chat.start());
        socket().sendMessage("hello");
        QCOMPARE(onlyStatus(), QStringLiteral("Sending…"));
        QVERIFY(waitUntil([] { return pending().isEmpty(); }));
        QCOMPARE(heldWith("hello"), 1);
    }

    // The server refuses texts over 20,000 code units without a word; the
    // row says "Not delivered" once the wait is over (on the fake clock,
    // after a later message has come back, so the refusal is certain).
    void aRefusedTextIsNotDelivered() {
        StockServerChat chat;
        QVERIFY(chat.start());
        socket().sendMessage(QString(21000, 'x'));
        socket().sendMessage("after it");
        QVERIFY(waitUntil([] { return heldWith("after it") == 1; }));
        QCOMPARE(onlyStatus(), QStringLiteral("Sending…"));
        chat.core.clock->advance(PendingSends::kDeliveryTimeoutMs);
        QCOMPARE(onlyStatus(), QStringLiteral("Not delivered"));
        QVERIFY(pending().canRetry(pending().sends().front().row));
    }

    // Over the stock limit the server ends the connection; the row says so,
    // "Send smaller" makes a JPEG that fits, and it arrives after the
    // reconnection. A picture under the limit passes as it is.
    void aPictureOverTheLimitIsSentSmaller() {
        StockServerChat chat;
        QVERIFY(chat.start());
        const QByteArray small = noisyPng(QSize(180, 180), 11);  // ~100 KB, ~360 KB as text
        QVERIFY(byteListTextLength(small) < 1'000'000);
        socket().sendImageBytes(small);
        QVERIFY(waitUntil([] { return pending().isEmpty(); }));
        QCOMPARE(heldWith(small), 1);

        const QByteArray big = noisyPng(QSize(400, 300), 11);  // ~360 KB, ~1.3 MB as text
        QVERIFY(byteListTextLength(big) > 1'100'000);
        socket().sendImageBytes(big);
        QVERIFY(waitUntil([] { return pending().canSendSmaller(pending().sends().front().row); }));
        QCOMPARE(onlyStatus(),
                 QStringLiteral("Not delivered: the server closed the connection, it may not "
                                "accept pictures this large"));
        QCOMPARE(heldWith(big), 0);

        socket().sendSmaller(pending().sends().front().row);
        QVERIFY(waitUntil([] { return pending().isEmpty(); }, 30000));
        const ChatItemPtr& arrived = ChatHandler::_instance().getMessages().back();
        QCOMPARE(arrived->type, ChatItem::kImage);
        QCOMPARE(arrived->userName, QStringLiteral("ann"));
        const QByteArray jpeg = arrived->content.toByteArray();
        QCOMPARE(pictureFormatOf(jpeg), PictureFormat::Jpeg);
        QVERIFY(byteListTextLength(jpeg) <= SocketHandler::kSmallerPictureRecordChars);
        QVERIFY(socket().connected());
        qInfo(
            "a PNG of %lld bytes (%lld characters of record text) was sent as a JPEG of %lld "
            "bytes (%lld characters)",
            qint64(big.size()), qint64(byteListTextLength(big)), qint64(jpeg.size()),
            qint64(byteListTextLength(jpeg)));
    }
};

QTEST_GUILESS_MAIN(TestPendingSendsLive)
#include "test_pending_sends_live.moc"
