// Readability as drawn: every text of the window's controls at least 4.5:1
// against the colour actually painted behind it (icons 3:1), and the
// keyboard focus indicator at least 3:1 against what it covers. Measured on
// screenshots of the real window, so the style's own drawing counts.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/typing_handler.h"
#include "data/user_handler.h"
#include "support/chat_core_fixture.h"
#include "support/contrast_probe.h"
#include "ui/chat_item_test.h"
#include "ui/chat_list.h"
#include "ui/connection_line.h"
#include "ui/display_chat_item.h"
#include "ui/filled_button.h"
#include "ui/input_prompt.h"
#include "ui/main_chat.h"
#include "ui/main_chat_context.h"
#include "ui/page_stack.h"
#include "ui/server_list.h"
#include "ui/server_panel.h"
#include "ui/side_drawer.h"
#include "ui/typing_status.h"
#include "ui/user_list.h"
#include "ui/user_panel.h"
#include "ui/varnel_bar.h"
#include "ui/varnel_drawer.h"
#include "ui/varnel_hux.h"

namespace {

// Both limits are compared with >=, so a text measured at exactly 4.5 passes.
constexpr double kText = 4.5;
// Serves two checks: the icon probes and the focus indicator test.
constexpr double kNonText = 3.0;

// The serverList value is itself a string holding a bracketed list, not a JSON array. The username
// "me" is what the ShownWindow constructor waits for, so the two must change together.
const QString kRecord = QStringLiteral(
    "{\"currentServer\": \"http://127.0.0.1:9/\", \"username\": \"me\", \"font\": \"\", "
    "\"fontSize\": 22.0, \"serverList\": \"[http://127.0.0.1:9/]\"}");

// The window as a user sees it, with both panels shown: channels "Default"
// (current) and "Other" (unseen messages), two users, two of them typing.
struct ShownWindow {
    ShownWindow() {
        // Members are built before this body runs, so the window already exists when the record is
        // stored. It takes effect some time later, which is why the username is polled for below.
        core.storage->setEntry(QStringLiteral("settings"), kRecord);
        window.resize(1200, 800);
        // The pointer rests in the middle of the messages, on no control:
        // hovered looks are measured only where a probe asks for them.
        QCursor::setPos(window.geometry().center());
        window.show();
        QApplication::setActiveWindow(&window);
        // A constructor cannot hand back a result, so the outcome is kept in a field and each test
        // checks it first.
        ready = QTest::qWaitForWindowActive(&window);
        // The stored record is applied (it names the user "me").
        QTRY_COMPARE(SocketHandler::_instance().username, "me");
        // This message goes to a channel other than the current one, which gives the "unseen row"
        // probes their look. The next one goes to the current channel and carries the address that
        // linkArea searches for.
        ChatHandler::_instance().addNewChatItem(
            std::make_unique<ChatItem>(0, "bob", "Other", "hi", ChatItem::kText));
        ChatHandler::_instance().addNewChatItem(
            std::make_unique<ChatItem>(0, "bob", ChatHandler::_instance().currentChannel(),
                                       "see http://x.org", ChatItem::kText));
        UserHandler::_instance().addUsers({"ann", "bob"});
        // Two names are needed: separatorArea measures the run between the first and the second
        // entry.
        for (const char* user : {"ann", "bob"}) {
            TypingHandler::_instance().userIsTyping(ChatItem(
                -1, user, ChatHandler::_instance().currentChannel(), "t", ChatItem::kText));
        }
        MainChat& screen = *window.mainChat();
        // The channel and user probes look up widgets inside these two panels and need them
        // visible.
        screen.toggleCallbacks()[MainChat::kServerPanel]();
        screen.toggleCallbacks()[MainChat::kUserPanel]();
    }

