// The connection line in the top bar: where the client is connected and as
// whom, or that it is connecting or offline with a countdown to the next
// attempt; it follows the chat connection's events the moment they happen.
#include <QSignalSpy>
#include <QTest>

#include "data/connection_status.h"
#include "data/socket_handler.h"
#include "support/chat_core_fixture.h"
#include "ui/connection_line.h"
#include "ui/connection_line_state.h"
#include "ui/filled_button.h"
#include "ui/varnel_bar.h"

namespace {

// No randomness in the back-off: delays of 1 s, 2 s, 4 s, 5 s...; an attempt
// times out after 20 s.
SocketIoOptions steadyBackoff() {
    SocketIoOptions options;
    options.randomizationFactor = 0;
    return options;
}

}  // namespace

class TestConnectionLine : public QObject {
    Q_OBJECT

  private slots:
    void shortAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("http with port") << "http://127.0.0.1:3000/"
                                        << "127.0.0.1:3000";
        QTest::newRow("https, no port") << "https://chat.example.org"
                                        << "chat.example.org";
        QTest::newRow("path") << "http://chat.example.org:8080/socket/"
                              << "chat.example.org:8080";
        QTest::newRow("no scheme") << "localhost:3000"
                                   << "localhost:3000";
        QTest::newRow("IPv6") << "http://[::1]:3000/"
                              << "[::1]:3000";
        QTest::newRow("not an address") << "::::"
                                        << "::::";
        QTest::newRow("empty") << ""
                               << "";
    }
    void shortAddress() {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(ConnectionStatus::shortAddress(address), shown);
    }

    // One run through the connection's life; after every step the line says
    // what the user should see, without waiting for anything else.
    void followsTheConnection() {
        ChatCoreFixture core(ChatCoreFixture::Transport::Fake, steadyBackoff());
        SocketHandler& socket = SocketHandler::_instance();
        FakeWebSocketTransport& wire = core.transport();
        ConnectionLineState line;
        QSignalSpy changes(&line, &ConnectionLineState::changed);
        const auto says = [&line](const char* text) {
            return line.text() == QString::fromUtf8(text);
        };

        QVERIFY(says("No server chosen"));

        // connect
        socket.setUri(QStringLiteral("http://127.0.0.1:3000/"));
        QVERIFY(says("Not connected (127.0.0.1:3000)"));
        socket.connect();
        QVERIFY(says("Connecting… (127.0.0.1:3000)"));
        wire.handshake();
        wire.serverText(QStringLiteral("40"));
        QVERIFY2(says("Connected to 127.0.0.1:3000"), qPrintable(line.text()));
        core.serverEvent(R"("usernameSend","ann")");
        QVERIFY(says("Connected to 127.0.0.1:3000 as ann"));
        QVERIFY(line.details().contains(QStringLiteral("http://127.0.0.1:3000/")));

        // the server goes: counting down to the first attempt (1 s)
        wire.serverClose();
        QVERIFY2(says("Offline — retrying in 1 s (127.0.0.1:3000)"), qPrintable(line.text()));
        core.clock->advance(1000);
        QVERIFY(says("Connecting… (127.0.0.1:3000)"));

        // failure: the next attempt in 2 s, the countdown ticking by itself
        wire.refuseOpen(QStringLiteral("connection refused"));
        QVERIFY2(says("Offline — retrying in 2 s (127.0.0.1:3000)"), qPrintable(line.text()));
        core.clock->advance(999);
        QVERIFY(says("Offline — retrying in 2 s (127.0.0.1:3000)"));
        core.clock->advance(1);
        QVERIFY2(says("Offline — retrying in 1 s (127.0.0.1:3000)"), qPrintable(line.text()));
        core.clock->advance(1000);
        QVERIFY(says("Connecting… (127.0.0.1:3000)"));

        // timeout: nobody answers within 20 s; the next attempt in 4 s
        core.clock->advance(20000);
        QVERIFY2(says("Offline — retrying in 4 s (127.0.0.1:3000)"), qPrintable(line.text()));
        core.clock->advance(4000);

        // reconnect: connected again, the name not yet confirmed on it
        wire.handshake();
        wire.serverText(QStringLiteral("40"));
        QVERIFY2(says("Connected to 127.0.0.1:3000"), qPrintable(line.text()));
        core.serverEvent(R"("usernameSend","ann")");
        QVERIFY(says("Connected to 127.0.0.1:3000 as ann"));

        // server change: the new address at once, while connecting to it
        socket.changeServer(QStringLiteral("http://10.0.0.7:4000/"));
        QVERIFY2(says("Connecting… (10.0.0.7:4000)"), qPrintable(line.text()));
        wire.handshake();
        wire.serverText(QStringLiteral("40"));
        core.serverEvent(R"("usernameSend","ann2")");
        QVERIFY(says("Connected to 10.0.0.7:4000 as ann2"));

        // leaving: no countdown, nothing ticking
        socket.disconnect();
        QVERIFY(says("Not connected (10.0.0.7:4000)"));
        const int seen = static_cast<int>(changes.size());
        core.clock->advance(60000);
        QCOMPARE(changes.size(), seen);
    }

    // The bar shows the line between its controls, in the window text colour.
    void barShowsTheLine() {
        ChatCoreFixture core;
        core.connectToFakeServer();
        core.serverEvent(R"("usernameSend","ann")");
        VarnelBar bar({}, nullptr);
        bar.resize(1000, VarnelBar::kHeight);
        bar.show();
        const ConnectionLine* line = bar.connectionLine();
        QCOMPARE(line->shownText(), QStringLiteral("Connected to 127.0.0.1:3000 as ann"));
        QVERIFY(line->geometry().left() >= bar.channelButton()->geometry().right());
        QVERIFY(line->geometry().right() < bar.userButton()->geometry().left());
        QVERIFY(line->isVisible());
        QCOMPARE(line->accessibleName(), line->shownText());

        // Narrow: elided, never overlapping the buttons.
        bar.resize(320, VarnelBar::kHeight);
        QVERIFY(line->geometry().right() < bar.userButton()->geometry().left());
        QVERIFY(line->shownText().contains(QChar(0x2026)));
    }
};

QTEST_MAIN(TestConnectionLine)
#include "test_connection_line.moc"
