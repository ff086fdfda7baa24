/*
 * Runs the client over real sockets against a Node server that obeys "probe" commands. A test
 * opens a Session, emits events or asks the probe to send some, then waits until the recorder has
 * counted enough of the expected events, and compares what each side saw. Most tests share one
 * probe process; those that kill it or need other settings start their own. Time is real here, so
 * the checks use lower bounds and generous timeouts instead of exact moments.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <atomic>

#include "net/socket_io_client.h"
#include "support/event_recorder.h"
#include "support/node_server.h"

// The client against the real socket.io 2 server (server/probe.js), which
// reports what it received and sends what a test asks for.
namespace {

// The names given to every Session's recorder: the client's own connection events and the reports
// the probe sends back. A test that waits for another event needs its name here.
const QStringList kWatched = {"connect",
                              "connect_error",
                              "connect_timeout",
                              "disconnect",
                              "reconnect_attempt",
                              "reconnect",
                              "received",
                              "said",
                              "image",
                              "acked",
                              "whoami",
                              "rawHeads",
                              "msg"};

QJsonObject command(const QString& what, QJsonObject fields = {}) {
    // The object is taken by value, so the caller's fields stay unchanged. A "do" among the fields
    // would be replaced by the command's name.
    fields.insert("do", what);
    return fields;
}

// A client connected to a probe, with everything it hears recorded.
struct Session {
    explicit Session(const QString& address, SocketIoOptions options = {})
        : client(std::move(options)), events(client, kWatched) {
        client.setUri(address);
    }
    bool connect() {
        client.open();
        return events.waitFor("connect");
    }
    void probe(const QJsonObject& what) { client.emitEvent("probe", {what.toVariantMap()}); }
    QVariantMap whoami() {
        // Earlier answers stay recorded, so the wait is for one more than there are now; otherwise
        // an old answer could be returned as the new one. On a timeout the map is empty, which the
        // callers' checks turn into a failure.
        const int before = events.count("whoami");
        probe(command("whoami"));
        if (!events.waitFor("whoami", before + 1)) {
            return {};
        }
        return events.last("whoami").first().toMap();
    }
    // The args of every "received" report: [event, ...args] as the server saw them.
    QList<QVariantList> received() const {
        QList<QVariantList> reports;
        for (const auto& entry : events.all("received")) {
            // The first argument of each report is itself a list, so one entry reads {"say",
            // "text"}. The order is that of arrival, which lets tests compare by index.
            reports.append(entry.event.first().toList());
        }
        return reports;
    }

    // Must be declared before events: members are built in this order, and the recorder's
    // constructor takes the client. They are destroyed in reverse, so the client outlives its
    // recorder.
    SocketIoClient client;
    EventRecorder events;
};

QStringList textCases() {
    // Each string strains a different part of the encoding: quotes, backslashes, control
    // characters, non-Latin scripts, characters that need a surrogate pair in a QString, text that
    // merely looks like an object, and the empty string.
    return {
        R"(He said "hi")",
        "back\\slash \\\" and \\\\",
        "line\nbreak\r\nand\ttab",
        "Grüße aus Köln, 日本語, עברית",
        QString::fromUtf8("outside the basic plane: \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E"),
        "{itemIndex: -1, userName: \"u\", channel: \"Default\", content: \"a\\\"b\", type: t}",
        "",
    };
}

}  // namespace

class TestSocketIoLive : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Qt Test runs this before the other functions and runs none of them if it fails, so the
        // tests can take a running probe for granted.
        QVERIFY2(_probe.start(), "the probe server did not start (is server/node_modules there?)");
    }

    void handshakeAndConnect() {
        Session s(_probe.address());
        QVERIFY(s.connect());
        QVERIFY(s.client.isConnected());
        // The id comes from the server, so a full round trip has worked and not just the client's
        // own view of the connection.
        QVERIFY(!s.whoami().value("id").toString().isEmpty());
        QCOMPARE(s.events.count("connect_error"), 0);
    }

    // An IPv6 address reaches the server through its bracketed host.
    void ipv6Loopback() {
        NodeServer v6("probe.js", {"--host", "::1"});
        // A machine without IPv6 cannot start this server, which says nothing about the client, so
        // the test is skipped and not failed.
        if (!v6.start()) {
            QSKIP("no IPv6 loopback here");
        }
        Session s(QStringLiteral("http://[::1]:%1/").arg(v6.port()));
        QVERIFY(s.connect());
        QVERIFY(!s.whoami().value("id").toString().isEmpty());
    }

    void textEventsBothWays() {
        Session s(_probe.address());
        QVERIFY(s.connect());
        const QStringList texts = textCases();
        for (const QString& text : texts) {
            // Each text travels both ways: "say" goes out from the client and comes back as a
            // "received" report, while the probe command makes the server send the same text as
            // "said".
            s.client.emitEvent("say", {text});
            s.probe(command("emit", {{"event", "said"}, {"args", QJsonArray{text}}}));
        }
        QVERIFY(s.events.waitFor("received", texts.size()));
        QVERIFY(s.events.waitFor("said", texts.size()));
        const QList<QVariantList> received = s.received();
        const auto said = s.events.all("said");
        for (int i = 0; i < texts.size(); ++i) {
            // Comparing by index checks the order as well as the content.
            QCOMPARE(received.at(i), (QVariantList{"say", texts.at(i)}));
            QCOMPARE(said.at(i).event.args, QVariantList{texts.at(i)});
        }
    }

    // On the real transport a preparer runs on the network thread, not the
    // UI thread; what it makes arrives in order with the other events.
    void preparedEventsAreReadOffTheUiThread() {
        struct Made : PreparedArgs {
            QString text;
        };
        Session s(_probe.address());
        // Atomic because the preparer changes the counters on another thread while the test reads
        // them on this one. The list got needs no lock, as it is filled by the handlers and not by
        // the preparer.
        std::atomic<int> onUiThread{0};
        std::atomic<int> prepared{0};
        QStringList got;
        s.client.onPrepared(
            "said",
            [&](QStringView args) -> std::shared_ptr<PreparedArgs> {
                ++prepared;
                onUiThread +=
                    QThread::currentThread() == QCoreApplication::instance()->thread() ? 1 : 0;
                auto made = std::make_shared<Made>();
                // The view does not own its characters, so the text is copied before it crosses to
                // the other thread.
                made->text = args.toString();
                return made;
            },
            [&got](const SocketIoEvent& e) {
                // An event that came unprepared would show up as "?" and fail the comparison
                // below.
                got.append(e.prepared ? static_cast<const Made&>(*e.prepared).text : "?");
            });
        s.client.on("marker", [&got](const SocketIoEvent&) { got.append("marker"); });
        QVERIFY(s.connect());
        // Alternating the two names exposes any overtaking: if prepared events took a faster or
        // slower path, the markers would no longer stand between the numbers.
        for (int i = 0; i < 3; ++i) {
            s.probe(command("emit", {{"event", "said"}, {"args", QJsonArray{i}}}));
            s.probe(command("emit", {{"event", "marker"}, {"args", QJsonArray{}}}));
        }
        QTRY_COMPARE(got.size(), 6);
        QCOMPARE(got, (QStringList{"0", "marker", "1", "marker", "2", "marker"}));
        QCOMPARE(prepared.load(), 3);
        QCOMPARE(onUiThread.load(), 0);
    }

    // The server sends an attachment and asks for an acknowledgement; the
    // client answers with no data and the server sees it.
    void binaryEventWithAcknowledgement() {
        Session s(_probe.address());
        QVERIFY(s.connect());
        QByteArray bytes;
        // Every byte value occurs once, including zero and those above 127, so a detour through
        // text anywhere would damage the data.
        for (int i = 0; i < 256; ++i) {
            bytes.append(static_cast<char>(i));
        }
        s.client.on("image", [](const SocketIoEvent& e) { e.ack(); });
        for (int round = 0; round < 3; ++round) {
            s.probe(
                command("emitBinaryWithAck", {{"event", "image"},
                                              {"index", 40 + round},
                                              {"bytes", QString::fromLatin1(bytes.toBase64())}}));
        }
        // "acked" is the server's report, so three of them mean that the answers really arrived
        // and were not just sent.
        QVERIFY(s.events.waitFor("acked", 3));
        const auto images = s.events.all("image");
        QCOMPARE(images.size(), 3);
        for (int round = 0; round < 3; ++round) {
            const QVariantMap item = images.at(round).event.first().toMap();
            // The rounds used the indexes 40, 41 and 42, so a swapped or repeated picture would be
            // noticed.
            QCOMPARE(item.value("itemIndex").toLongLong(), 40 + round);
            QCOMPARE(item.value("content").toByteArray(), bytes);
            // The handler acknowledged its own event, yet the recorder's copy reports it as sent:
            // copies share the state of the acknowledgement.
            QVERIFY(images.at(round).event.ack.isSent());
        }
        const QVariantMap acked = s.events.last("acked").first().toMap();
        QCOMPARE(acked.value("event").toString(), "image");
        QCOMPARE(acked.value("args").toList(), QVariantList{});
    }

    void clientAcknowledgementsIncludingBinary() {
        Session s(_probe.address());
        QVERIFY(s.connect());
        QVariantList textAnswer, binaryAnswer;
        // Both questions are open at the same time, so each answer has to find its callback by id.
        // The second answer also has to wait for its attachment.
        s.client.emitEvent("ask", {"text", 7}, [&](const QVariantList& d) { textAnswer = d; });
        s.client.emitEvent("ask", {"binary"}, [&](const QVariantList& d) { binaryAnswer = d; });
        QTRY_VERIFY(!textAnswer.isEmpty() && !binaryAnswer.isEmpty());
        QCOMPARE(textAnswer, (QVariantList{"text", 7}));
        QCOMPARE(binaryAnswer, (QVariantList{"bytes", QByteArray("\x00\x01\xfe\xff", 4)}));
    }

    // The server drops a client that says nothing for pingInterval +
    // pingTimeout; our pings keep the same connection alive far longer.
    void heartbeatKeepsTheConnection() {
        NodeServer shortBeat("probe.js", {"--ping-interval", "200", "--ping-timeout", "150"});
        QVERIFY(shortBeat.start());
        Session s(shortBeat.address());
        QVERIFY(s.connect());
        // A different id later would reveal that the client had lost the connection and made a new
        // one in the meantime.
        const QString id = s.whoami().value("id").toString();
        QTest::qWait(2500);  // about seven times interval + timeout
        QCOMPARE(s.events.count("disconnect"), 0);
        const QVariantMap later = s.whoami();
        QCOMPARE(later.value("id").toString(), id);
        QCOMPARE(later.value("disconnects").toInt(), 0);
    }

    // The server goes away and comes back: the client retries within the
    // back-off bounds, and after its connect handler's own emit sends what
    // was emitted while offline, in order.
    void reconnectsAfterRestartAndFlushesInOrder() {
        // This server gets killed, so it must not be the probe shared with the other tests.
        NodeServer server("probe.js");
        QVERIFY(server.start());
        Session s(server.address());
        // Emits on each connect, so "hello" is sent once before the restart and once after it.
        s.client.on("connect",
                    [&s](const SocketIoEvent&) { s.client.emitEvent("hello", {"again"}); });
        QVERIFY(s.connect());
        QVERIFY(s.events.waitFor("received"));

        server.kill();
        QVERIFY(s.events.waitFor("disconnect"));
        // The first wait is measured from here, the moment the loss was recorded.
        const qint64 lostAt = s.events.all("disconnect").last().atMs;
        // Emitted offline, these have to stay queued until the client is connected again.
        for (const char* text : {"q1", "q2", "q3"}) {
            s.client.emitEvent("queued", {text});
        }
        QTest::qWait(200);
        // The client keeps its address, so the server has to come back on the same port.
        QVERIFY(server.restart());
        QVERIFY(s.events.waitFor("connect", 2, 20000));
        // Five reports in total: one "hello" from the first connection, then "hello" and the three
        // queued events from the second. The first is cut off by mid(1) below.
        QVERIFY(s.events.waitFor("received", 5));

        const QList<QVariantList> received = s.received();
        QCOMPARE(received.mid(1),
                 (QList<QVariantList>{
                     {"hello", "again"}, {"queued", "q1"}, {"queued", "q2"}, {"queued", "q3"}}));
        // Attempt n waits at least half of 1000·2^n ms (at most 5000). The
        // exact bounds are checked on a fake clock; a loaded machine may only
        // make real timers late, never early.
        const auto attempts = s.events.all("reconnect_attempt");
        QVERIFY(!attempts.isEmpty());
        qint64 previous = lostAt;
        for (int n = 0; n < attempts.size(); ++n) {
            const qint64 waited = attempts.at(n).atMs - previous;
            // For n = 0 the wait must be at least 500 ms and for n = 1 at least 1000 ms, less the
            // 5 ms tolerance.
            const double base = 1000.0 * (1 << n);
            QVERIFY2(waited >= std::min(base / 2, 5000.0) - 5,
                     qPrintable(QString("attempt %1 waited %2 ms").arg(n + 1).arg(waited)));
            const auto errors = s.events.all("connect_error");
            // The next wait starts when this attempt failed, not when it began. The attempt that
            // succeeded has no error, and then the old value stays.
            previous = n < errors.size() ? errors.at(n).atMs : previous;
        }
    }

    void refusedPortReportsTheTransportError() {
        SocketIoOptions options;
        options.reconnectionDelayMs = 50;
        options.reconnectionDelayMaxMs = 100;
        // Nothing listens on a port that was just found free, so the system refuses the connection
        // at once.
        Session s(QStringLiteral("http://127.0.0.1:%1/").arg(NodeServer::freePort()), options);
        s.client.open();
        // A second error can come only from a retry, so this also shows that the client did not
        // give up after the first.
        QVERIFY(s.events.waitFor("connect_error", 2));
        const QString error = s.events.last("connect_error").first().toString();
        // The wording is the transport's own, so just the one telling word is looked for, in any
        // case.
        QVERIFY2(error.contains("refused", Qt::CaseInsensitive), qPrintable(error));
        QVERIFY(s.events.count("reconnect_attempt") >= 1);
        s.client.close();
    }

    // A listener that accepts TCP and never answers: the attempt times out,
    // reports "timeout" then the timeout value, and the client tries again.
    void silentListenerTimesOut() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> accepted;
        QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            // One signal may stand for several connections, so the loop takes them until none is
            // left. The sockets are kept open and unanswered, and the server owns them as their
            // parent.
            while (QTcpSocket* socket = silent.nextPendingConnection()) {
                accepted.append(socket);
            }
        });
        SocketIoOptions options;
        options.timeoutMs = 300;
        options.reconnectionDelayMs = 50;
        options.reconnectionDelayMaxMs = 100;
        Session s(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()), options);
        s.client.open();
        QVERIFY(s.events.waitFor("connect_timeout"));
        // Only the first two entries are compared, since retries may already have added more by
        // now.
        QCOMPARE(s.events.order().mid(0, 2), (QStringList{"connect_error", "connect_timeout"}));
        QCOMPARE(s.events.all("connect_error").first().event.first().toString(), "timeout");
        QCOMPARE(s.events.last("connect_timeout").first().toInt(), 300);
        // A second accepted socket proves that the client tried again after the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(accepted.size() >= 2, 5000);
        s.client.close();
    }

    // Frames the real server writes raw: broken JSON, unknown types, stray or
    // unmarked binary frames and an event whose attachments never all come.
    void malformedServerFramesAreDropped() {
        Session s(_probe.address());
        QVERIFY(s.connect());
        // The probe command travels as JSON, so binary frames are written in base64. This one has
        // the message byte 4 but no header announcing an attachment; the next starts with 1 and is
        // no message at all.
        const QString junk = QString::fromLatin1(QByteArray("\x04junk").toBase64());
        const QString unmarked = QString::fromLatin1(QByteArray("\x01\x02").toBase64());
        const QString attachment = QString::fromLatin1(QByteArray("\x04one").toBase64());
        s.probe(command(
            "raw",
            {{"frames",
              QJsonArray{
                  QJsonObject{{"text", R"(42["msg",)"}},
                  QJsonObject{{"text", R"(42{"msg":1})"}},
                  QJsonObject{{"text", R"(49["msg","unknown type"])"}},
                  QJsonObject{{"text", "4"}},
                  QJsonObject{{"text", "9garbage"}},
                  QJsonObject{{"binary", junk}},
                  QJsonObject{{"binary", unmarked}},
                  QJsonObject{
                      {"text",
                       R"(452-["msg",{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}])"}},
                  QJsonObject{{"binary", attachment}},
                  QJsonObject{{"text", R"(42["msg","after"])"}},
              }}}));
        QVERIFY(s.events.waitFor("msg"));
        // Gives an event wrongly made from the junk time to arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(s.events.count("msg"), 1);
        QCOMPARE(s.events.last("msg").args, QVariantList{"after"});
        QVERIFY(s.client.isConnected());
        QVERIFY(!s.whoami().isEmpty());
    }

    // A picture travels as a plain EVENT ("42["image",...]"): the server
    // takes it whole, well above socket.io's default 1 MB message limit.
    void imageGoesAsPlainEvent() {
        Session s(_probe.address());
        QVERIFY(s.connect());
        QString record = R"({itemIndex: -1, userName: "u", channel: "Default", content: [)";
        // The numbers average about 2.6 digits plus two separators, so 400000 of them give some
        // 1.83 million characters, well past the size asked for below.
        for (int i = 0; i < 400000; ++i) {
            record += QString::number(i % 256) + ", ";
        }
        record += R"(0], type: i})";
        QVERIFY(record.size() > 1500000);
        s.client.emitEvent("image", {record});
        QVERIFY(s.events.waitFor("received", 1, 20000));
        QCOMPARE(s.received().first(), (QVariantList{"image", record}));
        s.probe(command("rawHeads"));
        QVERIFY(s.events.waitFor("rawHeads"));
        const QVariantList heads = s.events.last("rawHeads").first().toList();
        QVERIFY(!heads.isEmpty());
        // The probe reports the packet without its leading 4. The 2 means a plain event; a picture
        // sent as an attachment would start with 5.
        QVERIFY2(heads.first().toString().startsWith(R"(2["image",)"),
                 qPrintable(heads.first().toString()));
        QVERIFY(s.client.isConnected());
    }

    void disconnectLeavesTheNamespaceAndStaysAway() {
        Session s(_probe.address());
        QVERIFY(s.connect());
        s.client.close();
        QCOMPARE(s.events.last("disconnect").first().toString(), "io client disconnect");
        // With a base of 1000 ms and a deviation of up to half of that, a first retry would have
        // begun within this time.
        QTest::qWait(1500);
        QCOMPARE(s.events.count("reconnect_attempt"), 0);
        QVERIFY(!s.client.isConnected());
        // The recorder still holds the first "connect", so a count of 2 is needed to know that the
        // new connection is up before whoami asks about the old one.
        QVERIFY(s.connect() && s.events.waitFor("connect", 2));
        // The server gives this reason when it has received the leave packet; a socket that simply
        // closed would be reported differently.
        QCOMPARE(s.whoami().value("lastDisconnectReason").toString(),
                 "client namespace disconnect");
    }

  private:
    // Shared by the tests and started in initTestCase(). Each Session is a separate client to it,
    // so recorded events do not carry over.
    NodeServer _probe{"probe.js"};
};

// Creates a QCoreApplication without a GUI. Its thread is the one that
// preparedEventsAreReadOffTheUiThread compares against.
QTEST_GUILESS_MAIN(TestSocketIoLive)
#include "test_socket_io_live.moc"
