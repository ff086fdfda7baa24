// The first-run prompts: which ones open, in which order, and what their
// answers do to the connection and the stored settings.
#include <QTest>

#include "data/identity_keeper.h"
#include "data/new_client_calls.h"
#include "data/settings_handler.h"
#include "data/socket_handler.h"
#include "net/json_writer.h"
#include "support/chat_core_fixture.h"
#include "support/fake_screen_context.h"

namespace {

// These must equal the labels of the opened pages exactly, since the tests recognise pages by
// label.
const QString kUsername = QStringLiteral("Username");
const QString kServerAddress = QStringLiteral("Server Address");

QString jsonText(const QString& text) {
    QString out;
    appendJson(QVariant(text), out);
    return out;
}

// Each of these characters takes two UTF-16 units in a QString, so astral(8) has a size of 16 and
// astral(9) a size of 18.
QString astral(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QString::fromUtf8("😀");
    }
    return text;
}

// A first start: the restore finds nothing stored (its log line is
// expected) and schedules both prompts.
void startWithNothingStored(FakeScreenContext& screen) {
    QTest::ignoreMessage(QtWarningMsg, "Settings not restored: no stored record");
    SettingsHandler()._initSettings(screen);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The identity key is made beside it; claims from now on carry a proof.
    QTRY_COMPARE(IdentityKeeper::_instance().phase(), IdentityKeeper::Phase::Ready);
}

// The events with the proof of each name claim taken off (after checking
// that there is one): what these tests look at is which names are asked for.
QList<QVariantList> withoutProofs(QList<QVariantList> events) {
    for (QVariantList& event : events) {
        if (event.value(0) == QStringLiteral("usernameSet")) {
            const QVariantMap proof = event.value(2).toMap();
            if (proof.value("key").toString().isEmpty() ||
                proof.value("sig").toString().isEmpty()) {
                qWarning() << "a name claim without its proof:" << event;
                continue;
            }
            event = event.mid(0, 2);
        }
    }
    return events;
}

// Lets the answers of a save's read and write arrive.
void settleSaves() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
    }
}

}  // namespace

