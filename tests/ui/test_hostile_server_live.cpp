#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/chat_handler.h"
#include "data/chat_item.h"
#include "data/socket_handler.h"
#include "data/user_handler.h"
#include "platform/picture_decoder.h"
#include "support/chat_core_fixture.h"
#include "support/hostile_server.h"
#include "support/node_server.h"
#include "ui/chat_item_test.h"
#include "ui/chat_list.h"

// The whole chat connection (SocketHandler on the real WebSocket transport)
// and the message list showing it, against a server that misbehaves on purpose
// (tests/support/hostile_server.js), one scenario per row: what the client must do is checked on
// the wire (the server records every frame the client sent) and in the stores, and after every
// scenario the client must still work with a good server (the reference server).
namespace {

constexpr int kWaitMs = 10000;
// Tens or hundreds of MiB cross loopback and are read, joined or stored;
// sanitizer builds take much longer than plain ones.
constexpr int kLargeWaitMs = 120000;

const QString kName = QStringLiteral("ann");

SocketHandler& socket() {
    return SocketHandler::_instance();
}

ChatHandler& chat() {
    return ChatHandler::_instance();
}

// The current channel's items, texts as they are and pictures by size.
QStringList heldContents() {
    QStringList contents;
    for (const ChatItemPtr& item : chat().getMessages()) {
        contents.append(
            item->type == ChatItem::kImage
                ? QStringLiteral("<picture of %1 bytes>").arg(item->content.toByteArray().size())
                : item->content.toString());
    }
    return contents;
}

// What the server hashed of an item: a text's UTF-8, a picture's bytes.
QByteArray itemBytes(const ChatItem& item) {
    return item.type == ChatItem::kImage ? item.content.toByteArray()
                                         : item.content.toString().toUtf8();
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// One scenario's run: the hostile server, a good server to go to afterwards,
// and our client with fresh stores.
struct HostileRun {
    HostileServer hostile;
    NodeServer good{"index.js"};
    ChatCoreFixture core{ChatCoreFixture::Transport::Real};
    QString scenario;
    int connection = 0;  // the hostile server's number of our first connection
    // What the current channel held when the first connection was lost:
    // everything delivered before its end, nothing after.
    std::optional<QStringList> heldAtLoss;
    // Go before the stores are reset (members end in reverse order).
    std::unique_ptr<QObject> watcher = std::make_unique<QObject>();
    // A window that is all message list, as the user would see the channel.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ChatList* list = nullptr;
    PictureReadCounts readsAtStart = pictureReadCounts();

    // A failed check shows what was on the wire of the first connection.
    ~HostileRun() {
        if (QTest::currentTestFailed()) {
            for (const HostileServer::Record& record : hostile.records(connection)) {
                qInfo("wire: %s", qPrintable(QJsonDocument(QJsonObject::fromVariantMap(record))
                                                 .toJson(QJsonDocument::Compact)
                                                 .left(300)));
            }
        }
    }
    HostileRun() = default;
    HostileRun(const HostileRun&) = delete;
    HostileRun& operator=(const HostileRun&) = delete;

    // Connects to the hostile server with the scenario and names us, which
    // starts the scenario.
    bool begin(const QString& name) {
        scenario = name;
        if (!hostile.start() || !good.start()) {
            return false;
        }
        watchForLoss();
        showList();
        socket().setUri(hostile.address(scenario));
        socket().connect();
        if (!QTest::qWaitFor([] { return socket().connected(); }, kWaitMs) ||
            !hostile.waitFor(HostileServer::event(0, "open"), kWaitMs)) {
            return false;
        }
        connection = hostile.records(0, "open").first().value("c").toInt();
        socket().setUsername(kName);
        return QTest::qWaitFor([] { return socket().username == kName; }, kWaitMs);
    }

    // Taken as the connection state changes, before any reconnection can
    // clear the stores.
    void watchForLoss() {
        socket().subscribeConnection(watcher.get(), [this, wasConnected = false]() mutable {
            if (socket().connected()) {
                wasConnected = true;
            } else if (wasConnected && !heldAtLoss) {
                heldAtLoss = heldContents();
            }
        });
    }

    void showList() {
        list = new ChatList(window.get());
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(list);
        window->resize(800, 600);
        window->show();
    }

    QList<HostileServer::Record> records(const QString& event) const {
        return hostile.records(connection, event);
    }
};

using Check = std::function<void(HostileRun&)>;

// The client's first Close frame on the wire carries that code. It must come
// before the client ends the TCP connection, and before the server gives up
// sending what the client should have refused.
Check closesWith(int code) {
    return [code](HostileRun& run) {
        const auto ended = [&run](const HostileServer::Record& record) {
            const QString event = record.value("ev").toString();
            return record.value("c").toInt() == run.connection &&
                   (event == "close" || event == "gone" || event == "exhausted");
        };
        QVERIFY(run.hostile.waitFor(ended, kLargeWaitMs));
        QVERIFY2(run.records("exhausted").isEmpty(), "the client never refused the message");
        QVERIFY2(!run.records("close").isEmpty(),
                 "the client ended the connection without a Close frame");
        QCOMPARE(run.records("close").first().value("code").toInt(), code);
    };
}

// Endless fragments were refused once they passed the client's limit on a
// message (about 64 MiB): before the Close frame came, the server wrote at
// most that many bytes; the bound leaves room for what the sockets hold on
// the way.
Check refusesWithin(qint64 bytes) {
    return [bytes](HostileRun& run) {
        QVERIFY(!run.records("close").isEmpty());
        const qint64 streamed = run.records("close").first().value("streamed").toLongLong();
        QVERIFY2(streamed > 0 && streamed <= bytes,
                 qPrintable(QStringLiteral("%1 bytes sent before the refusal").arg(streamed)));
    };
}

// The session ended, and what came before its end was delivered, nothing
// after it: only the scenario's first message.
Check deliversNothingAfterTheEnd() {
    return [](HostileRun& run) {
        QTRY_VERIFY_WITH_TIMEOUT(run.heldAtLoss.has_value(), kLargeWaitMs);
        QCOMPARE(*run.heldAtLoss, QStringList{run.scenario + " begins"});
    };
}

// The item the server sent under that index is in the store, every byte of it.
Check holdsWhole(qint64 index) {
    return [index](HostileRun& run) {
        const auto sentRecord = [&run, index](const HostileServer::Record& record) {
            return record.value("c").toInt() == run.connection && record.value("ev") == "sent" &&
                   record.value("index").toLongLong() == index;
        };
        QVERIFY(run.hostile.waitFor(sentRecord, kWaitMs));
        HostileServer::Record sent;
        for (const HostileServer::Record& record : run.records("sent")) {
            if (sentRecord(record)) {
                sent = record;
            }
        }
        const auto held = [index] { return chat().getItem(ChatHandler::kDefaultChannel, index); };
        QTRY_VERIFY_WITH_TIMEOUT(held() != nullptr || run.heldAtLoss, kLargeWaitMs);
        QVERIFY2(held() != nullptr && !run.heldAtLoss,
                 "the first connection was lost before the item arrived");
        const QByteArray bytes = itemBytes(*held());
        QCOMPARE(bytes.size(), sent.value("bytes").toLongLong());
        QCOMPARE(sha256(bytes), sent.value("sha256").toString());
    };
}

// The server asked for an acknowledgement with that id; it came back.
Check acknowledges(int id) {
    return [id](HostileRun& run) {
        const QString ack = QStringLiteral("43%1[]").arg(id);
        const auto isAck = [&run, ack](const HostileServer::Record& record) {
            return record.value("c").toInt() == run.connection && record.value("ev") == "text" &&
                   record.value("text") == ack;
        };
        QVERIFY2(run.hostile.waitFor(isAck, kWaitMs), qPrintable(ack + " never came"));
    };
}

// The first connection is still open and still ours: nothing ended it, and
// what we send now goes out on it.
Check staysConnected() {
    return [](HostileRun& run) {
        const QString text = QStringLiteral("still talking");
        socket().sendMessage(text);
        const auto ours = [&run, text](const HostileServer::Record& record) {
            return record.value("c").toInt() == run.connection && record.value("ev") == "text" &&
                   record.value("text").toString().contains(text);
        };
        const auto ended = [&run](const HostileServer::Record& record) {
            return record.value("c").toInt() == run.connection && record.value("ev") == "gone";
        };
        run.hostile.waitFor(
            [&](const HostileServer::Record& record) { return ours(record) || ended(record); },
            kWaitMs);
        const bool sentOnIt = run.hostile.has(ours);
        QVERIFY2(!run.heldAtLoss, "the client lost its first connection");
        QCOMPARE(run.records("close").size(), 0);
        QCOMPARE(run.records("end").size(), 0);
        QVERIFY2(sentOnIt, "our message did not go out on the first connection");
        QVERIFY(socket().connected());
    };
}

// The item with that index is on screen shortened, with "Show more" under
// what is shown.
Check showsCollapsed(qint64 index) {
    return [index](HostileRun& run) {
        const auto shown = [&run, index] {
            run.list->applyPendingChanges();
            const ChatItemTest* view = run.list->viewOf(index);
            return view != nullptr && view->isCollapsed();
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), kLargeWaitMs);
    };
}

// The pictures with these indexes are on screen as pictures that cannot be
// shown, and no image reader was ever made for their bytes: the format is
// told from the bytes' signature alone.
Check decodesNoPicture(std::vector<qint64> indexes) {
    return [indexes](HostileRun& run) {
        for (const qint64 index : indexes) {
            const auto refused = [&run, index] {
                run.list->applyPendingChanges();
                const ChatItemTest* view = run.list->viewOf(index);
                return view != nullptr && view->pictureFailedToLoad();
            };
            QTRY_VERIFY_WITH_TIMEOUT(refused(), kWaitMs);
        }
        const PictureReadCounts now = pictureReadCounts();
        QCOMPARE(now.headers, run.readsAtStart.headers);
        QCOMPARE(now.decodes, run.readsAtStart.decodes);
        QCOMPARE(now.onUiThread, 0);
    };
}

struct Scenario {
    QString name;  // the hostile server's scenario
    std::vector<Check> checks;
};

// Every scenario of the hostile server with what the client must do, on the
// wire, in the stores and on screen.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table{
        {"well-behaved", {holdsWhole(0), staysConnected()}},
        {"one-word-1mib", {holdsWhole(0), holdsWhole(1), showsCollapsed(1), staysConnected()}},
        {"words-16mib", {holdsWhole(1), showsCollapsed(1), staysConnected()}},
        {"svg-image",
         {holdsWhole(1), holdsWhole(2), acknowledges(0), decodesNoPicture({1, 2}),
          staysConnected()}},
        {"frame-2-62", {closesWith(1009), deliversNothingAfterTheEnd()}},
        {"endless-fragments",
         {closesWith(1009), refusesWithin(qint64(128) << 20), deliversNothingAfterTheEnd()}},
        {"close-1000", {closesWith(1000), deliversNothingAfterTheEnd()}},
        {"close-4000", {closesWith(4000), deliversNothingAfterTheEnd()}},
        {"bad-utf8", {closesWith(1007), deliversNothingAfterTheEnd()}},
        {"bom-close-packet", {holdsWhole(1), holdsWhole(2), staysConnected()}},
    };
    return table;
}

