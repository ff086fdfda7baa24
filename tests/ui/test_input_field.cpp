// The composer: which keys send, what a send puts on the wire and in which
// order, what the attach button takes from the clipboard or the picker, the
// preview and its cancel control, and the typing notices its edits let out.
// Everything the client sends is checked on the (fake) wire.
#include <QAbstractButton>
#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include "data/chat_handler.h"
#include "data/chat_item.h"
#include "data/pending_sends.h"
#include "data/seams.h"
#include "data/socket_handler.h"
#include "platform/picture_decoder.h"
#include "support/chat_core_fixture.h"
#include "support/test_pictures.h"
#include "ui/attachment_preview.h"
#include "ui/input_field.h"
#include "ui/input_field_state.h"
#include "ui/typing_status.h"

namespace {

using Sent = QList<QVariantList>;

// Builds the whole event as the wire should carry it, name first, then the record. The user and
// channel are fixed to "me" and "Default", so a comparison only holds for a fixture connected that
// way.
QVariantList textOnWire(const QString& text) {
    return {"chatMessage",
            ChatItem(ChatItem::kLocalIndex, "me", "Default", text, ChatItem::kText).recordText()};
}

// Goes through the same ChatItem record as a text, with the untouched picture bytes as its
// content, so a test that compares against it also proves that the client did not re-encode the
// picture.
QVariantList pictureOnWire(const QByteArray& bytes) {
    return {"image",
            ChatItem(ChatItem::kLocalIndex, "me", "Default", bytes, ChatItem::kImage).recordText()};
}

// value(0) gives an invalid QVariant for an empty list instead of asserting, so an event without a
// name simply counts as no typing notice.
bool isTypingNotice(const QVariantList& event) {
    return event.value(0) == "userTyping";
}

// Connected as "me" in "Default", with the composer alone in an 800 × 600
// window.
struct ComposerFixture {
    // Declared before the window, so it is destroyed after it: the composer dies with its window
    // while the core it talks to still exists.
    ChatCoreFixture core;
    QWidget window;
    // Not owned here: the window is its parent and deletes it.
    InputField* composer = nullptr;
    QTemporaryDir files;

    // The system has to be set before the composer is built, because tests expect different key
    // handling and field widths from it. The core member is already constructed when this body
    // runs, so the assignment comes after whatever its constructor did.
    explicit ComposerFixture(OperatingSystem system = OperatingSystem::Linux) {
        seams().operatingSystem = system;
        core.connectAs("me");
        composer = new InputField(&window);
        auto* column = new QVBoxLayout(&window);
        // Without margins the composer is exactly as wide as the window, which the width checks
        // below count on.
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height, so the composer stays at the bottom and keeps its
        // own height instead of being spread over the window.
        column->addStretch();
        column->addWidget(composer);
        window.resize(800, 600);
        // A child widget reports isVisible() only when its window is shown, so the checks on the
        // preview and the notice line need this.
        window.show();
    }

    QTextEdit& field() const { return *composer->field(); }
    InputFieldState& state() const { return composer->state(); }

    // What went out, once pictures being read and encoded are done; typing
    // notices are left out unless asked for.
    Sent sent(bool withTyping = false) {
        // Settling comes first: a picture reaches the wire only after background work, and an
        // earlier look would miss it or leave it to the next call.
        settle();
        // Taking also empties the record, so two calls in one test report separate stretches of
        // time. That is how a test can show that a second send puts nothing more on the wire.
        Sent events = core.takeSentEvents();
        if (!withTyping) {
            events.removeIf(isTypingNotice);
        }
        return events;
    }

    // Gives the full path, or an empty string if the file could not be opened or written
    // completely, so callers can check isEmpty(). The QFile closes on return, which flushes the
    // bytes before the caller uses the path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return {};
        }
        return path;
    }

    // Attaches a picture the way a user does: copied, then the attach button.
    bool attach(const QByteArray& bytes) {
        // Text on the clipboard wins over a picture, so leftovers from an earlier step are removed
        // and only the picture is on offer.
        core.clipboard->plainText.clear();
        core.clipboard->files.clear();
        core.clipboard->image = bytes;
        composer->_pasteImage();
        // Comparing the bytes matters when a picture is already attached: imageAttached() alone
        // would be true at once and the wait would end on the old one. Returns false if the time
        // runs out, so callers wrap it in QVERIFY.
        return QTest::qWaitFor(
            [&] { return state().imageAttached() && state().imageBytes() == bytes; });
    }

    // Lets every piece of work under way finish: a file read is followed by
    // a decode or by the encoding of the picture for the wire.
    static void settle() {
        // One round is not enough, since handling a finished job can start the next one, as when a
        // file read leads to a decode. Four rounds leave room for such chains; a longer chain of
        // steps would need a higher count.
        for (int step = 0; step < 4; ++step) {
            finishBackgroundWork();
        }
    }
};

// The sizes are part of the tests: 40 × 20 is expected again as the natural size and as the size
// in the preview, and the different size and colour of the second picture keep the two byte
// strings apart. These constants are initialised before main() runs, so before there is an
// application object.
const QByteArray kRed = encodedPicture({40, 20}, Qt::red);
const QByteArray kBlue = encodedPicture({30, 30}, Qt::blue);
// Same size and colour as kBlue but another format, so only the bytes tell which of the two was
// attached.
const QByteArray kGif = encodedGif({30, 30}, Qt::blue);

}  // namespace