    MainChat& screen() const { return *window.mainChat(); }
    ServerList& channels() const {
        return *screen().serverPanel()->findChild<ServerPanel*>()->serverList();
    }
    UserList& users() const { return *screen().userPanel()->findChild<UserList*>(); }
    // Clicks the menu button and returns the content once the panel's x is 0. The wait sits in a
    // lambda because QTRY_COMPARE leaves its function with a plain return on failure, which would
    // not compile in one that returns a reference. A failure is recorded and leaves only the
    // lambda. The other helpers with a result do the same.
    VarnelDrawer& openDrawer() {
        screen().bar()->menuButton()->click();
        SideDrawer& drawer = *screen().drawer();
        // Measured once it has slid fully in.
        [&] { QTRY_COMPARE(drawer.panel()->x(), 0); }();
        return *screen().drawerContent();
    }
    InputPrompt& openPrompt() {
        // The prompt is pushed with a callback that does nothing, since only its looks matter.
        // Every call pushes another one, so a probe calls this once.
        screen().context()->pushPrompt("Username", [](PromptPage&) {});
        auto* prompt = qobject_cast<InputPrompt*>(window.pages()->top());
        [&] { QTRY_VERIFY(prompt != nullptr && prompt->isVisible()); }();
        return *prompt;
    }

    // The image starts at the window's top left corner, the same origin areaOf uses, so its
    // rectangles can be applied to the image directly.
    QImage shot() { return window.grab().toImage(); }
    // Gives the widget's rectangle in window coordinates, shrunk by the inset on all four sides. A
    // widget at (10, 20) of 100 x 30 with an inset of 3 gives (13, 23) and 94 x 24.
    QRect areaOf(const QWidget* widget, int inset = 0) const {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size())
            .adjusted(inset, inset, -inset, -inset);
    }

    // Declared before the window so that it is built first and destroyed last.
    ChatCoreFixture core;
    VarnelHux window;
    bool ready = false;
};

// Where to look in the window, and how much contrast it needs there.
struct Probe {
    const char* name;
    // Does more than tell a place: it may also open the drawer or a prompt, or move the pointer.
    // It must therefore run before the screenshot is taken.
    std::function<QRect(ShownWindow&)> area;
    double minimum;
};

// Controls the style draws have a frame and bevel: look inside them.
constexpr int kInsideBevel = 3;

QRect rowArea(ShownWindow& shown, int row) {
    // value() gives null for a row that does not exist. The pointer is taken once, so the wait is
    // for this widget to become visible, not for a row added later.
    QWidget* widget = shown.channels().rows().value(row);
    [&] { QTRY_VERIFY(widget != nullptr && widget->isVisible()); }();
    return shown.areaOf(widget);
}

QRect userArea(ShownWindow& shown, int row) {
    QLabel* label = shown.users().rows().value(row);
    [&] { QTRY_VERIFY(label != nullptr && label->isVisible()); }();
    return shown.areaOf(label);
}

// A button with the pointer resting on it, in its hovered fill.
QRect hoveredArea(ShownWindow& shown, FilledButton* button) {
    // The move is sent to the native window, so the point has to be in window coordinates rather
    // than the button's own.
    const QPoint centre = button->mapTo(&shown.window, button->rect().center());
    QTest::mouseMove(shown.window.windowHandle(), centre);
    [&] { QTRY_VERIFY(button->isHovered()); }();
    return shown.areaOf(button);
}

// The link word of the one message in the list.
QRect linkArea(ShownWindow& shown) {
    auto* list = shown.screen().messageArea()->findChild<ChatList*>();
    DisplayChat* row = nullptr;
    // The row is looked up again at each poll, because it and its rendering may appear later than
    // the message.
    [&] { QTRY_VERIFY((row = list->rowWidget(0)) != nullptr && list->viewOf(0) != nullptr); }();
    const ChatItemTest& view = *list->viewOf(0);
    // Grows to the box around all points that hit a link: hits from (40, 5) to (75, 18) give 36 x
    // 14. With no hit it stays empty, and the test's check for an empty area fails.
    QRect link;
    for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < row->width(); ++x) {
            if (view.hitTest({x, y}).kind == ChatItemTest::Hit::Kind::Link) {
                link |= QRect(x, y, 1, 1);
            }
        }
    }
    // Hits are in the rendering's coordinates, which begin at contentOrigin() within the row.
    return link.translated(row->mapTo(&shown.window, DisplayChat::contentOrigin()));
}

