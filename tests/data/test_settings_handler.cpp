// The settings record: its exact text, the restore member by member, the
// start-up flow around secure storage, and the text style store.
#include <QTest>

#include "data/new_client_calls.h"
#include "data/seams.h"
#include "data/server_handler.h"
#include "data/settings_handler.h"
#include "data/settings_keeper.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "support/chat_core_fixture.h"
#include "support/fake_screen_context.h"

namespace {

using Record = SettingsHandler::Record;

// Key of the settings record in secure storage. The tests plant records under it, and a save is
// expected to write under the same key.
const QString kEntry = QStringLiteral("settings");

// Messages printed while the test runs, so a test can check what the restore
// logs (and that it never logs the record).
QStringList& capturedMessages() {
    // The list lives as long as the process, so lines from earlier tests and table rows stay in
    // it. A test that counts messages has to clear it before it installs the handler.
    static QStringList messages;
    return messages;
}

// Takes the signature qInstallMessageHandler() requires. It only collects the text and passes
// nothing on, so while it is installed a message is not printed and does not reach Qt Test's own
// handler, which is the one that serves ignoreMessage().
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    capturedMessages() << message;
}

// What the three stores held at one moment. storeState() fills it by position, and the first three
// members are all strings, so swapping two of them here would still compile and mix up the values.
struct StoreState {
    QString uri;
    QString username;
    QString font;
    double fontSize;
    QStringList serverList;
};

// Gathers copies from the three singletons. Because they are copies, a snapshot taken before
// resetChatCore() can still be compared with what a later restore brings.
StoreState storeState() {
    const SocketHandler& socket = SocketHandler::_instance();
    const TextStyleHandler& style = TextStyleHandler::_instance();
    return {socket.uri(), socket.username, style.font, style.fontSize,
            ServerHandler::_instance().serverList};
}

// Runs a whole restore against the fake storage and lets its answers arrive.
void restore(ScreenContext& screen) {
    // The handler is a temporary and is gone at the end of this statement, while the storage may
    // still owe its answers. The screen, in contrast, has to outlive them for the restore to go
    // on.
    SettingsHandler()._initSettings(screen);
    // Two rounds, because the restore has two steps in a row: the answer to the availability check
    // starts the read, and the read's answer then needs a round of its own.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Lets the answers of a save's read and write arrive.
void settleSaves() {
    // A save first reads the stored record and writes only once that read has answered, so a
    // single round of events would not see it through.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
    }
}

// A restore of whatever is stored, with its log line taken out of the way.
void restoreQuietly(ScreenContext& screen) {
    // The former handler is put back right after the restore. Left in place, captureMessage would
    // swallow the messages of later tests, including those that ignoreMessage() waits for.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    restore(screen);
    qInstallMessageHandler(previous);
}

}  // namespace

// Lets a Record travel through a QVariant, which addColumn<Record>() and QFETCH depend on. The
// macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Record)