// Qt Test calls each private slot as a test and runs it once for every row of the slot with the
// same name plus "_data". Tests that need a composer build a new ComposerFixture in the body, so
// each row starts with an empty field and no attached picture.
class TestInputField : public QObject {
    Q_OBJECT
  private slots:
    // The columns must have the same types as the QFETCH calls in the test, so the key and the
    // modifiers travel as int and are cast back there.
    void keyHandlerDecides_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<bool>("sends");
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << "hello" << true;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "hello" << true;
        QTest::newRow("Shift+Enter")
            << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "hello" << false;
        QTest::newRow("Shift+keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier) << "hello"
            << false;
        // The decision covers the key, not whether there is anything to send: Enter counts as a
        // send on an empty field too, and the send itself then puts nothing on the wire.
        QTest::newRow("Enter, empty field") << int(Qt::Key_Return) << 0 << "" << true;
        // Of the two orders of these characters only line feed first holds the send back; the next
        // row has them the other way round and sends.
        QTest::newRow("Enter, line feed + carriage return")
            << int(Qt::Key_Return) << 0 << "\n\r" << false;
        QTest::newRow("Enter, carriage return + line feed") << int(Qt::Key_Return) << 0 << "\r\n"
                                                            << true;
        // Of the modifiers tried here only Shift turns Enter into a line break; Ctrl still sends.
        QTest::newRow("Ctrl+Enter")
            << int(Qt::Key_Return) << int(Qt::ControlModifier) << "x" << true;
        QTest::newRow("another key") << int(Qt::Key_A) << 0 << "hello" << false;
    }
    void keyHandlerDecides() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, fieldText);
        QFETCH(bool, sends);
        // keySends is static and takes all it needs as arguments, so the whole table runs without
        // a window or a connection.
        QCOMPARE(InputFieldState::keySends(key, Qt::KeyboardModifiers(modifiers), fieldText),
                 sends);
    }

    // Real key events into the field, as typed.
    void typingAndEnter_data() {
        QTest::addColumn<int>("system");
        QTest::addColumn<Sent>("expected");
        QTest::addColumn<QString>("leftInField");
        QTest::newRow("Linux") << int(OperatingSystem::Linux)
                               << Sent{textOnWire("hello"), textOnWire("a\nb")} << "";
        QTest::newRow("Windows") << int(OperatingSystem::Windows)
                                 << Sent{textOnWire("hello"), textOnWire("a\nb")} << "";
        // No key handler: every Enter is a line break, nothing is sent.
        QTest::newRow("Android") << int(OperatingSystem::Android) << Sent{} << "hello\na\nb\n";
    }
    void typingAndEnter() {
        QFETCH(int, system);
        QFETCH(Sent, expected);
        QFETCH(QString, leftInField);
        ComposerFixture fixture{OperatingSystem(system)};
        QTextEdit& field = fixture.field();
        // With a key handler this gives two messages: Enter sends "hello" and empties the field,
        // then Shift+Enter breaks the line between "a" and "b" and keypad Enter sends "a\nb". On
        // Android the same keys add three line breaks, which gives "hello\na\nb\n".
        QTest::keyClicks(&field, "hello");
        QTest::keyClick(&field, Qt::Key_Return);
        QTest::keyClicks(&field, "a");
        QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(&field, "b");
        QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(fixture.sent(), expected);
        // Checked after the wire on purpose: the field has to be empty where the text was sent and
        // complete where it was not, so no text is lost or doubled.
        QCOMPARE(field.toPlainText(), leftInField);
    }

    // Up in an empty composer edits the user's newest text message of the
    // channel; with text in the field, a modifier, or nothing of the user's,
    // Up stays the field's.
    void upInAnEmptyComposerEditsTheNewestOwnText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("author");
        QTest::addColumn<qint64>("editing");
        // The cast is needed because the value must match the qint64 column. Index 3 is the answer
        // although 4 and 5 are higher: 4 is by "bob" and 5 is in the channel "news".
        QTest::newRow("empty") << "" << int(Qt::NoModifier) << "me" << qint64(3);
        QTest::newRow("text in the field")
            << "draft" << int(Qt::NoModifier) << "me" << ChatHandler::kNoEdit;
        QTest::newRow("with Shift") << "" << int(Qt::ShiftModifier) << "me" << ChatHandler::kNoEdit;
        // The author column replaces the writer of items 1, 3 and 5, and item 4 is by "bob"
        // anyway, so no item by "me" is left to edit.
        QTest::newRow("nothing of mine")
            << "" << int(Qt::NoModifier) << "bob" << ChatHandler::kNoEdit;
    }
    void upInAnEmptyComposerEditsTheNewestOwnText() {
        QFETCH(QString, typed);
        QFETCH(int, modifiers);
        QFETCH(QString, author);
        QFETCH(qint64, editing);
        ComposerFixture fixture;
        // The arg() call with several strings fills all the places in one pass, so a percent sign
        // inside one of the items could not be taken for a placeholder.
        fixture.core.serverEvent(QStringLiteral(R"("backlogFill",[%1,%2,%3,%4])")
                                     .arg(itemJson(1, author, "Default", "older"),
                                          itemJson(3, author, "Default", "newest"),
                                          itemJson(4, "bob", "Default", "his"),
                                          itemJson(5, author, "news", "elsewhere")));
        QTextEdit& field = fixture.field();
        QTest::keyClicks(&field, typed);
        QTest::keyClick(&field, Qt::Key_Up, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(ChatHandler::_instance().editIndex(), editing);
        // Holds for the row that starts an edit as well: the edit is recorded in ChatHandler, and
        // the old message is not copied into the composer.
        QCOMPARE(field.toPlainText(), typed);
    }

    void enterInAnEmptyFieldSendsNothingAndLeavesItEmpty() {
        ComposerFixture fixture;
        QTextEdit& field = fixture.field();
        // Both Enter keys count as a send here, so neither may leave a line break behind in the
        // field.
        QTest::keyClick(&field, Qt::Key_Return);
        QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(field.toPlainText(), "");
        // Shift+Enter writes a lone line break, which is taken out again.
        QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(field.toPlainText(), "");
        QCOMPARE(fixture.sent(), Sent{});
        // A line break after text stays: it is part of the message.
        QTest::keyClicks(&field, "x");
        QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(field.toPlainText(), "x\n");
        // The send button instead of a key, and the message keeps its trailing line break: text is
        // not trimmed on the way out.
        fixture.composer->sendButton()->click();
        QCOMPARE(fixture.sent(), Sent{textOnWire("x\n")});
    }

    void sendActionPutsPictureThenText_data() {
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Sent>("expected");
        // An attached picture is enough for a send; no empty text message follows it.
        QTest::newRow("picture only") << true << "" << Sent{pictureOnWire(kRed)};
        QTest::newRow("text only") << false << "hi there" << Sent{textOnWire("hi there")};
        QTest::newRow("picture, then text")
            << true << "look" << Sent{pictureOnWire(kRed), textOnWire("look")};
        // Only a truly empty text is dropped. Spaces alone, and line breaks alone in the next row,
        // go out exactly as written.
        QTest::newRow("spaces") << false << "   " << Sent{textOnWire("   ")};
        QTest::newRow("line breaks") << false << "\n\n" << Sent{textOnWire("\n\n")};
        QTest::newRow("empty") << false << "" << Sent{};
        // The ending alone does not make a text a picture to be read from disk: a web address
        // stays a text message, with http as with https.
        QTest::newRow("web picture address")
            << false << "http://example.org/a.png" << Sent{textOnWire("http://example.org/a.png")};
        QTest::newRow("https address") << false << "https://example.org/b.jpg"
                                       << Sent{textOnWire("https://example.org/b.jpg")};
        // The ending is matched by case, so this local path is sent as plain text and no file is
        // looked for.
        QTest::newRow("capital extension")
            << false << "/tmp/holiday.PNG" << Sent{textOnWire("/tmp/holiday.PNG")};
        QTest::newRow("link and text")
            << false << "see http://example.org/" << Sent{textOnWire("see http://example.org/")};
    }
    void sendActionPutsPictureThenText() {
        QFETCH(bool, withPicture);
        QFETCH(QString, text);
        QFETCH(Sent, expected);
        ComposerFixture fixture;
        if (withPicture) {
            QVERIFY(fixture.attach(kRed));
        }
        // Set as a whole instead of typed, so rows with line breaks reach the field without going
        // through the key handler.
        fixture.field().setPlainText(text);
        fixture.composer->_testMessage();
        QCOMPARE(fixture.sent(), expected);
        QCOMPARE(fixture.field().toPlainText(), "");
        // The send has to clear the picture in the state and hide the preview as well; if either
        // were left behind, the user would see or send the picture again.
        QVERIFY(!fixture.state().imageAttached());
        QVERIFY(fixture.composer->preview()->isHidden());
        // Nothing is left to go out with the next send.
        fixture.composer->_testMessage();
        QCOMPARE(fixture.sent(), Sent{});
    }

    void localPicturePathSendsTheFile() {
        ComposerFixture fixture;
        const QString path = fixture.writeFile("photo.png", kBlue);
        QVERIFY(!path.isEmpty());
        fixture.field().setPlainText(path);
        fixture.composer->_testMessage();
        // The picture takes the place of the text: the path itself must not go out as a message
        // too. Reading the file is background work, which sent() waits for.
        QCOMPARE(fixture.sent(), Sent{pictureOnWire(kBlue)});

        // Gone before it could be read: nothing goes out, nothing breaks,
        // and the path is back in the field to be corrected.
        QVERIFY(QFile::remove(path));
        fixture.field().setPlainText(path);
        fixture.composer->_testMessage();
        // This has to come before the look at the field: sent() lets the failed read finish, and
        // only then is the path put back.
        QCOMPARE(fixture.sent(), Sent{});
        QCOMPARE(fixture.field().toPlainText(), path);
    }

    void attachButtonTakesFromTheClipboard_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QStringList>("files");  // names in the fixture's folder
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<QByteArray>("attached");
        // Text wins over the picture and is added at the end of "typed ". In this table an empty
        // byte array means that nothing gets attached.
        QTest::newRow("text and a picture: the text, at the end")
            << "pasted" << true << QStringList{} << "typed pasted" << QByteArray();
        QTest::newRow("a picture only") << "" << true << QStringList{} << "typed " << kRed;
        QTest::newRow("one picture file")
            << "" << false << QStringList{"blue.png"} << "typed " << kBlue;
        // The bytes are the same as in blue.png. The name only has to end in an accepted
        // extension; it need not match the format inside.
        QTest::newRow("one jpeg file")
            << "" << false << QStringList{"blue.jpeg"} << "typed " << kBlue;
        // Each of the two files would be accepted alone. With more than one, none is chosen.
        QTest::newRow("two picture files")
            << "" << false << QStringList{"blue.png", "blue.jpg"} << "typed " << QByteArray();
        // blue.gif holds the same readable picture as the others, so it is the name that gets it
        // refused, before its content matters.
        QTest::newRow("another extension")
            << "" << false << QStringList{"blue.gif"} << "typed " << QByteArray();
        QTest::newRow("capital extension")
            << "" << false << QStringList{"blue.PNG"} << "typed " << QByteArray();
        QTest::newRow("a file that cannot be read")
            << "" << false << QStringList{"missing.png"} << "typed " << QByteArray();
        QTest::newRow("a file that is no picture")
            << "" << false << QStringList{"words.png"} << "typed " << QByteArray();
        QTest::newRow("a .png file holding a drawing")
            << "" << false << QStringList{"drawing.png"} << "typed " << QByteArray();
        QTest::newRow("a .png file holding a bitmap")
            << "" << false << QStringList{"bitmap.png"} << "typed " << QByteArray();
        // The reverse of the .gif row: the extension lets the file in and the content is then a
        // format that may be read, so the GIF bytes are attached unchanged.
        QTest::newRow("a .jpg file holding a GIF")
            << "" << false << QStringList{"animation.jpg"} << "typed " << kGif;
        QTest::newRow("an empty clipboard")
            << "" << false << QStringList{} << "typed " << QByteArray();
    }
    void attachButtonTakesFromTheClipboard() {
        QFETCH(QString, text);
        QFETCH(bool, image);
        QFETCH(QStringList, files);
        QFETCH(QString, fieldAfter);
        QFETCH(QByteArray, attached);
        ComposerFixture fixture;
        // All five get identical bytes, so any difference between their rows comes from the name
        // alone. missing.png is left out and must stay so, since its row needs a file that does
        // not exist.
        for (const char* name : {"blue.png", "blue.jpeg", "blue.jpg", "blue.gif", "blue.PNG"}) {
            QVERIFY(!fixture.writeFile(name, kBlue).isEmpty());
        }
        QVERIFY(!fixture.writeFile("words.png", "not a picture at all").isEmpty());
        QVERIFY(!fixture.writeFile("drawing.png", svgPicture({30, 30}, Qt::blue)).isEmpty());
        QVERIFY(
            !fixture.writeFile("bitmap.png", encodedPicture({30, 30}, Qt::blue, "BMP")).isEmpty());
        QVERIFY(!fixture.writeFile("animation.jpg", kGif).isEmpty());
        FakeClipboard& clipboard = *fixture.core.clipboard;
        clipboard.plainText = text;
        // nullopt stands for a clipboard without a picture, which is not the same as a picture of
        // zero bytes.
        clipboard.image = image ? std::optional<QByteArray>(kRed) : std::nullopt;
        // The rows can only carry names, because the temporary folder gets its path when the
        // fixture is built.
        for (const QString& name : files) {
            clipboard.files.append(fixture.files.filePath(name));
        }
        QTest::keyClicks(&fixture.field(), "typed ");
        QTextCursor caret = fixture.field().textCursor();
        caret.movePosition(QTextCursor::Start);
        fixture.field().setTextCursor(caret);  // appended at the end all the same

        // A real click instead of a direct call to _pasteImage(), so the button's own wiring is
        // covered too.
        QTest::mouseClick(fixture.composer->attachButton(), Qt::LeftButton);
        fixture.settle();
        QCOMPARE(fixture.field().toPlainText(), fieldAfter);
        // Both the state and the preview are checked, since a refused file must neither be
        // attached nor leave an empty preview on screen.
        QCOMPARE(fixture.state().imageAttached(), !attached.isEmpty());
        QCOMPARE(fixture.composer->preview()->isVisible(), !attached.isEmpty());
        if (!attached.isEmpty()) {
            QCOMPARE(fixture.state().imageBytes(), attached);
        }
        // Pasting is the composer's own edit: no typing notice for it.
        fixture.core.clock->advance(5000);
        fixture.settle();
        // Asks for typing notices too. Nothing was sent, so an event found here can only come from
        // the typing, and a second one would mean that the paste had announced itself.
        const Sent events = fixture.sent(true);
        QVERIFY2(events.size() <= 1, "only the keystrokes' notice may have gone out");
    }

    // Whatever the clipboard holds is checked on a worker, never while the
    // attach button's press waits, and only PNG, JPEG and GIF are read.
    void attachCheckRunsOnAWorker_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("attached");
        // The three accepted rows all hold a 40 × 20 picture, so one size check in the test serves
        // them all.
        QTest::newRow("PNG") << kRed << true;
        QTest::newRow("JPEG") << encodedPicture({40, 20}, Qt::red, "JPEG") << true;
        QTest::newRow("GIF") << encodedGif({40, 20}, Qt::red) << true;
        QTest::newRow("SVG") << svgPicture({40, 20}, Qt::red) << false;
        QTest::newRow("BMP") << encodedPicture({40, 20}, Qt::red, "BMP") << false;
    }
    void attachCheckRunsOnAWorker() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, attached);
        ComposerFixture fixture;
        // Work left over from building the fixture has to be done before the counts are read, or
        // its decodes would be counted as this picture's.
        fixture.settle();
        const PictureReadCounts before = pictureReadCounts();
        fixture.core.clipboard->image = bytes;
        fixture.composer->_pasteImage();
        // Straight after the call nothing may be attached yet; a picture here would mean that it
        // was checked within the button press.
        QVERIFY(!fixture.state().imageAttached());
        // The clipboard's answer is handled; the check itself is not done yet.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!fixture.state().imageAttached());
        fixture.settle();
        QCOMPARE(fixture.state().imageAttached(), attached);
        const PictureReadCounts after = pictureReadCounts();
        QCOMPARE(after.onUiThread, 0);
        // The decode count keeps running, so only the difference belongs to this row. A refused
        // format gives 0, which shows that it is turned away before decoding, and an accepted one
        // is decoded exactly once.
        QCOMPARE(after.decodes - before.decodes, attached ? 1 : 0);
        if (attached) {
            QCOMPARE(fixture.state().naturalSize(), QSize(40, 20));
        }
    }

    // The paste keys in the field: text goes in at the caret as Qt pastes
    // it; otherwise what the attach button would attach is attached.
    void pasteKeysAttachPictures_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<QByteArray>("attached");
        const int ctrl = int(Qt::ControlModifier);
        // The text goes in before "typed" because the test moves the caret to the start. Added at
        // the end, as the attach button does it, it would read "typedpasted ".
        QTest::newRow("text and a picture: the text, at the caret")
            << "pasted " << true << "" << int(Qt::Key_V) << ctrl << "pasted typed" << QByteArray();
        QTest::newRow("a picture") << "" << true << "" << int(Qt::Key_V) << ctrl << "typed" << kRed;
        // The second paste shortcut has to reach the same picture handling as Ctrl+V.
        QTest::newRow("a picture, Shift+Insert")
            << "" << true << "" << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "typed" << kRed;
        QTest::newRow("one picture file")
            << "" << false << "blue.png" << int(Qt::Key_V) << ctrl << "typed" << kBlue;
        QTest::newRow("a file that is no picture")
            << "" << false << "words.png" << int(Qt::Key_V) << ctrl << "typed" << QByteArray();
        QTest::newRow("nothing") << "" << false << "" << int(Qt::Key_V) << ctrl << "typed"
                                 << QByteArray();
    }
    void pasteKeysAttachPictures() {
        QFETCH(QString, text);
        QFETCH(bool, image);
        QFETCH(QString, file);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, fieldAfter);
        QFETCH(QByteArray, attached);
        ComposerFixture fixture;
        QVERIFY(!fixture.writeFile("blue.png", kBlue).isEmpty());
        QVERIFY(!fixture.writeFile("words.png", "not a picture").isEmpty());
        // Qt's own paste reads the real clipboard; the composer the seam.
        QGuiApplication::clipboard()->setText(text);
        FakeClipboard& clipboard = *fixture.core.clipboard;
        clipboard.plainText = text;
        // Set in each row, since a picture must be on offer only where the row asks for one.
        clipboard.image = image ? std::optional<QByteArray>(kRed) : std::nullopt;
        if (!file.isEmpty()) {
            clipboard.files = {fixture.files.filePath(file)};
        }
        QTest::keyClicks(&fixture.field(), "typed");
        // With the caret left at the end, pasting at the caret and adding at the end would look
        // alike, and the test could not tell them apart.
        QTextCursor caret = fixture.field().textCursor();
        caret.movePosition(QTextCursor::Start);
        fixture.field().setTextCursor(caret);

        QTest::keyClick(&fixture.field(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        fixture.settle();
        QCOMPARE(fixture.field().toPlainText(), fieldAfter);
        QCOMPARE(fixture.state().imageAttached(), !attached.isEmpty());
        if (!attached.isEmpty()) {
            QCOMPARE(fixture.state().imageBytes(), attached);
        }
        // Pasting a picture only attaches it. Nothing goes out until the user sends.
        QCOMPARE(fixture.sent(), Sent{});
        // The real clipboard is shared by the whole process and outlives the fixture, so the text
        // is removed before the next test.
        QGuiApplication::clipboard()->clear();
    }

    // A picture dropped on the window or on the field is attached, with the
    // checks of the other attach paths; other drops are not taken.
    void dropsAttachPictures_data() {
        // A short name for the kind of drop; the test turns it into the mime data, because file
        // paths exist only once the fixture is built.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("onField");
        // Kept apart from "attached" because the two can differ: a .png file holding plain words
        // is accepted as a drop by its name, and fails only later when its content is checked.
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QByteArray>("attached");
        // Every payload is tried on both targets, so seven kinds of drop make fourteen rows.
        for (const bool onField : {false, true}) {
            const char* where = onField ? "field" : "window";
            QTest::addRow("%s: one picture file", where) << "file" << onField << true << kBlue;
            QTest::addRow("%s: PNG data", where) << "png" << onField << true << kRed;
            // Raw pixels have no encoded bytes that the row could name, so "any" tells the test to
            // compare the size instead.
            QTest::addRow("%s: pixels", where) << "pixels" << onField << true << QByteArray("any");
            QTest::addRow("%s: a file that is no picture", where)
                << "words" << onField << true << QByteArray();
            QTest::addRow("%s: two picture files", where)
                << "two" << onField << false << QByteArray();
            // The file really is a GIF, but dropped files go by extension first, just as files
            // from the clipboard do.
            QTest::addRow("%s: another extension", where)
                << "gif" << onField << false << QByteArray();
            QTest::addRow("%s: text", where) << "text" << onField << false << QByteArray();
        }
    }
    void dropsAttachPictures() {
        QFETCH(QString, payload);
        QFETCH(bool, onField);
        QFETCH(bool, taken);
        QFETCH(QByteArray, attached);
        ComposerFixture fixture;
        // The window takes drops only after this call; it is not part of the fixture, so other
        // tests run without it.
        fixture.composer->acceptPictureDropsOn(&fixture.window);
        const QString blue = fixture.writeFile("blue.png", kBlue);
        const QString words = fixture.writeFile("words.png", "not a picture");
        const QString gif = fixture.writeFile("blue.gif", kGif);
        QMimeData data;
        if (payload == "file") {
            data.setUrls({QUrl::fromLocalFile(blue)});
        } else if (payload == "png") {
            data.setData("image/png", kRed);
        } else if (payload == "pixels") {
            QImage pixels(30, 20, QImage::Format_RGB32);
            // A new QImage has undefined content, so it is filled before use.
            pixels.fill(Qt::green);
            data.setImageData(pixels);
        } else if (payload == "words") {
            data.setUrls({QUrl::fromLocalFile(words)});
        } else if (payload == "two") {
            // The same file named twice still counts as two files and is refused.
            data.setUrls({QUrl::fromLocalFile(blue), QUrl::fromLocalFile(blue)});
        } else if (payload == "gif") {
            data.setUrls({QUrl::fromLocalFile(gif)});
        } else {
            data.setText("just words");
        }
        // A QTextEdit gets its drag and drop events through its viewport, so sending them to the
        // field itself would test a path that no real drop takes.
        QWidget* target = onField ? fixture.field().viewport() : &fixture.window;
        const QPoint at(10, 10);
        // The events are made by hand and sent directly, so no drag has to run. They only point to
        // the mime data, which therefore has to live until both are handled. Enter comes before
        // drop, as in a real drag.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        if (!onField) {
            QCOMPARE(enter.isAccepted(), taken);  // the window takes only pictures
        }
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &drop);
        fixture.settle();
        // Nothing is asked of the drop event for the other payloads, because the field may still
        // handle those itself, such as plain text.
        if (taken) {
            QVERIFY(drop.isAccepted());
            QCOMPARE(fixture.field().toPlainText(), "");  // no address typed in for it
        }
        QCOMPARE(fixture.state().imageAttached(), !attached.isEmpty());
        if (attached == "any") {
            QCOMPARE(fixture.state().naturalSize(), QSize(30, 20));
        } else if (!attached.isEmpty()) {
            QCOMPARE(fixture.state().imageBytes(), attached);
        }
        // Dropped pictures are held to the same rule as pasted ones: none is read on the UI
        // thread.
        QCOMPARE(pictureReadCounts().onUiThread, 0);
    }

    void isStaticImage_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("picture");
        QTest::newRow("png") << "/a/b.png" << true;
        QTest::newRow("jpg") << "b.jpg" << true;
        QTest::newRow("jpeg") << "b.jpeg" << true;
        // Upper case is refused here, which is why such paths are sent as text and such files are
        // not attached.
        QTest::newRow("upper case") << "b.JPG" << false;
        QTest::newRow("gif") << "b.gif" << false;
        // Only the end of the path counts, so an extension in the middle does not make it a
        // picture.
        QTest::newRow("png inside") << "b.png.txt" << false;
        // Nothing has to come before the extension: the check looks at the ending and not at
        // whether the name makes sense.
        QTest::newRow("just the extension") << ".png" << true;
        QTest::newRow("empty") << "" << false;
    }
    void isStaticImage() {
        QFETCH(QString, path);
        QFETCH(bool, picture);
        QCOMPARE(InputField::_isStaticImage(path), picture);
    }

    // Every edit by the user goes through the typing throttle: at most one
    // notice per second, and none for the first keystroke (the stopwatch
    // starts with it).
    void editsAnnounceTypingThroughTheThrottle() {
        ComposerFixture fixture;
        QTextEdit& field = fixture.field();
        // Each call takes the events away, so it counts only the notices since the previous call.
        const auto typingNotices = [&] {
            int count = 0;
            for (const QVariantList& event : fixture.sent(true)) {
                count += isTypingNotice(event) ? 1 : 0;
            }
            return count;
        };
        // The notice always carries "t" as its text, whatever was typed: the key pressed below is
        // C.
        const QString notice =
            ChatItem(ChatItem::kLocalIndex, "me", "Default", "t", ChatItem::kText).recordText();

        QTest::keyClick(&field, Qt::Key_A);
        QCOMPARE(typingNotices(), 0);
        fixture.core.clock->advance(500);
        QTest::keyClick(&field, Qt::Key_B);
        QCOMPARE(typingNotices(), 0);
        fixture.core.clock->advance(700);  // 1.2 s after the stopwatch started
        QTest::keyClick(&field, Qt::Key_C);
        // Read without settling first, so the notice must already be out when the key press
        // returns.
        QCOMPARE(fixture.core.takeSentEvents(), Sent({{"userTyping", notice}}));
        fixture.core.clock->advance(500);
        QTest::keyClick(&field, Qt::Key_Backspace);  // deleting is editing too
        QCOMPARE(typingNotices(), 0);
        // Now 1.7 s after the last notice: 0.5 s was too early for the previous keystroke, and 1.2
        // s more brings it past the second.
        fixture.core.clock->advance(1200);
        QTest::keyClick(&field, Qt::Key_Backspace);
        QCOMPARE(typingNotices(), 1);
        // Emptied by a send: the composer's own change, no notice.
        fixture.core.clock->advance(1200);
        fixture.composer->_testMessage();
        QCOMPARE(typingNotices(), 0);
    }

    void previewShowsWithinItsBoundsAndCancelDropsIt() {
        ComposerFixture fixture;
        // Wider and taller than its bounds: W - 130 wide, 30 % of 600 tall.
        const QByteArray big = encodedPicture({2000, 1000}, Qt::green);
        QVERIFY(fixture.attach(big));
        AttachmentPreview& preview = *fixture.composer->preview();
        QVERIFY(preview.isVisible());
        const QSize shown = preview.pictureSize();
        QVERIFY2(shown.width() <= 800 - 130 && shown.height() <= 180,
                 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        // The height limit decides: 1000 is scaled to 180, which makes the width 360, well inside
        // the 670 allowed.
        QCOMPARE(shown, QSize(360, 180));  // proportions kept, height-bound
        // A small picture keeps its natural size.
        QVERIFY(fixture.attach(kRed));
        QCOMPARE(preview.pictureSize(), QSize(40, 20));
        // Its cancel control sits over the top-right corner, red.
        const QRect cancel = preview.cancelButton()->geometry();
        // QRect counts its last pixel as inside, so the right edge of a picture 40 wide is at 39.
        // The control is larger than this picture is high and keeps its full size even so.
        QCOMPARE(cancel.topRight(), QPoint(39, 0));
        QCOMPARE(cancel.size(), QSize(40, 40));
        const QImage drawn = preview.cancelButton()->grab().toImage();
        bool red = false;
        // Looks for a single pixel of the exact colour and stops at the first hit, so the shape
        // and the smoothed edges of the drawing do not matter.
        for (int y = 0; y < drawn.height() && !red; ++y) {
            for (int x = 0; x < drawn.width() && !red; ++x) {
                red = drawn.pixelColor(x, y).rgb() == QColor::fromRgba(0xFFDB0E0E).rgb();
            }
        }
        QVERIFY2(red, "the cancel control is drawn in its red");

        QTest::mouseClick(preview.cancelButton(), Qt::LeftButton);
        QVERIFY(!fixture.state().imageAttached());
        QVERIFY(preview.isHidden());
        // After a cancel the next send must carry the text alone, which shows that the picture is
        // gone from the send and not just from view.
        fixture.field().setPlainText("only words");
        fixture.composer->_testMessage();
        QCOMPARE(fixture.sent(), Sent{textOnWire("only words")});
    }

    void previewFollowsTheWindow() {
        ComposerFixture fixture;
        QVERIFY(fixture.attach(encodedPicture({2000, 1000}, Qt::green)));
        AttachmentPreview& preview = *fixture.composer->preview();
        fixture.window.resize(400, 600);
        // Here the width limit decides: 270 wide gives 135 high, below the 180 allowed. The wait
        // is needed because the new layout may arrive through the event loop.
        QTRY_COMPARE(preview.pictureSize(), QSize(270, 135));  // 400 - 130 wide
        fixture.window.resize(800, 300);
        // Back to the height limit: 90 high gives 180 wide, although 670 would be allowed.
        QTRY_COMPARE(preview.pictureSize(), QSize(180, 90));  // 30 % of 300 tall
    }

    // A send while an attach is under way goes without that picture; the
    // picture waits for the next send.
    void attachUnderWayWaitsForTheNextSend() {
        ComposerFixture fixture;
        fixture.core.clipboard->image = kRed;
        fixture.composer->_pasteImage();
        fixture.field().setPlainText("first");
        fixture.composer->_testMessage();
        // Taken without settling, because settling would let the attach finish. It shows that the
        // text went out at once instead of waiting for the picture.
        QCOMPARE(fixture.core.takeSentEvents(), Sent{textOnWire("first")});
        QTRY_VERIFY(fixture.state().imageAttached());
        // The field is empty by now, so the picture goes out alone.
        fixture.composer->_testMessage();
        QCOMPARE(fixture.sent(), Sent{pictureOnWire(kRed)});
    }

    void pickerAttachesWhatThePersonChooses() {
        ComposerFixture fixture;
        const QString blue = fixture.writeFile("blue.jpg", kBlue);
        InputField& composer = *fixture.composer;
        FakeImagePicker& picker = *fixture.core.imagePicker;

        // Long press on the attach button opens the picker; the press does
        // not paste on release.
        fixture.core.clipboard->plainText = "must not be pasted";
        QTest::mousePress(composer.attachButton(), Qt::LeftButton);
        // The button is still held down here; the wait covers the time a press needs to count as
        // long.
        QTRY_COMPARE(picker.open(), 1);
        QTest::mouseRelease(composer.attachButton(), Qt::LeftButton);
        // The clipboard text set above would show up here if the release were still taken as a
        // click.
        QCOMPARE(fixture.field().toPlainText(), "");
        picker.choose(std::nullopt);  // cancelled
        fixture.settle();
        QVERIFY(!fixture.state().imageAttached());

        // Called directly, since the long press has been covered and need not be waited for again.
        composer._selectImage();
        picker.choose(blue);
        QTRY_VERIFY(fixture.state().imageAttached());
        QCOMPARE(fixture.state().imageBytes(), kBlue);

        // A file that is no picture, or that is gone, leaves the attached one.
        composer._selectImage();
        // The name is acceptable and the file exists, so only the check of its content can refuse
        // it.
        picker.choose(fixture.writeFile("fake.jpg", "text"));
        composer._selectImage();
        picker.choose(fixture.files.filePath("gone.jpg"));
        fixture.settle();
        // Both failed choices have to leave the earlier picture in place, so an attached picture
        // is replaced only once the new one has proved readable.
        QCOMPARE(fixture.state().imageBytes(), kBlue);
        QCOMPARE(fixture.sent(), Sent{});
    }

    void tooLargeAPictureIsNotAttachedAndSaysSo() {
        ComposerFixture fixture;
        const QString path = fixture.files.filePath("huge.png");
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // One byte above the limit, the smallest size that must be refused. Resizing sets the
        // length without writing that many bytes.
        QVERIFY(huge.resize(SocketHandler::kMaxPictureBytes + 1));  // sparse
        huge.close();
        fixture.composer->_selectImage();
        fixture.core.imagePicker->choose(path);
        // Above the composer, not as an item at the top of the history.
        QTRY_COMPARE(fixture.composer->noticeLine()->text(), SocketHandler::kPictureTooLarge);
        QVERIFY(fixture.composer->noticeLine()->isVisible());
        QVERIFY(ChatHandler::_instance().getMessages().empty());
        QVERIFY(!fixture.state().imageAttached());
        QCOMPARE(fixture.sent(), Sent{});
    }

    // A path that names no readable picture stays in the field, and the line
    // above it says why; the next send that goes out clears the line.
    void anUnreadablePathStaysAndSaysWhy() {
        ComposerFixture fixture;
        // The folder exists and only the file is missing, so the failure comes from reading the
        // file.
        const QString path = fixture.files.filePath("doesnotexist.png");
        QTest::keyClicks(&fixture.field(), path);
        QTest::keyClick(&fixture.field(), Qt::Key_Return);
        // The wait lets the failed read finish. The notice is then checked without another wait,
        // so it has to be there by the time the path is back.
        QTRY_COMPARE(fixture.field().toPlainText(), path);
        QCOMPARE(fixture.composer->noticeLine()->text(), SocketHandler::noPictureAt(path));
        QVERIFY(fixture.composer->noticeLine()->isVisible());
        QCOMPARE(fixture.sent(), Sent{});
        // A path that could not be read is not kept as a send to try again; the text in the field
        // is all that is left of it.
        QVERIFY(PendingSends::_instance().isEmpty());

        fixture.field().clear();
        QTest::keyClicks(&fixture.field(), "hello");
        QTest::keyClick(&fixture.field(), Qt::Key_Return);
        QCOMPARE(fixture.sent(), Sent{textOnWire("hello")});
        // Not shown at all, instead of shown with an empty text, so the line takes no room above
        // the composer.
        QVERIFY(fixture.composer->noticeLine()->isHidden());
    }

    // "Edit" on a send that did not arrive puts it back: a text into the
    // field (before anything written since), a picture into the preview.
    void editPutsASendBackIntoTheComposer() {
        ComposerFixture fixture;
        SocketHandler& socket = SocketHandler::_instance();
        // Closed before the two sends, so neither can arrive and both are kept as pending.
        fixture.core.transport().serverClose("gone");
        socket.sendMessage("first try");
        socket.sendImageBytes(kBlue);
        socket.changeServer("http://127.0.0.1:3001/");
        // A picture is prepared in the background, so the list is read only after that work is
        // done.
        fixture.settle();
        const auto& sends = PendingSends::_instance().sends();
        QCOMPARE(sends.size(), size_t(2));
        // The rows are copied out first, because editing a send takes it off the list and the
        // entries behind the reference would no longer be the same. The list is in the order of
        // sending: text first, then picture.
        const qint64 text = sends[0].row;
        const qint64 picture = sends[1].row;
        QTest::keyClicks(&fixture.field(), "since");
        socket.editPendingSend(text);
        // The returned text is put in front with a line break after it, so what was written since
        // is neither overwritten nor run together with it.
        QCOMPARE(fixture.field().toPlainText(), QStringLiteral("first try\nsince"));
        socket.editPendingSend(picture);
        // The text was back at once, but the picture may only be attached after background work,
        // so this one is waited for.
        QTRY_VERIFY(fixture.state().imageAttached());
        QCOMPARE(fixture.state().imageBytes(), kBlue);
        QVERIFY(PendingSends::_instance().isEmpty());
    }

    // One line when empty, growing with the text to twenty lines, then
    // scrolling; never a scroll bar while the text fits.
    void fieldGrowsToTwentyLines() {
        ComposerFixture fixture;
        QTextEdit& field = fixture.field();
        const int oneLine = field.height();
        const int lineSpacing = field.fontMetrics().lineSpacing();
        // Less than two line spacings leaves room for the field's frame and margins but not for a
        // second line.
        QVERIFY(oneLine >= lineSpacing && oneLine < 2 * lineSpacing);
        // The first line needs text before any line break, because a lone break in an empty field
        // is taken out again.
        QTest::keyClicks(&field, "1");
        int previous = oneLine;
        for (int line = 2; line <= 25; ++line) {
            // Shift is needed here, since plain Enter would send the text and shrink the field.
            QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(&field, QString::number(line));
            const int grown = field.height() - previous;
            if (line <= InputField::kMaxLines) {
                // One pixel of tolerance for rounding between the font's line spacing and the
                // height of the laid-out text. The line number in the message tells which step
                // failed.
                QVERIFY2(qAbs(grown - lineSpacing) <= 1, qPrintable(QString::number(line)));
            } else {
                QCOMPARE(grown, 0);
            }
            // Checked on every line, so the bar must stay away up to the limit and appear with the
            // first line beyond it. The loop runs to 25 to see several lines past twenty.
            QCOMPARE(field.verticalScrollBar()->isVisible(), line > InputField::kMaxLines);
            previous = field.height();
        }
        fixture.composer->_testMessage();
        // Sending empties the field, so it has to shrink back to exactly its starting height.
        QCOMPARE(field.height(), oneLine);
    }

    void fieldWidthAndFocus_data() {
        QTest::addColumn<int>("system");
        // How much narrower than the window the text field is, in pixels; it differs between the
        // two systems.
        QTest::addColumn<int>("inset");
        QTest::newRow("Linux") << int(OperatingSystem::Linux) << 130;
        QTest::newRow("Android") << int(OperatingSystem::Android) << 150;
    }
    void fieldWidthAndFocus() {
        QFETCH(int, system);
        QFETCH(int, inset);
        ComposerFixture fixture{OperatingSystem(system)};
        // Focus is reported only in the active window, so the check below would fail if it ran
        // before activation.
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        QVERIFY(fixture.field().hasFocus());  // ready to type at once
        for (const int width : {800, 500}) {
            fixture.window.resize(width, 600);
            QTRY_COMPARE(fixture.composer->width(), width);
            // The row leaves one pixel less than W - 130 beside the buttons.
            QVERIFY(qAbs(fixture.field().width() - (width - inset)) <= 1);
            // Unlike the field, the box of the typing line leaves 130 on both systems, so it is
            // wider than the field on Android.
            QCOMPARE(fixture.composer->typingStatus()->lineBox().width(), width - 130);
        }
    }
};

// Supplies main(), which creates the application before the tests run. The .moc include has to
// follow the class, because a Q_OBJECT class defined in a .cpp file gets its meta-object code only
// that way.
QTEST_MAIN(TestInputField)
#include "test_input_field.moc"