// The first " l " between two entries of the typing line.
QRect separatorArea(ShownWindow& shown) {
    auto* status = shown.screen().messageArea()->findChild<TypingStatus*>();
    // Entry and separator have fonts of their own, so each width is measured with its own. If the
    // entry is 30 wide and the separator 12, the area starts at kIndent + 30 and is 12 wide.
    const int entry = QFontMetrics(status->entryFont()).horizontalAdvance(status->runs()[0].text);
    const int separator =
        QFontMetrics(status->separatorFont()).horizontalAdvance(status->runs()[1].text);
    const QRect local(TypingStatus::kIndent + entry, 0, separator, status->height());
    return local.translated(status->mapTo(&shown.window, QPoint(0, 0)));
}

// Each entry runs against a new ShownWindow, so a drawer opened or a button hovered by one does
// not reach the next. Channel rows count from 0: the current channel, the unseen one, then the row
// for a new channel.
const Probe kProbes[] = {
    {"prompt: Submit",
     [](ShownWindow& s) { return s.areaOf(s.openPrompt().submitButton(), kInsideBevel); }, kText},
    {"prompt: question",
     [](ShownWindow& s) { return s.areaOf(s.openPrompt().findChild<QLabel*>()); }, kText},
    {"prompt: placeholder",
     [](ShownWindow& s) { return s.areaOf(s.openPrompt().controller(), kInsideBevel); }, kText},
    {"prompt: back arrow", [](ShownWindow& s) { return s.areaOf(s.openPrompt().backButton()); },
     kText},
    {"prompt: back arrow, hovered",
     [](ShownWindow& s) { return hoveredArea(s, s.openPrompt().backButton()); }, kText},
    {"drawer: title", [](ShownWindow& s) { return s.areaOf(s.openDrawer().title()); }, kText},
    {"drawer: font size", [](ShownWindow& s) { return s.areaOf(s.openDrawer().fontSizeLabel()); },
     kText},
    {"drawer: Change",
     [](ShownWindow& s) { return s.areaOf(s.openDrawer().changeUserNameButton()); }, kText},
    {"drawer: Change Server Address",
     [](ShownWindow& s) { return s.areaOf(s.openDrawer().changeServerButton()); }, kText},
    {"drawer: Change, hovered",
     [](ShownWindow& s) { return hoveredArea(s, s.openDrawer().changeUserNameButton()); }, kText},
    {"drawer: font chooser", [](ShownWindow& s) { return s.areaOf(s.openDrawer().fontCombo()); },
     kText},
    {"drawer: decrease icon",
     [](ShownWindow& s) { return s.areaOf(s.openDrawer().decreaseButton()); }, kNonText},
    {"channels: header",
     [](ShownWindow& s) { return s.areaOf(s.screen().serverPanel()->findChild<QLabel*>()); },
     kText},
    {"channels: current row", [](ShownWindow& s) { return rowArea(s, 0); }, kText},
    {"channels: unseen row", [](ShownWindow& s) { return rowArea(s, 1); }, kText},
    {"channels: new channel row", [](ShownWindow& s) { return rowArea(s, 2); }, kText},
    {"users: row", [](ShownWindow& s) { return userArea(s, 0); }, kText},
    {"bar: menu icon on the strip",
     [](ShownWindow& s) { return s.areaOf(s.screen().bar()->menuButton()); }, kNonText},
    {"bar: menu icon, hovered",
     [](ShownWindow& s) { return hoveredArea(s, s.screen().bar()->menuButton()); }, kNonText},
    {"bar: connection line",
     [](ShownWindow& s) { return s.areaOf(s.screen().bar()->connectionLine()); }, kText},
    {"bar: user panel icon",
     [](ShownWindow& s) { return s.areaOf(s.screen().bar()->userButton()); }, kNonText},
    {"bar: user panel icon, hovered",
     [](ShownWindow& s) { return hoveredArea(s, s.screen().bar()->userButton()); }, kNonText},
    {"typing line: separator", separatorArea, kText},
    {"messages: link", linkArea, kText},
};

// A control reached with Tab, and where the indicator shows.
struct FocusProbe {
    const char* name;
    // Returns the widget itself, not an area, because the test has to ask it for focus. Like a
    // probe's area, it may first open the page the control is on.
    std::function<QWidget*(ShownWindow&)> target;
};