const Scenario* scenarioNamed(const QString& name) {
    for (const Scenario& scenario : scenarios()) {
        if (scenario.name == name) {
            return &scenario;
        }
    }
    return nullptr;
}

}  // namespace

class TestHostileServerLive : public QObject {
    Q_OBJECT
  private slots:
    void survivesHostileServer_data() {
        QTest::addColumn<QString>("scenario");
        for (const Scenario& scenario : scenarios()) {
            QTest::newRow(qPrintable(scenario.name)) << scenario.name;
        }
    }
    void survivesHostileServer() {
        QFETCH(QString, scenario);
        const Scenario* played = scenarioNamed(scenario);
        QVERIFY(played != nullptr);
        HostileRun run;
        QVERIFY(run.begin(scenario));

        for (const Check& check : played->checks) {
            check(run);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // Whatever the server did, our own frames stayed well-formed.
        const QList<HostileServer::Record> bad = run.hostile.records(0, "bad");
        QVERIFY2(bad.isEmpty(), qPrintable(bad.value(0).value("what").toString()));

        // A good server afterwards: connected under our name, our message
        // goes out and comes back.
        socket().changeServer(run.good.address());
        QTRY_VERIFY_WITH_TIMEOUT(socket().connected() && socket().uri() == run.good.address() &&
                                     UserHandler::_instance().users().contains(kName),
                                 kWaitMs);
        const QString text = QStringLiteral("back on a good server after ") + scenario;
        socket().sendMessage(text);
        QTRY_COMPARE_WITH_TIMEOUT(heldContents(), QStringList{text}, kWaitMs);
        QCOMPARE(chat().getMessages().front()->userName, kName);
    }
};

QTEST_MAIN(TestHostileServerLive)
#include "test_hostile_server_live.moc"