class TestNewClientCalls : public QObject {
    Q_OBJECT
  private slots:
    // What is still missing after the restore -> the pages open after the
    // next frame, bottom to top.
    void promptsForWhatIsMissing_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QStringList>("pages");
        // The user name page lies at the bottom and the address page on top, so the address is
        // answered first.
        QTest::newRow("nothing known") << ""
                                       << "" << QStringList{kUsername, kServerAddress};
        QTest::newRow("address only") << "http://h/"
                                      << "" << QStringList{kUsername};
        QTest::newRow("name only") << ""
                                   << "ann" << QStringList{kServerAddress};
        QTest::newRow("both known") << "http://h/"
                                    << "ann" << QStringList{};
    }
    void promptsForWhatIsMissing() {
        QFETCH(QString, uri);
        QFETCH(QString, username);
        QFETCH(QStringList, pages);
        ChatCoreFixture core;
        // The stored values go straight into the handler before the calls object is used, standing
        // in for what a restore would have left there.
        SocketHandler::_instance().setUri(uri);
        SocketHandler::_instance().username = username;
        FakeScreenContext screen;

        NewClientCalls calls(true);
        calls.newClientCalls(screen);
        // The flag drops during the call itself, before a page has opened. A second call is
        // therefore already ruled out while the first still waits for its frame.
        QVERIFY(!calls.isNew);
        QCOMPARE(screen.openLabels(), QStringList{});  // nothing before the frame
        screen.drawFrame();
        QCOMPARE(screen.openLabels(), pages);

        // A second call of the same object asks nothing more.
        calls.newClientCalls(screen);
        // Another frame is needed before looking, since pages open only when one is drawn and a
        // repeated prompt would otherwise stay unseen.
        screen.drawFrame();
        QCOMPARE(screen.openLabels(), pages);
    }

    void answeringBothPrompts() {
        ChatCoreFixture core;
        FakeScreenContext screen;
        startWithNothingStored(screen);
        screen.drawFrame();
        screen.pages[1]->submit("127.0.0.1:3000");
        QCOMPARE(screen.openLabels(), QStringList{kUsername});  // now in view
        QCOMPARE(SocketHandler::_instance().uri(), "http://127.0.0.1:3000/");
        QCOMPARE(core.transport().opens.size(), 1);
        core.transport().handshake();
        core.transport().serverText("40");
        core.takeSentEvents();

        screen.pages[0]->submit("ann");
        // Open until the server answers.
        QCOMPARE(screen.openLabels(), QStringList{kUsername});
        QCOMPARE(withoutProofs(core.takeSentEvents()),
                 (QList<QVariantList>{{"usernameSet", "ann"}}));
        // Saved at once, with the name held before the server confirmed it.
        settleSaves();
        QCOMPARE(core.storage->writes.size(), 1);
        QVERIFY(core.storage->writes[0].second.contains("\"username\": \"\""));
        QVERIFY(core.storage->writes[0].second.contains("\"http://127.0.0.1:3000/\""));

        core.serverEvent("\"usernameSend\",\"ann\"");
        QCOMPARE(screen.openLabels(), QStringList{});
        SettingsHandler().saveSettings();
        settleSaves();
        QVERIFY(core.storage->writes[1].second.contains("\"username\": \"ann\""));
    }

    // Text typed -> accepted (sent, page closed, settings saved) or refused
    // silently (page stays with its text).
    void userNameLength_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("one space") << " " << true;
        QTest::newRow("16 units") << QString(16, 'x') << true;
        QTest::newRow("17 units") << QString(17, 'x') << false;
        QTest::newRow("kept untrimmed") << "  ann  " << true;
        QTest::newRow("8 astral = 16 units") << astral(8) << true;
        QTest::newRow("9 astral = 18 units") << astral(9) << false;
        QTest::newRow("quotes and backslashes") << "a\"b\\c" << true;
    }
    void userNameLength() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        ChatCoreFixture core;
        FakeScreenContext screen;
        startWithNothingStored(screen);
        core.connectToFakeServer();
        core.takeSentEvents();
        NewClientCalls::changeUserName(screen);
        QCOMPARE(screen.openLabels(), QStringList{kUsername});

        screen.pages[0]->submit(name);
        QCOMPARE(screen.pages[0]->closed, false);  // connected: until the server answers
        QCOMPARE(screen.pages[0]->typed, name);
        settleSaves();
        QCOMPARE(core.storage->writes.size(), accepted ? 1 : 0);
        const QList<QVariantList> sent = withoutProofs(core.takeSentEvents());
        const QList<QVariantList> expected =
            accepted ? QList<QVariantList>{{"usernameSet", name}} : QList<QVariantList>{};
        QCOMPARE(sent, expected);
        QCOMPARE(SocketHandler::_instance().username, "");  // until the server confirms
        if (accepted) {
            core.serverEvent(QStringLiteral("\"usernameSend\",%1").arg(jsonText(name)));
            QVERIFY(screen.pages[0]->closed);
        }
    }

    void serverAddressCompletion_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::newRow("host and port") << "127.0.0.1:3000"
                                       << "http://127.0.0.1:3000/";
        QTest::newRow("with http://") << "http://127.0.0.1:3000"
                                      << "http://127.0.0.1:3000";
        QTest::newRow("empty") << ""
                               << "http:///";
        QTest::newRow("with https://") << "https://chat.example:443"
                                       << "https://chat.example:443";
        QTest::newRow("scheme in capitals") << "HTTP://h"
                                            << "http://HTTP://h/";
        QTest::newRow("blank before the scheme") << " http://h"
                                                 << "http:// http://h/";
        QTest::newRow("IPv6") << "[::1]:3000"
                              << "http://[::1]:3000/";
    }
    void serverAddressCompletion() {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        // The completion is checked on its own first and then through the page, which must show
        // the completed address and hand the same text to the connection.
        QCOMPARE(NewClientCalls::completedServerAddress(typed), address);

        ChatCoreFixture core;
        FakeScreenContext screen;
        NewClientCalls::changeServerAddress(screen);
        screen.pages[0]->submit(typed);
        QVERIFY(screen.pages[0]->closed);  // every address is taken
        QCOMPARE(screen.pages[0]->typed, address);
        QCOMPARE(SocketHandler::_instance().uri(), address);
        QCOMPARE(core.storage->writes.size(), 0);  // saved later, not here
    }

    // A first start whose first address is wrong: the name typed meanwhile
    // must reach the right server once the user corrects the address, and
    // be what is stored.
    void nameSurvivesAWrongFirstAddress() {
        ChatCoreFixture core;
        FakeScreenContext screen;
        startWithNothingStored(screen);
        screen.drawFrame();
        screen.pages[1]->submit("127.0.0.1:1");  // the right host, a wrong port
        core.transport().serverClose("connection refused");
        screen.pages[0]->submit("repro");
        QCOMPARE(screen.openLabels(), QStringList{});

        // The drawer's "Change Server Address".
        NewClientCalls::changeServerAddress(screen);
        screen.pages.back()->submit("127.0.0.1:3000");
        core.transport().handshake();
        core.transport().serverText("40");
        const QList<QVariantList> sent = withoutProofs(core.takeSentEvents());
        QVERIFY2(sent.contains(QVariantList{"usernameSet", "repro"}),
                 "the name was not asked for on the corrected server");
        core.serverEvent("\"usernameSend\",\"repro\"");
        QCOMPARE(SocketHandler::_instance().connectionStatus().confirmedName, "repro");

        SettingsHandler().saveSettings();  // the drawer closes
        settleSaves();
        const QString stored = core.storage->entry("settings").value_or(QString());
        QVERIFY2(stored.contains("\"username\": \"repro\""), qPrintable(stored));
        QVERIFY2(stored.contains("\"currentServer\": \"http://127.0.0.1:3000/\""),
                 qPrintable(stored));
    }

    // A name asked for while offline goes out once, with the connection.
    void nameAskedForOfflineIsSentOnConnect() {
        ChatCoreFixture core;
        core.connectToFakeServer();
        core.serverEvent("\"usernameSend\",\"ann\"");
        core.transport().serverClose("gone");
        core.takeSentEvents();
        SocketHandler::_instance().setUsername("anna");
        core.clock->advance(2000);
        core.transport().handshake();
        core.transport().serverText("40");
        QCOMPARE(core.takeSentEvents(),
                 (QList<QVariantList>{{"usernameSet", "ann"}, {"usernameSet", "anna"}}));
        core.serverEvent("\"usernameSend\",\"ann\"");
        core.serverEvent("\"usernameSend\",\"anna\"");
        core.transport().serverClose("gone again");
        core.clock->advance(2000);
        core.transport().handshake();
        core.transport().serverText("40");
        QCOMPARE(core.takeSentEvents(), (QList<QVariantList>{{"usernameSet", "anna"}}));
    }

    void newAddressLeavesTheOldServerFirst() {
        ChatCoreFixture core;
        core.connectToFakeServer();
        // The closes are compared with this count and not with zero, so closes made while setting
        // up do not matter.
        const int closesBefore = core.transport().closes;
        FakeScreenContext screen;
        NewClientCalls::changeServerAddress(screen);
        screen.pages[0]->submit("127.0.0.1:4000");
        QCOMPARE(core.transport().closes, closesBefore + 1);
        // The first open belongs to connectToFakeServer and the second to the new address.
        QCOMPARE(core.transport().opens.size(), 2);
        QCOMPARE(core.transport().opens.last().port(), 4000);
        // No handshake has been played for the second connection, so the client must not go on
        // reporting the old connected state.
        QVERIFY(!SocketHandler::_instance().connected());
    }
};

QTEST_GUILESS_MAIN(TestNewClientCalls)
#include "test_new_client_calls.moc"