const FocusProbe kFocusProbes[] = {
    {"prompt: Submit", [](ShownWindow& s) { return s.openPrompt().submitButton(); }},
    {"prompt: field", [](ShownWindow& s) { return s.openPrompt().controller(); }},
    {"drawer: Change", [](ShownWindow& s) { return s.openDrawer().changeUserNameButton(); }},
    {"drawer: font chooser", [](ShownWindow& s) { return s.openDrawer().fontCombo(); }},
    {"channels: unseen row", [](ShownWindow& s) { return s.channels().rows().value(1); }},
    {"bar: menu", [](ShownWindow& s) { return s.screen().bar()->menuButton(); }},
};

}  // namespace

// Two table-driven tests, one over kProbes and one over kFocusProbes. Each row builds its own
// window, brings it into the wanted state, and only then measures screenshots.
class TestContrast : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this once before the other slots, so the application is set up before the first
    // window is built.
    void initTestCase() { VarnelHux::setUpApplication(); }

    void textIsReadableWhereItIsDrawn_data() {
        QTest::addColumn<int>("probe");
        // Rows carry an index into the table, as an int needs no metatype registration, while a
        // Probe would.
        for (int i = 0; i < int(std::size(kProbes)); ++i) {
            QTest::newRow(kProbes[i].name) << i;
        }
    }
    void textIsReadableWhereItIsDrawn() {
        QFETCH(int, probe);
        ShownWindow shown;
        QVERIFY(shown.ready);
        const QRect area = kProbes[probe].area(shown);
        QVERIFY(!area.isEmpty());
        const QImage shot = shown.shot();
        // Areas are in widget coordinates but are used as pixel positions. At a ratio of 2, a
        // control at x = 100 would lie at pixel 200 and the wrong place would be measured.
        QCOMPARE(shot.devicePixelRatio(), 1.0);
        const ShownContrast measured = shownContrast(shot, area);
        // Printed for passing rows too, so the log shows how close each one is to its limit.
        qInfo("%s: %s", kProbes[probe].name, qPrintable(measured.describe()));
        QVERIFY2(measured.ratio >= kProbes[probe].minimum, qPrintable(measured.describe()));
    }

    void keyboardFocusIsVisible_data() {
        QTest::addColumn<int>("probe");
        for (int i = 0; i < int(std::size(kFocusProbes)); ++i) {
            QTest::newRow(kFocusProbes[i].name) << i;
        }
    }
    void keyboardFocusIsVisible() {
        QFETCH(int, probe);
        ShownWindow shown;
        QVERIFY(shown.ready);
        QWidget* target = kFocusProbes[probe].target(shown);
        QVERIFY(target != nullptr);
        QTRY_VERIFY(target->isVisible());
        // A prompt's field takes the focus as soon as the prompt shows: the
        // indicator is measured against the field without it.
        if (target->hasFocus()) {
            target->clearFocus();
        }
        QVERIFY(!target->hasFocus());
        // No inset here, unlike some text probes: the indicator may be drawn on the control's
        // frame.
        const QRect area = shown.areaOf(target);
        // Taken while the control is without focus; the later comparison rests on that.
        const QImage before = shown.shot();

        // Tab through the window until the control has the focus.
        for (int presses = 0; presses < 100 && !target->hasFocus(); ++presses) {
            // Asked anew for each press, since Tab moves the focus. With no focus anywhere, as
            // after clearFocus(), the key goes to the window. The limit of 100 presses ends the
            // loop if Tab never reaches the control, and the check after it then fails.
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused != nullptr ? focused : &shown.window, Qt::Key_Tab);
        }
        QVERIFY(target->hasFocus());
        const ShownChange change = shownChange(before, shown.shot(), area);
        qInfo("%s: %s", kFocusProbes[probe].name, qPrintable(change.describe()));
        // Checked before the ratio, so that an unchanged picture is reported as such and not as a
        // low contrast.
        QVERIFY2(change.changedPixels > 0, "nothing shows the focus");
        QVERIFY2(change.ratio >= kNonText, qPrintable(change.describe()));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestContrast)
#include "test_contrast.moc"