// Stored records used by the tests below.
const QString kRecord1 = R"({"currentServer": "http://127.0.0.1:3000/", "username": "ann", )"
                         R"("font": "Helvetica", "fontSize": 25.0, )"
                         R"("serverList": "[http://a/, http://127.0.0.1:3000/]"})";
// Six servers, one more than the five a save keeps, to show that a restore has no such limit.
const QString kRecord2 = R"({"currentServer": "", "username": "", "font": "", "fontSize": 1.0, )"
                         R"("serverList": "[a, b, c, d, e, f]"})";
// Ends after the user name. Tests that expect no read use it: a "b" or an address in the stores
// would show that the record was read after all.
const QString kRecord3 = R"({"currentServer": "http://a/", "username": "b"})";
const QString kRecord4 = R"({"currentServer": "http://a/", "username": "b", "font": "", )"
                         R"("fontSize": 22.0, "serverList": "[a]"})";
// Complete but without an address, so after its restore exactly one prompt is due.
const QString kRecord5 = R"({"currentServer": "", "username": "b", "font": "Impact", )"
                         R"("fontSize": 40.0, "serverList": "[]"})";
// An address alone is enough to show whether the record was applied.
const QString kRecord6 = R"({"currentServer": "http://a/"})";

// The tables live outside the test class: moc misreads some of their literals.
void addRecordTextRows() {
    // Each row pairs a record with its exact stored text: member order, the space after colons and
    // commas, and the decimal form of the size all count. The server list is one string in square
    // brackets, not a JSON array.
    QTest::addColumn<Record>("record");
    QTest::addColumn<QString>("text");
    QTest::newRow("first server joined")
        << Record{"http://192.0.2.7/", "user7", "", 22.0, {"http://192.0.2.7/"}}
        << R"({"currentServer": "http://192.0.2.7/", "username": "user7", "font": "", )"
           R"("fontSize": 22.0, "serverList": "[http://192.0.2.7/]"})";
    QTest::newRow("nothing known yet")
        << Record{"", "", "", 22.0, {}}
        << R"({"currentServer": "", "username": "", "font": "", "fontSize": 22.0, )"
           R"("serverList": "[]"})";
    // Escaping is applied once, to the finished list string: the entry x"y becomes [x\"y], with no
    // quotes of its own around the entry.
    QTest::newRow("quotes, backslashes and control characters escaped")
        << Record{"http://h/", "a\"b\\c", "Comic\tSans\n", 9.0, {"x\"y"}}
        << R"({"currentServer": "http://h/", "username": "a\"b\\c", )"
           R"("font": "Comic\tSans\n", "fontSize": 9.0, "serverList": "[x\"y]"})";
    QTest::newRow("other characters unchanged")
        << Record{"http://h/", QString::fromUtf8("é\u2028😀"), "Impact", 25.0, {"a", "b"}}
        << QString::fromUtf8(R"({"currentServer": "http://h/", "username": "é)"
                             "\u2028"
                             R"(😀", "font": "Impact", "fontSize": 25.0, )"
                             R"("serverList": "[a, b]"})");
    QTest::newRow("sizes with a fraction and below zero")
        << Record{"", "", "", -2.5, {"http://a:1/, b"}}
        << R"({"currentServer": "", "username": "", "font": "", "fontSize": -2.5, )"
           R"("serverList": "[http://a:1/, b]"})";
}

// Members are applied in the order address, user name, font, size, server list. The first one that
// is missing or of the wrong kind ends the restore, so in the rows that stop, the later columns
// hold the defaults: empty texts, 22.0 and an empty list.
void addRestoreMemberByMemberRows() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("font");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<QStringList>("serverList");
    const QString full = R"({"currentServer": "http://h:1/", "username": "ann", "font": "Impact", )"
                         R"("fontSize": 30.0, "serverList": "[http://h:1/]"})";
    QTest::newRow("complete") << full << "http://h:1/"
                              << "ann"
                              << "Impact" << 30.0 << QStringList{"http://h:1/"};
    QTest::newRow("empty list")
        << R"({"currentServer": "http://a/", "username": "b", "font": "", "fontSize": 22.0, "serverList": "[]"})"
        << "http://a/"
        << "b"
        << "" << 22.0 << QStringList{};
    // Without its brackets the text splits at ", " into x, x, an empty entry, y and x. Empty
    // entries and repeats are dropped and the first occurrence keeps its place, which leaves x and
    // y.
    QTest::newRow("repeated and empty entries")
        << R"({"currentServer": "http://a/", "username": "b", "font": "", "fontSize": 22.0, )"
           R"("serverList": "[x, x, , y, x]"})"
        << "http://a/"
        << "b"
        << "" << 22.0 << QStringList{"x", "y"};
    QTest::newRow("an address holding \", \" splits")
        << R"({"currentServer": "http://a/", "username": "b", "font": "", "fontSize": 22.0, )"
           R"("serverList": "[http://h/, x]"})"
        << "http://a/"
        << "b"
        << "" << 22.0 << QStringList{"http://h/", "x"};
    // A save writes 23.0, but a plain 23 is a JSON number too and is accepted as the same size.
    QTest::newRow("whole size without fraction")
        << R"({"currentServer": "http://a/", "username": "b", "font": "f", "fontSize": 23, "serverList": "[]"})"
        << "http://a/"
        << "b"
        << "f" << 23.0 << QStringList{};
    // Members are looked up by name, so their order in the text does not matter. Only the order in
    // which they are applied is fixed.
    QTest::newRow("members in another order")
        << R"({"serverList": "[s]", "fontSize": 12.5, "font": "f", "username": "b", "currentServer": "http://a/"})"
        << "http://a/"
        << "b"
        << "f" << 12.5 << QStringList{"s"};
    // The stored size 30.0 and the list [s] are valid, yet neither is taken over, because the
    // restore already stopped at the missing font.
    QTest::newRow("font missing")
        << R"({"currentServer": "http://a/", "username": "b", "fontSize": 30.0, "serverList": "[s]"})"
        << "http://a/"
        << "b"
        << "" << 22.0 << QStringList{};
    // The text "30" is not converted to a number. The font before it is kept, and the size stays
    // at 22.0.
    QTest::newRow("size as text")
        << R"({"currentServer": "http://a/", "username": "b", "font": "f", "fontSize": "30", "serverList": "[s]"})"
        << "http://a/"
        << "b"
        << "f" << 22.0 << QStringList{};
    // 1e400 is beyond the largest double, about 1.8e308. The restore has to stop at the size
    // instead of putting infinity into the store, and what came before it still counts.
    QTest::newRow("size out of range")
        << R"({"currentServer": "http://a/", "username": "b", "font": "f", "fontSize": 1e400, "serverList": "[s]"})"
        << "http://a/"
        << "b"
        << "f" << 22.0 << QStringList{};
    // A lone "[" is shorter than the pair of brackets that even an empty list has. The size comes
    // before the list and is therefore restored as 30.0.
    QTest::newRow("list too short")
        << R"({"currentServer": "http://a/", "username": "b", "font": "f", "fontSize": 30.0, "serverList": "["})"
        << "http://a/"
        << "b"
        << "f" << 30.0 << QStringList{};
    // A real JSON array is refused, since the record keeps its list as text in brackets.
    QTest::newRow("list not text")
        << R"({"currentServer": "http://a/", "username": "b", "font": "f", "fontSize": 30.0, "serverList": ["s"]})"
        << "http://a/"
        << "b"
        << "f" << 30.0 << QStringList{};
    // null does not pass for an empty name: the restore stops there, so the font and size after it
    // are not applied. An empty string would have let it continue.
    QTest::newRow("user name null")
        << R"({"currentServer": "http://a/", "username": null, "font": "f", "fontSize": 30.0, "serverList": "[s]"})"
        << "http://a/"
        << ""
        << "" << 22.0 << QStringList{};
    // The address is the first member applied, so a bad one leaves all five values at their
    // defaults although the other four are valid.
    QTest::newRow("address a number")
        << R"({"currentServer": 5, "username": "b", "font": "f", "fontSize": 30.0, "serverList": "[s]"})"
        << ""
        << ""
        << "" << 22.0 << QStringList{};
    // Only the closing brace is cut off. The text has to parse as a whole before a member is
    // applied, so nothing is salvaged from it.
    QTest::newRow("not JSON") << full.left(full.size() - 1) << ""
                              << ""
                              << "" << 22.0 << QStringList{};
    QTest::newRow("JSON but not an object") << R"(["http://h:1/", "ann"])"
                                            << ""
                                            << ""
                                            << "" << 22.0 << QStringList{};
    QTest::newRow("empty text") << ""
                                << ""
                                << ""
                                << "" << 22.0 << QStringList{};
}

// A record of a user who has been around: three servers and a font of her own.
const QString kLivedIn = R"({"currentServer": "http://127.0.0.1:3000/", "username": "ann", )"
                         R"("font": "Impact", "fontSize": 40.0, )"
                         R"("serverList": "[http://a/, http://b/, http://127.0.0.1:3000/]"})";

// What the start-up read finds -> what a save triggered by the user or the
// server leaves in the secure storage. Nothing stored is ever replaced by
// what was not read.
void addSaveAfterReadRows() {
    // The outcome and trigger words are matched by saveAfterRead() and triggerSave(). A word
    // unknown to triggerSave() ends in its last branch, the server's confirmation.
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("stored");  // afterwards; empty: nothing at all
    QTest::addColumn<QString>("notice");
    const QString locked = "Settings are not being saved: the keyring is locked";
    const QString failing = "Settings are not being saved: the keyring could not be read";
    const QString confirmed = R"({"currentServer": "http://127.0.0.1:3000/", )"
                              R"("username": "repro", "font": "", "fontSize": 22.0, )"
                              R"("serverList": "[http://127.0.0.1:3000/]"})";
    // Three triggers with five outcomes each give fifteen rows. The expected text starts from what
    // was stored and differs only in what the trigger itself changed.
    for (const char* trigger : {"name prompt", "drawer close", "server confirms"}) {
        const QString t = QString::fromLatin1(trigger);
        // With the record read, closing the drawer turns 40.0 into 41.0 and the server's
        // confirmation turns "ann" into "repro". The name prompt leaves the text as it is: a name
        // that was only submitted, without the server confirming it, is not saved.
        QString read = kLivedIn;
        if (t == "drawer close") {
            read.replace("40.0", "41.0");
        } else if (t == "server confirms") {
            read.replace("\"ann\"", "\"repro\"");
        }
        // With nothing stored, a save writes the stores' defaults plus the trigger's change, for
        // example 23.0 after one step up from 22.0. A confirmation also brings in the address and
        // puts it on the server list.
        QString absent = R"({"currentServer": "", "username": "", "font": "", "fontSize": 22.0, )"
                         R"("serverList": "[]"})";
        if (t == "drawer close") {
            absent.replace("22.0", "23.0");
        } else if (t == "server confirms") {
            absent = confirmed;
        }
        // addRow() builds the row name printf-style and needs a plain C string for %s. That is why
        // the loop runs over const char* and the QString copy is used for the columns.
        QTest::addRow("read, %s", trigger) << "read" << t << read << "";
        QTest::addRow("absent, %s", trigger) << "absent" << t << absent << "";
        // When the record could not be read, the lived-in record must survive every trigger
        // untouched, and the notice gives the reason. A locked keyring and a cancelled unlock
        // share one notice, while a read error has its own.
        QTest::addRow("locked, %s", trigger) << "locked" << t << kLivedIn << locked;
        QTest::addRow("unlock cancelled, %s", trigger) << "cancelled" << t << kLivedIn << locked;
        QTest::addRow("read error, %s", trigger) << "error" << t << kLivedIn << failing;
    }
}

// What the user does that saves.
void triggerSave(const QString& trigger, ChatCoreFixture& core, FakeScreenContext& screen) {
    if (trigger == "name prompt") {
        // changeUserName() has to come first, because it puts up the page that is then answered as
        // the last one in screen.pages.
        NewClientCalls::changeUserName(screen);
        screen.pages.back()->submit("repro");
    } else if (trigger == "drawer close") {
        TextStyleHandler::_instance().increaseFontSize();
        SettingsHandler().saveSettings();  // what every closing of the drawer does
    } else {
        // The confirmation needs a connection to arrive on. No save is requested here: handling
        // the event is expected to save by itself.
        core.connectToFakeServer();
        core.serverEvent("\"usernameSend\",\"repro\"");
    }
}

// Baseline, current and the stored text -> what a save writes.
void addMergedRecordRows() {
    // The merge decides member by member: a member that differs between baseline and current was
    // changed here and goes in, and the others keep their stored value.
    QTest::addColumn<Record>("baseline");
    QTest::addColumn<Record>("current");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Record>("written");
    const Record plain{"http://h/", "ann", "", 22.0, {"http://h/"}};
    // Baseline and current are equal, so nothing counts as changed. The stored "Impact" and 40.0
    // win over the empty font and 22.0 in the stores.
    QTest::newRow("nothing changed: the stored record")
        << plain << plain << kLivedIn
        << Record{"http://127.0.0.1:3000/",
                  "ann",
                  "Impact",
                  40.0,
                  {"http://a/", "http://b/", "http://127.0.0.1:3000/"}};
    QTest::newRow("stored text not JSON: what the stores hold")
        << plain << plain << "{\"currentServer\": " << plain;
    // Unusable stored members fall back one by one to the current values. Unlike a restore, the
    // merge does not stop at the first bad one.
    QTest::newRow("stored members of the wrong kind: what the stores hold")
        << plain << plain
        << R"({"currentServer": 1, "username": null, "font": [], "fontSize": "40", "serverList": "x"})"
        << plain;
    Record moreServers = plain;
    moreServers.serverList = {"http://x/"};
    Record noServers = plain;
    noServers.serverList = {};
    QTest::newRow("a new server joins the stored ones, at most five")
        << noServers << moreServers
        << R"({"currentServer": "http://h/", "username": "ann", "font": "", "fontSize": 22.0, )"
           R"("serverList": "[a, b, c, d, e]"})"
        << Record{"http://h/", "ann", "", 22.0, {"b", "c", "d", "e", "http://x/"}};
}

// Qt Test runs a slot once for each row that the slot of the same name with _data supplies. The
// stores are process-wide singletons, so a test that touches them creates a ChatCoreFixture first
// and then relies on default values. The tests of pure conversions do without it.
class TestSettingsHandler : public QObject {
    Q_OBJECT
  private slots:
    void recordText_data() { addRecordTextRows(); }
    void recordText() {
        QFETCH(Record, record);
        QFETCH(QString, text);
        QCOMPARE(SettingsHandler::recordText(record), text);
    }

    void decimalText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Whole numbers keep a ".0", so the stored size always reads as a decimal number.
        QTest::newRow("22") << 22.0 << "22.0";
        QTest::newRow("9") << 9.0 << "9.0";
        QTest::newRow("0") << 0.0 << "0.0";
        QTest::newRow("-3") << -3.0 << "-3.0";
        QTest::newRow("0.5") << 0.5 << "0.5";
        // The sum is not exactly 0.3 in binary, and it takes 17 significant digits to get the same
        // double back. A shorter text would fail the read-back check in decimalText().
        QTest::newRow("0.1 + 0.2") << (0.1 + 0.2) << "0.30000000000000004";
        QTest::newRow("1e16") << 1e16 << "10000000000000000.0";
        // 1e16 is still written out in full, but 1e21 has an exponent. The exponent form carries a
        // sign and at least two digits and gets no ".0", as 1e-07 shows as well.
        QTest::newRow("1e21") << 1e21 << "1e+21";
        QTest::newRow("1e-7") << 1e-7 << "1e-07";
    }
    void decimalText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(SettingsHandler::decimalText(value), text);
        // Whatever the form, it reads back as the same number.
        QCOMPARE(text.toDouble(), value);
    }

    void saveWritesTheStoresAsTheyAreNow() {
        ChatCoreFixture core;
        FakeScreenContext screen;
        restoreQuietly(screen);  // nothing stored
        // The restore has already asked once whether storage is available, so the save is measured
        // against this count and not against zero.
        const int checks = core.storage->checks;
        SocketHandler::_instance().setUri("http://127.0.0.1:3000/");
        SocketHandler::_instance().username = "ann";
        TextStyleHandler& style = TextStyleHandler::_instance();
        style.changeFont("Helvetica");
        // Three steps from the default 22.0 give the 25.0 that kRecord1 contains.
        for (int i = 0; i < 3; ++i) {
            style.increaseFontSize();
        }
        ServerHandler::_instance().serverList = {"http://a/", "http://127.0.0.1:3000/"};

        SettingsHandler().saveSettings();
        settleSaves();
        // Five values were changed, but the stores do not save on their own: one call of
        // saveSettings() makes one write with all of them.
        QCOMPARE(core.storage->writes.size(), 1);
        QCOMPARE(core.storage->writes[0].first, kEntry);
        QCOMPARE(core.storage->writes[0].second, kRecord1);
        QCOMPARE(core.storage->checks, checks);  // a save never asks first
    }

    // Stored text -> what the stores hold after the restore. A bad member
    // stops the restore there; what came before it stays.
    void restoreMemberByMember_data() { addRestoreMemberByMemberRows(); }
    void restoreMemberByMember() {
        QFETCH(QString, stored);
        QFETCH(QString, uri);
        QFETCH(QString, username);
        QFETCH(QString, font);
        QFETCH(double, fontSize);
        QFETCH(QStringList, serverList);
        ChatCoreFixture core;
        core.storage->setEntry(kEntry, stored);
        FakeScreenContext screen;

        // Has to happen before the restore, since the list still holds what earlier rows captured
        // and the size check below counts this row's lines only.
        capturedMessages().clear();
        QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        restore(screen);
        qInstallMessageHandler(previous);

        const StoreState state = storeState();
        QCOMPARE(state.uri, uri);
        QCOMPARE(state.username, username);
        QCOMPARE(state.font, font);
        QCOMPARE(state.fontSize, fontSize);
        QCOMPARE(state.serverList, serverList);
        // The item list is kept in step with the addresses, so dropped repeats and empty entries
        // must not show up there either.
        QCOMPARE(ServerHandler::_instance().serverItemList.size(), serverList.size());
        // A stored address is dialled at once.
        QCOMPARE(core.transport().opens.size(), uri.isEmpty() ? 0 : 1);

        // The first six rows restore everything; the others stop somewhere.
        const QStringList complete{"complete",
                                   "empty list",
                                   "repeated and empty entries",
                                   "an address holding \", \" splits",
                                   "whole size without fraction",
                                   "members in another order"};
        // A complete restore is silent, and one that stops logs exactly one line. The rows are
        // told apart by name, so a new row that restores everything has to be added to the list
        // above.
        QCOMPARE(capturedMessages().size(),
                 complete.contains(QLatin1String(QTest::currentDataTag())) ? 0 : 1);
        for (const QString& message : capturedMessages()) {
            QVERIFY2(message.startsWith("Settings not restored: "), qPrintable(message));
            // The record's content never reaches the log.
            QVERIFY(!message.contains("ann") && !message.contains("http://h") &&
                    !message.contains("30"));
        }
        // Whatever happened, the first-run prompts are scheduled.
        QCOMPARE(screen.waitingForFrame(), int(username.isEmpty()) + int(uri.isEmpty()));
    }

    void listOfServersMergesIntoWhatIsKnown() {
        ChatCoreFixture core;
        ServerHandler::_instance().serverList = {"b"};
        // The call yields false although the whole record is applied. The known b keeps its place
        // and is not repeated, and the other five follow it in stored order.
        QVERIFY(!SettingsHandler::applyRecordText(kRecord2));
        // No limit of five here.
        QCOMPARE(ServerHandler::_instance().serverList,
                 (QStringList{"b", "a", "c", "d", "e", "f"}));
        // The item list runs the other way round from the addresses: the one added last comes
        // first.
        QCOMPARE(ServerHandler::_instance().serverItemList.first().value, "f");
    }

    void saveThenRestoreGivesTheSameValues() {
        ChatCoreFixture core;
        {
            FakeScreenContext first;
            // The start-up read has to be over before the save below, because saves wait for it.
            restoreQuietly(first);
        }
        SocketHandler::_instance().setUri("http://127.0.0.1:3000/");
        SocketHandler::_instance().username = QString::fromUtf8("q\"\\u0041\\😀");
        TextStyleHandler::_instance().changeFont("ComicSans");
        // One step up and two down take the size from 22.0 to 21.0, so the restored value cannot
        // be mistaken for the default.
        TextStyleHandler::_instance().increaseFontSize();
        TextStyleHandler::_instance().decreaseFontSize();
        TextStyleHandler::_instance().decreaseFontSize();
        ServerHandler::_instance().serverList = {"http://a/", "http://127.0.0.1:3000/"};
        const StoreState saved = storeState();
        SettingsHandler().saveSettings();
        settleSaves();
        const QString record = *core.storage->entry(kEntry);

        // Puts the stores back to their defaults, so equal values afterwards can only come from
        // the record and not from what was left in memory.
        resetChatCore();
        core.storage->setEntry(kEntry, record);
        FakeScreenContext screen;
        restore(screen);
        const StoreState restored = storeState();
        QCOMPARE(restored.uri, saved.uri);
        QCOMPARE(restored.username, saved.username);
        QCOMPARE(restored.font, saved.font);
        QCOMPARE(restored.fontSize, 21.0);
        QCOMPARE(restored.serverList, saved.serverList);
        QCOMPARE(screen.waitingForFrame(), 0);  // nothing left to ask
    }

    void unavailableStorageIsNotRead() {
        ChatCoreFixture core;
        core.storage->available = false;
        core.storage->setEntry(kEntry, kRecord3);
        FakeScreenContext screen;
        // Both messages are announced before the restore because they appear during it. Qt Test
        // fails the test if an announced message never comes.
        QTest::ignoreMessage(QtWarningMsg,
                             "Settings not restored: secure storage is not available");
        QTest::ignoreMessage(QtWarningMsg, "Settings are not being saved: no keyring is available");
        restore(screen);
        QCOMPARE(core.storage->checks, 1);
        // The one availability check said no, so the restore does not go on to the read, even
        // though a record is there.
        QCOMPARE(core.storage->reads, 0);
        QCOMPARE(SocketHandler::_instance().uri(), "");
        QCOMPARE(screen.waitingForFrame(), 2);

        // Saves still try (a keyring may have come up since); while reads
        // fail, nothing is written and the missing keyring is the reason.
        core.storage->failReads = true;
        // This save reads without a new check, hence one read in total. The read fails, so there
        // is no write, and the notice keeps naming the missing keyring instead of changing to the
        // general text for a failed read.
        SettingsHandler().saveSettings();
        settleSaves();
        QCOMPARE(core.storage->reads, 1);
        QCOMPARE(core.storage->writes.size(), 0);
        QCOMPARE(SettingsKeeper::_instance().notSavingText(),
                 "Settings are not being saved: no keyring is available");
    }

    void windowsReadsWithoutAsking() {
        ChatCoreFixture core;
        // Has to be set before the restore, which picks its path by the operating system. With
        // storage marked unavailable, any other path would stop at the check, so the restored name
        // proves that the check was skipped.
        seams().operatingSystem = OperatingSystem::Windows;
        core.storage->available = false;
        core.storage->setEntry(kEntry, kRecord4);
        FakeScreenContext screen;
        restore(screen);
        QCOMPARE(core.storage->checks, 0);
        QCOMPARE(core.storage->reads, 1);
        QCOMPARE(SocketHandler::_instance().username, "b");
    }

    // The log says why nothing was restored; in every case the prompts ask.
    void unreadRecordNamesWhy_data() {
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("message");
        QTest::newRow("never written") << "empty"
                                       << "Settings not restored: no stored record";
        QTest::newRow("unlock cancelled")
            << "locked"
            << "Settings not restored: the keyring stayed locked (its unlock prompt was "
               "cancelled or could not be shown); the stored record was not read";
        QTest::newRow("read failed")
            << "failing"
            << "Settings not restored: the secure storage could not read the stored record";
    }
    void unreadRecordNamesWhy() {
        QFETCH(QString, storage);
        QFETCH(QString, message);
        ChatCoreFixture core;
        // In the "empty" case nothing is planted. In the other two a record is present but cannot
        // be read, which has to be reported differently from a record that was never written.
        if (storage != "empty") {
            core.storage->setEntry(kEntry, kRecord3);
        }
        core.storage->lockedReads = storage == "locked";
        core.storage->failReads = storage == "failing";
        FakeScreenContext screen;
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        restore(screen);
        // kRecord3 holds the name "b", so an empty name shows that nothing of it got through. With
        // name and address both unknown, two prompts are due.
        QCOMPARE(SocketHandler::_instance().username, "");
        QCOMPARE(screen.waitingForFrame(), 2);
    }

    void noRecordYetAsksForBoth() {
        ChatCoreFixture core;
        FakeScreenContext screen;
        QTest::ignoreMessage(QtWarningMsg, "Settings not restored: no stored record");
        restore(screen);
        const StoreState state = storeState();
        QCOMPARE(state.uri, "");
        QCOMPARE(state.username, "");
        QCOMPARE(state.font, "");
        QCOMPARE(state.fontSize, 22.0);
        QCOMPARE(state.serverList, QStringList{});
        QCOMPARE(screen.waitingForFrame(), 2);
    }

    // The restore starts and returns; the stores keep their defaults until
    // secure storage answers, and the font is set without notifying.
    void restoreWaitsForStorageWithoutBlocking() {
        ChatCoreFixture core;
        core.storage->holdAnswers = true;
        core.storage->setEntry(kEntry, kRecord5);
        int styleNotes = 0;
        QObject listener;
        TextStyleHandler::_instance().subscribe(&listener, [&styleNotes] { ++styleNotes; });
        FakeScreenContext screen;
        // Events are processed here, but the storage holds its answer back, so the restore is
        // stuck at the availability check. The prompts wait too, since it is not yet known what is
        // missing.
        restore(screen);
        QCOMPARE(TextStyleHandler::_instance().font, "");
        QCOMPARE(screen.waitingForFrame(), 0);

        // Two separate releases are needed: the read is only started once the check has answered,
        // so at this point there is no read answer to release.
        core.storage->releaseAnswers();  // the availability check
        QCoreApplication::processEvents();
        core.storage->releaseAnswers();  // the read
        QCoreApplication::processEvents();
        QCOMPARE(TextStyleHandler::_instance().font, "Impact");
        QCOMPARE(TextStyleHandler::_instance().fontSize, 40.0);
        QCOMPARE(styleNotes, 0);
        QCOMPARE(screen.waitingForFrame(), 1);  // only the address is missing
    }

    void screenGoneBeforeTheAnswer() {
        ChatCoreFixture core;
        core.storage->setEntry(kEntry, kRecord6);
        {
            FakeScreenContext screen;
            // The screen is destroyed at the end of this block, before any event is processed. The
            // check's answer then finds no screen, and the restore must end there without a read.
            SettingsHandler()._initSettings(screen);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(core.storage->reads, 0);
        QCOMPARE(SocketHandler::_instance().uri(), "");
    }

    // The name the server confirms is what a restart must find, with the
    // server it was confirmed on; a reconnection that changes nothing writes
    // nothing.
    void confirmedNameIsSaved() {
        ChatCoreFixture core;
        FakeScreenContext screen;
        // Completes the start-up read. Until it has answered, a confirmed name would not be
        // written.
        restoreQuietly(screen);
        core.connectToFakeServer();
        const QString address = SocketHandler::_instance().uri();
        core.serverEvent("\"usernameSend\",\"ann\"");
        settleSaves();
        QCOMPARE(core.storage->writes.size(), 1);
        const QString saved = core.storage->writes[0].second;
        QVERIFY(saved.contains("\"username\": \"ann\""));
        QVERIFY(saved.contains("\"serverList\": \"[" + address + "]\""));

        // The same name on the same server leaves the record as it was, so the count stays at one.
        // A different name brings it to two.
        core.serverEvent("\"usernameSend\",\"ann\"");
        settleSaves();
        QCOMPARE(core.storage->writes.size(), 1);
        core.serverEvent("\"usernameSend\",\"bob\"");
        settleSaves();
        QCOMPARE(core.storage->writes.size(), 2);
        core.serverEvent("\"usernameSend\",7");  // dropped: not a name
        settleSaves();
        QCOMPARE(core.storage->writes.size(), 2);
    }

    void saveAfterRead_data() { addSaveAfterReadRows(); }
    void saveAfterRead() {
        QFETCH(QString, outcome);
        QFETCH(QString, trigger);
        QFETCH(QString, stored);
        QFETCH(QString, notice);
        ChatCoreFixture core;
        if (outcome != "absent") {
            core.storage->setEntry(kEntry, kLivedIn);
        }
        // Both outcomes end with a locked keyring. They differ in when the user acts: after the
        // failed read for "locked", and while the read is still pending for "cancelled".
        core.storage->lockedReads = outcome == "locked" || outcome == "cancelled";
        core.storage->failReads = outcome == "error";
        FakeScreenContext screen;
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        if (outcome == "cancelled") {
            // The user acts while the unlock prompt is still up, then
            // cancels it.
            core.storage->holdAnswers = true;
            // Calls _initSettings() directly because the answers have to be let through one at a
            // time here.
            SettingsHandler()._initSettings(screen);
            core.storage->releaseAnswers();  // the availability check
            QCoreApplication::processEvents();
            QCOMPARE(core.storage->heldAnswers(), 1);  // the read waits for the user
            triggerSave(trigger, core, screen);
            settleSaves();
            QCOMPARE(core.storage->writes.size(), 0);  // nothing before the read answers
            // Holding is switched off before the last release. Otherwise the answers to whatever
            // the waiting save asks next would be held as well, and settleSaves() could not finish
            // it.
            core.storage->holdAnswers = false;
            core.storage->releaseAnswers();
        } else {
            restore(screen);
            triggerSave(trigger, core, screen);
        }
        settleSaves();
        qInstallMessageHandler(previous);

        // An empty notice means the record was read or known to be absent, so the trigger must
        // have written once. Otherwise not even a write of identical text is allowed.
        if (notice.isEmpty()) {
            QCOMPARE(core.storage->writes.size(), 1);
        } else {
            QCOMPARE(core.storage->writes.size(), 0);
        }
        QCOMPARE(core.storage->entry(kEntry).value_or(QString()), stored);
        QCOMPARE(SettingsKeeper::_instance().notSavingText(), notice);
    }

    // The scene of a locked keyring: the user answers for herself, then
    // unlocks the keyring; the next save keeps everything stored and adds
    // only what she changed.
    void unlockedLaterKeepsTheStoredRecord() {
        ChatCoreFixture core;
        core.storage->setEntry(kEntry, kLivedIn);
        core.storage->lockedReads = true;
        FakeScreenContext screen;
        restoreQuietly(screen);
        // Unreadable means that a record may exist but its content is not known, so the save set
        // off below must not write.
        QCOMPARE(SettingsKeeper::_instance().phase(), SettingsKeeper::Phase::Unreadable);
        SocketHandler::_instance().setUri("http://127.0.0.1:4000/");
        core.connectToFakeServer();
        core.serverEvent("\"usernameSend\",\"repro\"");
        settleSaves();
        QCOMPARE(core.storage->writes.size(), 0);

        // The next save reads again and finds the record this time. Font and size were not
        // touched, so they come from storage, while the address and name were changed and replace
        // the stored ones. The new server becomes the fourth in the list, still under the limit of
        // five.
        core.storage->lockedReads = false;
        SettingsHandler().saveSettings();
        settleSaves();
        QCOMPARE(core.storage->writes.size(), 1);
        QCOMPARE(*core.storage->entry(kEntry),
                 "{\"currentServer\": \"http://127.0.0.1:4000/\", \"username\": \"repro\", "
                 "\"font\": \"Impact\", \"fontSize\": 40.0, \"serverList\": \"[http://a/, "
                 "http://b/, http://127.0.0.1:3000/, http://127.0.0.1:4000/]\"}");
        QCOMPARE(SettingsKeeper::_instance().phase(), SettingsKeeper::Phase::Read);
        QCOMPARE(SettingsKeeper::_instance().notSavingText(), "");
    }

    // A font chosen while the unlock prompt was up, which was then
    // cancelled, is the user's change: it goes with the first save that can
    // read the record.
    void changeDuringAFailedReadStillCounts() {
        ChatCoreFixture core;
        core.storage->setEntry(kEntry, kLivedIn);
        core.storage->lockedReads = true;
        core.storage->holdAnswers = true;
        FakeScreenContext screen;
        SettingsHandler()._initSettings(screen);
        core.storage->releaseAnswers();  // the check
        QCoreApplication::processEvents();
        // The font changes while the start-up read is still pending. It has to be compared with
        // the value from before that read: if the failed read took the stores as the new starting
        // point, "ComicSans" would look unchanged and "Impact" would win.
        TextStyleHandler::_instance().changeFont("ComicSans");
        core.storage->holdAnswers = false;
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        core.storage->releaseAnswers();  // the read: locked
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);

        core.storage->lockedReads = false;
        SettingsHandler().saveSettings();
        settleSaves();
        QString expected = kLivedIn;
        expected.replace("Impact", "ComicSans");
        QCOMPARE(*core.storage->entry(kEntry), expected);
    }

    // Two clients on one record: a save puts in only what this one changed.
    void saveKeepsWhatAnotherClientWrote() {
        ChatCoreFixture core;
        core.storage->setEntry(kEntry, kLivedIn);
        FakeScreenContext screen;
        restore(screen);
        // The restore saw "ann", and then the stored name becomes "bob". This client never changed
        // its name, so "bob" stays, and only "Impact" gives way to "Helvetica".
        QString theirs = kLivedIn;
        theirs.replace("\"ann\"", "\"bob\"");
        core.storage->setEntry(kEntry, theirs);
        TextStyleHandler::_instance().changeFont("Helvetica");
        SettingsHandler().saveSettings();
        settleSaves();
        QString expected = theirs;
        expected.replace("Impact", "Helvetica");
        QCOMPARE(*core.storage->entry(kEntry), expected);
    }

    // Saves asked for while one runs are made once, after it, with the
    // stores as they are then; none before the start-up read answers.
    void savesWaitAndCoalesce() {
        ChatCoreFixture core;
        core.storage->holdAnswers = true;
        FakeScreenContext screen;
        // Asked for before the restore has even begun. It must neither read nor write yet, and it
        // must not be forgotten.
        SettingsHandler().saveSettings();
        restore(screen);
        core.storage->releaseAnswers();  // the check
        QCoreApplication::processEvents();
        // This is the start-up read alone; the save asked for earlier is still waiting.
        QCOMPARE(core.storage->reads, 1);
        core.storage->holdAnswers = false;
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        core.storage->releaseAnswers();  // the start-up read: nothing stored
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);
        QCOMPARE(core.storage->reads, 2);  // the waiting save reads now
        // The first save is still under way, so these three requests become one more save. That
        // makes two writes in all, and the second has the size after all three steps, 22.0 + 3 =
        // 25.0.
        for (int i = 0; i < 3; ++i) {
            TextStyleHandler::_instance().increaseFontSize();
            SettingsHandler().saveSettings();
        }
        settleSaves();
        settleSaves();
        QCOMPARE(core.storage->writes.size(), 2);
        QVERIFY(core.storage->writes.last().second.contains("\"fontSize\": 25.0"));
    }

    void failedWriteIsShown() {
        ChatCoreFixture core;
        FakeScreenContext screen;
        restoreQuietly(screen);
        core.storage->failWrites = true;
        int notes = 0;
        QObject listener;
        // Subscribed after the restore, so only changes caused by the two saves are counted: one
        // when the notice appears and one when the next successful write clears it.
        SettingsKeeper::_instance().subscribe(&listener, [&notes] { ++notes; });
        SettingsHandler().saveSettings();
        settleSaves();
        QCOMPARE(SettingsKeeper::_instance().notSavingText(),
                 "Settings are not being saved: the keyring did not take the last save");
        QCOMPARE(notes, 1);
        core.storage->failWrites = false;
        SettingsHandler().saveSettings();
        settleSaves();
        QCOMPARE(SettingsKeeper::_instance().notSavingText(), "");
        QCOMPARE(notes, 2);
    }

    void mergedRecord_data() { addMergedRecordRows(); }
    void mergedRecord() {
        // Both records are turned into their stored text first, so the comparison covers exactly
        // what would be written.
        QFETCH(Record, baseline);
        QFETCH(Record, current);
        QFETCH(QString, stored);
        QFETCH(Record, written);
        QCOMPARE(
            SettingsHandler::recordText(SettingsKeeper::mergedRecord(baseline, current, stored)),
            SettingsHandler::recordText(written));
    }

    void fontOperations() {
        ChatCoreFixture core;
        TextStyleHandler& style = TextStyleHandler::_instance();
        int notes = 0;
        QObject listener;
        // Subscribed before the first change so that the count is complete: 3 steps up, 30 steps
        // down and 1 font change make 34 notifications, one for each call.
        style.subscribe(&listener, [&notes] { ++notes; });
        QCOMPARE(style.font, "");
        QCOMPARE(style.fontSize, 22.0);
        for (int i = 0; i < 3; ++i) {
            style.increaseFontSize();
        }
        QCOMPARE(style.fontSize, 25.0);
        // Thirty steps down from 25.0 end at -5.0, so the store has no lower bound of its own.
        for (int i = 0; i < 30; ++i) {
            style.decreaseFontSize();
        }
        QCOMPARE(style.fontSize, -5.0);  // the store keeps it; drawing clamps
        style.changeFont("any name at all");
        QCOMPARE(style.font, "any name at all");
        QCOMPARE(notes, 34);
    }
};

// Creates a QCoreApplication, which the processEvents() calls above need, but no GUI application,
// so the tests run without a display.
QTEST_GUILESS_MAIN(TestSettingsHandler)
#include "test_settings_handler.moc"
