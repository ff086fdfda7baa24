// The window as a user meets it: start-up and its prompts, the prompt page,
// the regions of the main screen and the rule that hides the messages, and
// the settings save when the drawer closes.
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "data/user_handler.h"
#include "support/chat_core_fixture.h"
#include "ui/chat_list.h"
#include "ui/filled_button.h"
#include "ui/input_field.h"
#include "ui/input_prompt.h"
#include "ui/main_chat.h"
#include "ui/main_chat_context.h"
#include "ui/page_stack.h"
#include "ui/server_list.h"
#include "ui/server_panel.h"
#include "ui/side_drawer.h"
#include "ui/user_list.h"
#include "ui/user_panel.h"
#include "ui/varnel_bar.h"
#include "ui/varnel_drawer.h"
#include "ui/varnel_hux.h"

namespace {

// Drives a whole VarnelHux window with synthetic keys and clicks over fake storage and a fake
// transport, then checks the page stack, the visible regions, the opened connections and the
// written records. Cases start either from empty storage, which brings up the prompts, or from the
// full record, which connects without them. The fixture is built before the window in each case,
// so the fakes are in place when start-up uses them. Effects that need the event loop are awaited
// with the QTRY macros or settle; the others are compared right after the action.
const QString kEntry = QStringLiteral("settings");
// serverList is a string holding a bracketed list, not a JSON array. everyDrawerClosingSaves
// depends on the fontSize here: one increase from 22.0 must be saved as 23.0.
const QString kFullRecord = QStringLiteral(
    "{\"currentServer\": \"http://127.0.0.1:9/\", \"username\": \"ann\", \"font\": \"\", "
    "\"fontSize\": 22.0, \"serverList\": \"[http://127.0.0.1:9/]\"}");

// The cast gives null for a page that is not an InputPrompt. Index 0 is the page present before
// any prompt opens, so prompts start at 1.
InputPrompt* promptAt(VarnelHux& window, int index) {
    return qobject_cast<InputPrompt*>(window.pages()->widget(index));
}

// Looked up anew at each call, because submitting or dismissing a prompt changes which page is on
// top.
InputPrompt* topPrompt(VarnelHux& window) {
    return qobject_cast<InputPrompt*>(window.pages()->top());
}

// Resizes before showing, so the first frame already has the shape under test.
void showAt(VarnelHux& window, int width, int height) {
    window.resize(width, height);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

// Lets the storage answer and a few frames be drawn.
void settle(VarnelHux& window) {
    // update() only schedules a paint; qWait runs the event loop that delivers it, for about 100
    // ms over the five rounds. This suits checks that nothing happens, where a QTRY macro would
    // pass at once without waiting.
    for (int i = 0; i < 5; ++i) {
        window.update();
        QTest::qWait(20);
    }
}

// The chat core's fakes with a complete settings record stored, so the
// window connects at once and opens no prompt.
struct CoreWithRecord : ChatCoreFixture {
    // The base class is built before this body runs, so storage already exists when the record
    // goes in.
    CoreWithRecord() { storage->setEntry(kEntry, kFullRecord); }
};

// A window started over the stored record, shown at the given size.
struct StoredRecordWindow {
    explicit StoredRecordWindow(QSize size = {1200, 800}) {
        showAt(window, size.width(), size.height());
    }
    // Must stay declared before window: members are built in order and destroyed in reverse, so
    // the record is stored before the window starts and the fakes outlive it.
    CoreWithRecord core;
    VarnelHux window;
};

// Keys as the window system delivers them: each to the widget with the
// focus, or to the window when none has it.
void typeAsTheUser(QWidget& window, const QString& text) {
    for (const QChar character : text) {
        QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
        QTest::keyClick(
            target, character.toLatin1(),
            character.isUpper() || character == '!' ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

// A panel that was never made is null and counts as hidden. isVisible() also needs visible
// ancestors, so a region on a covered page or in an unshown window gives false.
bool shown(QWidget* region) {
    return region != nullptr && region->isVisible();
}

}  // namespace

class TestMainChat : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this once before the other slots, when QTEST_MAIN has already created the
    // application object.
    void initTestCase() { VarnelHux::setUpApplication(); }

    void startUpWithoutRecordAsksForAddressThenName() {
        ChatCoreFixture core;
        VarnelHux window;
        QCOMPARE(window.windowTitle(), "Project Varnel Hux");
        QCOMPARE(window.pages()->count(), 1);  // nothing waits before the first frame
        showAt(window, 1200, 800);
        // A fresh client: the top bar and the messages, no side panel.
        QVERIFY(shown(window.mainChat()->messageArea()));
        QVERIFY(!shown(window.mainChat()->serverPanel()));
        QVERIFY(!shown(window.mainChat()->userPanel()));

        QTRY_COMPARE(window.pages()->count(), 3);
        QCOMPARE(promptAt(window, 1)->label(), "Username");
        QCOMPARE(topPrompt(window)->label(), "Server Address");
        QCOMPARE(window.pages()->currentWidget(), window.pages()->top());
        // Each prompt's answer is typed at once.
        QCOMPARE(window.focusWidget(), topPrompt(window)->controller());

        InputPrompt* server = topPrompt(window);
        QTest::keyClicks(server->controller(), "127.0.0.1:9");
        QTest::keyClick(server->controller(), Qt::Key_Return);
        QCOMPARE(SocketHandler::_instance().uri(), "http://127.0.0.1:9/");
        QCOMPARE(core.transport().opens.size(), 1);
        QCOMPARE(window.pages()->count(), 2);
        QCOMPARE(topPrompt(window)->label(), "Username");
        QVERIFY(topPrompt(window)->isVisible());
        QCOMPARE(window.focusWidget(), topPrompt(window)->controller());

        QTest::keyClicks(topPrompt(window)->controller(), "ann");
        QTest::mouseClick(topPrompt(window)->submitButton(), Qt::LeftButton);
        QCOMPARE(window.pages()->count(), 1);
        QTRY_COMPARE(core.storage->writes.size(), 1);
        QVERIFY(window.mainChat()->isVisible());
    }

    void storedRecordOpensNoPrompt() {
        StoredRecordWindow started;
        auto& [core, window] = started;
        // Without this wait, a count of 1 would also hold for a window that had not yet got round
        // to asking.
        settle(window);
        QCOMPARE(core.storage->reads, 1);
        QCOMPARE(window.pages()->count(), 1);
        QCOMPARE(SocketHandler::_instance().username, "ann");
        QCOMPARE(core.transport().opens.size(), 1);  // dialled at once
    }

    void dismissedPromptsChangeNothing() {
        ChatCoreFixture core;
        VarnelHux window;
        showAt(window, 1200, 800);
        QTRY_COMPARE(window.pages()->count(), 3);

        // Text is typed before each dismissal, so the checks below show that entered text is
        // dropped, not just that an empty field does nothing. The first prompt is left by its back
        // button, the second by Escape.
        QTest::keyClicks(topPrompt(window)->controller(), "127.0.0.1:9");
        QTest::mouseClick(topPrompt(window)->backButton(), Qt::LeftButton);
        QCOMPARE(window.pages()->count(), 2);
        QTest::keyClicks(topPrompt(window)->controller(), "ann");
        QTest::keyClick(topPrompt(window)->controller(), Qt::Key_Escape);
        QTRY_COMPARE(window.pages()->count(), 1);

        settle(window);
        QCOMPARE(window.pages()->count(), 1);  // not asked again this run
        QCOMPARE(SocketHandler::_instance().uri(), "");
        QCOMPARE(core.transport().opens.size(), 0);
        QCOMPARE(core.transport().sent, QStringList{});
        QCOMPARE(core.storage->writes.size(), 0);
    }

    void promptPage() {
        ChatCoreFixture core;
        core.connectToFakeServer();
        core.takeSentEvents();
        core.storage->setEntry(kEntry, kFullRecord);
        VarnelHux window;
        showAt(window, 1200, 800);
        settle(window);
        window.mainChat()->context()->pushPrompt("Username", [](PromptPage& page) {
            if (page.text().size() <= 16) {
                page.closePage();
            }
        });
        InputPrompt* prompt = topPrompt(window);
        QVERIFY(prompt != nullptr);
        QVERIFY(prompt->isVisible());
        QCOMPARE(prompt->findChild<QLabel*>()->text(), "Enter Username:");
        QCOMPARE(prompt->controller()->placeholderText(), "Type here...");
        QCOMPARE(prompt->controller()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QCOMPARE(prompt->submitButton()->text(), "Submit");
        QCOMPARE(window.focusWidget(), prompt->controller());  // the answer is typed at once
        QWidget* card = prompt->controller()->parentWidget();
        QCOMPARE(card->size(), QSize(256, 256));
        // Centred in the page.
        QCOMPARE(card->geometry().center().x(), prompt->rect().center().x());

        QTest::keyClicks(prompt->controller(), QString(17, 'x'));
        QTest::keyClick(prompt->controller(), Qt::Key_Enter);
        QCOMPARE(topPrompt(window), prompt);  // refused: stays with its text
        QCOMPARE(prompt->text(), QString(17, 'x'));
        QTest::keyClick(prompt->controller(), Qt::Key_Backspace);
        QTest::mouseClick(prompt->submitButton(), Qt::LeftButton);
        QCOMPARE(window.pages()->count(), 1);
    }

    // A refused answer: a line under the field says why, inside the card,
    // and goes when the text is cleared.
    void promptPageShowsAProblem() {
        ChatCoreFixture core;
        core.storage->setEntry(kEntry, kFullRecord);
        VarnelHux window;
        showAt(window, 1200, 800);
        settle(window);
        const QString problem = QString::fromUtf8(
            "The name \u2018somebody\u2019 belongs to someone else on this server.");
        window.mainChat()->context()->pushPrompt(
            "Username", [problem](PromptPage& page) { page.setProblem(problem); });
        InputPrompt* prompt = topPrompt(window);
        QVERIFY(prompt != nullptr);
        QVERIFY(prompt->problemLabel() == nullptr);  // none until there is a problem
        QTest::keyClicks(prompt->controller(), "somebody");
        QTest::keyClick(prompt->controller(), Qt::Key_Enter);
        QCOMPARE(topPrompt(window), prompt);
        QLabel* line = prompt->problemLabel();
        QVERIFY(line != nullptr);
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->text(), problem);
        QWidget* card = prompt->controller()->parentWidget();
        QCOMPARE(line->parentWidget(), card);
        QCOMPARE(card->size(), QSize(256, 256));
        QVERIFY(line->geometry().top() >= prompt->controller()->geometry().bottom());
        QVERIFY(line->geometry().bottom() < prompt->submitButton()->geometry().top());
        prompt->setProblem(QString());
        QVERIFY(!line->isVisible());
    }

    // Window size and panels -> which regions show. Only the shape decides:
    // landscape and square keep the messages, portrait gives way to a panel.
    void hidingRule_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("channels");
        QTest::addColumn<bool>("users");
        QTest::addColumn<bool>("messages");
        const QList<QPair<const char*, QSize>> sizes{{"landscape", {1200, 800}},
                                                     {"square", {800, 800}},
                                                     {"portrait by one", {800, 801}},
                                                     {"tall", {600, 1000}}};
        for (const auto& [name, size] : sizes) {
            // Strictly taller than wide: 800 by 800 is not portrait, 800 by 801 is.
            const bool portrait = size.height() > size.width();
            // The two low bits cover the panel combinations: 0 is none, 1 channels, 2 users, 3
            // both. With four sizes that makes 16 rows.
            for (int flags = 0; flags < 4; ++flags) {
                const bool channels = flags & 1;
                const bool users = flags & 2;
                // The last column expects the messages unless the window is portrait and at least
                // one panel is on, so 600 by 1000 without panels still shows them.
                QTest::addRow("%s, channels %d, users %d", name, channels, users)
                    << size << channels << users << (!portrait || (!channels && !users));
            }
        }
    }
    void hidingRule() {
        QFETCH(QSize, size);
        QFETCH(bool, channels);
        QFETCH(bool, users);
        QFETCH(bool, messages);
        StoredRecordWindow started(size);
        VarnelHux& window = started.window;
        MainChat& screen = *window.mainChat();
        // Both panels start switched off, so a single toggle turns one on.
        if (channels) {
            screen.toggleCallbacks()[MainChat::kServerPanel]();
        }
        if (users) {
            screen.toggleCallbacks()[MainChat::kUserPanel]();
        }
        // The rule is asked directly first, then compared with what is really on screen, which
        // tells a wrong decision from one that was not applied.
        QCOMPARE(screen._hideMainChat(window.size()), !messages);
        QCOMPARE(shown(screen.messageArea()), messages);
        QCOMPARE(shown(screen.serverPanel()), channels);
        QCOMPARE(shown(screen.userPanel()), users);

        // The row shares its width by weight among what is shown.
        QTRY_VERIFY(screen.width() == size.width());
        screen.layout()->activate();  // the row lays itself out on the next turn of the loop
        // Sums the weights of the visible regions only. A region shown alone therefore has the
        // whole sum and must fill the full width.
        int weights = 0;
        QList<QPair<QWidget*, int>> regions{{screen.serverPanel(), MainChat::kPanelWeight},
                                            {screen.messageArea(), MainChat::kMessageAreaWeight},
                                            {screen.userPanel(), MainChat::kPanelWeight}};
        for (const auto& [region, weight] : regions) {
            weights += shown(region) ? weight : 0;
        }
        for (const auto& [region, weight] : regions) {
            if (shown(region)) {
                // The integer division drops any fraction and the layout has to round to whole
                // pixels too, hence the tolerance of one.
                QVERIFY2(
                    qAbs(region->width() - size.width() * weight / weights) <= 1,
                    qPrintable(
                        QString("%1 is %2 wide").arg(region->objectName()).arg(region->width())));
            }
        }
    }

    void resizingAcrossTheSquare() {
        StoredRecordWindow started({800, 800});
        auto& [core, window] = started;
        MainChat& screen = *window.mainChat();
        screen.toggleCallbacks()[MainChat::kUserPanel]();
        QVERIFY(shown(screen.messageArea()));
        // One extra pixel of height turns the square into a portrait window. The panel is not
        // toggled again, so the resize alone must hide the messages, and the next one must bring
        // them back.
        window.resize(800, 801);
        QTRY_VERIFY(!shown(screen.messageArea()));
        QVERIFY(shown(screen.userPanel()));
        window.resize(801, 800);
        QTRY_VERIFY(shown(screen.messageArea()));
    }

    // The composer sits under the message list; what the user was writing
    // survives the message area giving way to a panel in a portrait window.
    void composerUnderTheListKeepsItsText() {
        StoredRecordWindow started({800, 800});
        auto& [core, window] = started;
        MainChat& screen = *window.mainChat();
        auto* list = screen.messageArea()->findChild<ChatList*>();
        auto* composer = screen.messageArea()->findChild<InputField*>();
        QVERIFY(list != nullptr && composer != nullptr);
        QTRY_VERIFY(composer->isVisible());
        // QRect::bottom() is the last row inside the rectangle. If the list ends at row 699, the
        // composer must start at 700, with neither gap nor overlap.
        QCOMPARE(list->geometry().bottom() + 1, composer->geometry().top());
        QCOMPARE(composer->geometry().bottom(), screen.messageArea()->height() - 1);
        QTest::keyClicks(composer->field(), "half a thought");

        screen.toggleCallbacks()[MainChat::kUserPanel]();
        window.resize(800, 801);
        QTRY_VERIFY(!shown(screen.messageArea()));
        window.resize(801, 800);
        QTRY_VERIFY(shown(screen.messageArea()));
        // Uses the composer pointer found before the area was hidden, so this relies on the area
        // being hidden and shown again, not rebuilt.
        QCOMPARE(composer->field()->toPlainText(), "half a thought");
    }

    void togglingTwiceRestoresTheLayout() {
        StoredRecordWindow started;
        auto& [core, window] = started;
        MainChat& screen = *window.mainChat();
        QCOMPARE(screen.toggleCallbacks().size(), 2u);
        QVERIFY(screen.serverPanel() == nullptr);  // made on first use
        // Measured with no panel open, as the width that must return once the panel has been
        // switched on and off.
        const int messagesWidth = screen.messageArea()->width();

        screen.toggleCallbacks()[MainChat::kServerPanel]();
        QWidget* panel = screen.serverPanel();
        QVERIFY(shown(panel));
        QTRY_VERIFY(screen.messageArea()->width() < messagesWidth);
        screen.toggleCallbacks()[MainChat::kServerPanel]();
        QVERIFY(!shown(screen.serverPanel()));
        QTRY_COMPARE(screen.messageArea()->width(), messagesWidth);
        // The extra parentheses keep the commas in the array type and its values from splitting
        // the macro's arguments.
        QCOMPARE(screen.panelFlags(), (std::array<bool, 2>{false, false}));

        screen.toggleCallbacks()[MainChat::kServerPanel]();
        // The outer panel widget survives hiding, unlike the view inside it, which
        // hiddenPanelsKeepNoViews expects to be destroyed.
        QCOMPARE(screen.serverPanel(), panel);  // reused
    }

    void hiddenPanelsKeepNoViews() {
        StoredRecordWindow started;
        auto& [core, window] = started;
        MainChat& screen = *window.mainChat();
        for (int which : {MainChat::kServerPanel, MainChat::kUserPanel}) {
            // Searches the widget tree at each call. The QPointer turns null when its widget is
            // destroyed, so a deleted view can be told from one that is merely hidden, without
            // touching freed memory.
            const auto view = [&]() -> QPointer<QWidget> {
                return which == MainChat::kServerPanel
                           ? QPointer<QWidget>(screen.findChild<ServerPanel*>())
                           : QPointer<QWidget>(screen.findChild<UserPanel*>());
            };
            screen.toggleCallbacks()[which]();
            const QPointer<QWidget> first = view();
            QVERIFY(first != nullptr && first->isVisible());
            screen.toggleCallbacks()[which]();
            // Awaited because the view may outlast the toggle until the event loop runs.
            QTRY_VERIFY(first == nullptr);  // gone, with its subscriptions
            QVERIFY(view() == nullptr);
            // The stores change while it is hidden; shown again, it is made
            // anew from them.
            ChatHandler::_instance().initNewChannel("later");
            UserHandler::_instance().addUser("zed");
            screen.toggleCallbacks()[which]();
            QVERIFY(view() != nullptr && view()->isVisible());
        }
        // Both panels are on again after the loop. initNewChannel("later") ran once in each pass,
        // yet the channel has just one row.
        QCOMPARE(screen.findChild<ServerList*>()->rows().size(), 3);  // Default, later, + New
        QVERIFY(screen.findChild<UserList*>()->rows().size() >= 1);
    }

    void theDrawerShowsTheStoresAsTheyAreWhenOpened() {
        StoredRecordWindow started;
        auto& [core, window] = started;
        // Lets the stored record be applied first; its fontSize of 22.0 arriving later could
        // overwrite the 30 set below.
        settle(window);
        MainChat& screen = *window.mainChat();
        // No listener hears of this change, so the label can show 30 only if opening the drawer
        // reads the store again.
        TextStyleHandler::_instance().fontSize = 30.0;  // set without notifying
        QTest::mouseClick(screen.menuButton(), Qt::LeftButton);
        QCOMPARE(screen.drawerContent()->fontSizeLabel()->text(), "Font Size: 30   ");
    }

    // After a click on the bar or a panel the focus is back in the
    // composer, and printable keys nobody else takes are typed there.
    void focusFollowsTheUser() {
        StoredRecordWindow started;
        auto& [core, window] = started;
        settle(window);
        core.transport().handshake();
        core.transport().serverText("40");
        core.serverEvent(R"("usernameSend","ann")");
        core.serverEvent(R"("userListSend",["ann","bob"])");
        core.serverEvent("\"chatMessage\"," + itemJson(0, "bob", "Default", "hello"));
        core.serverEvent("\"chatMessage\"," + itemJson(0, "bob", "news", "hi"));
        MainChat& screen = *window.mainChat();
        QTextEdit* composer = screen.composer()->field();
        VarnelBar& bar = *screen.bar();

        for (FilledButton* button : {bar.channelButton(), bar.userButton()}) {
            button->setFocus();
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_COMPARE(window.focusWidget(), composer);
        }
        ServerList* channels = screen.findChild<ServerList*>();
        QVERIFY(channels != nullptr);
        QTRY_COMPARE(channels->rows().size(), 3);  // Default, news, + New Channel
        channels->rows()[1]->setFocus();
        QTest::mouseClick(channels->rows()[1], Qt::LeftButton);
        QCOMPARE(ChatHandler::_instance().currentChannel(), "news");
        QTRY_COMPARE(window.focusWidget(), composer);
        UserList* users = screen.findChild<UserList*>();
        QVERIFY(users != nullptr && !users->rows().isEmpty());
        bar.userButton()->setFocus();
        QTest::mouseClick(users->rows()[0], Qt::LeftButton);
        QTRY_COMPARE(window.focusWidget(), composer);

        // Keys from a button, from the message list, and with no focus at all.
        bar.channelButton()->setFocus();
        typeAsTheUser(window, "he");
        QCOMPARE(window.focusWidget(), composer);
        ChatList* list = screen.findChild<ChatList*>();
        list->setFocus();
        typeAsTheUser(window, "Y");
        QCOMPARE(window.focusWidget(), composer);
        composer->clearFocus();
        QCOMPARE(window.focusWidget(), nullptr);
        typeAsTheUser(window, "!");
        QCOMPARE(composer->toPlainText(), "heY!");

        // Shortcuts, the drawer and a prompt keep their keys.
        bar.channelButton()->setFocus();
        QTest::keyClick(bar.channelButton(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(window.focusWidget(), bar.channelButton());
        QTest::mouseClick(screen.menuButton(), Qt::LeftButton);
        QVERIFY(screen.drawer()->isOpen());
        typeAsTheUser(window, "q");
        QTest::keyClick(screen.drawer(), Qt::Key_Escape);
        screen.context()->pushPrompt("Username", [](PromptPage&) {});
        InputPrompt* prompt = topPrompt(window);
        prompt->setFocusProxy(nullptr);
        prompt->setFocus();  // the page, not its field
        typeAsTheUser(window, "w");
        QCOMPARE(composer->toPlainText(), "heY!");
    }

    // Escape, where the window system sends it (the focused widget), closes
    // the drawer after the clicks a user makes in it (the menu control, a
    // size button, a chooser) and wherever the focus went meanwhile.
    void escapeClosesTheDrawerAfterClicksInIt() {
        StoredRecordWindow started;
        auto& [core, window] = started;
        settle(window);
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        MainChat& screen = *window.mainChat();
        SideDrawer& drawer = *screen.drawer();
        const auto escape = [&] {
            QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
            QTest::keyClick(target, Qt::Key_Escape);
        };
        QTest::mouseClick(screen.menuButton(), Qt::LeftButton);
        QVERIFY(drawer.isOpen());
        QCoreApplication::processEvents();  // what the click queued
        escape();
        QVERIFY2(!drawer.isOpen(), "Escape right after opening");

        for (QWidget* control : {static_cast<QWidget*>(screen.drawerContent()->increaseButton()),
                                 static_cast<QWidget*>(screen.drawerContent()->fontCombo())}) {
            QTest::mouseClick(screen.menuButton(), Qt::LeftButton);
            QTRY_COMPARE(drawer.panel()->x(), 0);
            QTest::mouseClick(control, Qt::LeftButton);
            QWidget* popup = QApplication::activePopupWidget();
            if (popup != nullptr) {
                popup->close();  // a chooser's list, closed as by a click elsewhere
            }
            QCoreApplication::processEvents();
            escape();
            QVERIFY2(!drawer.isOpen(), qPrintable(control->objectName()));
        }

        // The focus back in the window beneath (a prompt it opened closed,
        // the window activated again): Escape still closes it.
        QTest::mouseClick(screen.menuButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        screen.composer()->field()->setFocus(Qt::ActiveWindowFocusReason);
        escape();
        QVERIFY2(!drawer.isOpen(), "Escape with the focus beneath the drawer");
        QCOMPARE(screen.composer()->field()->toPlainText(), "");
    }

    void everyDrawerClosingSaves() {
        StoredRecordWindow started;
        auto& [core, window] = started;
        settle(window);
        SideDrawer& drawer = *window.mainChat()->drawer();
        TextStyleHandler::_instance().increaseFontSize();

        QTest::mouseClick(window.mainChat()->menuButton(), Qt::LeftButton);
        QVERIFY(drawer.isOpen());
        QVERIFY(drawer.panel()->isVisible());
        QTRY_COMPARE(drawer.panel()->x(), 0);      // slid all the way in
        QCOMPARE(core.storage->writes.size(), 0);  // opening saves nothing
        // A tap beside the drawer closes it.
        QTest::mouseClick(&drawer, Qt::LeftButton, {}, QPoint(drawer.width() - 5, 100));
        QVERIFY(!drawer.isOpen());
        QTRY_COMPARE(core.storage->writes.size(), 1);
        QTRY_VERIFY(!drawer.isVisible());  // gone once slid out
        // One record with all five members.
        const QString saved = core.storage->writes[0].second;
        QVERIFY(saved.contains("\"fontSize\": 23.0"));
        for (const char* member : {"currentServer", "username", "font", "fontSize", "serverList"}) {
            QVERIFY2(saved.contains(QStringLiteral("\"%1\": ").arg(QLatin1String(member))), member);
        }

        // Untouched, it still saves once per closing.
        drawer.openDrawer();
        QTest::keyClick(&drawer, Qt::Key_Escape);
        QTRY_COMPARE(core.storage->writes.size(), 2);
        QCOMPARE(core.storage->writes[1].second, core.storage->writes[0].second);
    }
};

// Creates a full QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestMainChat)
#include "test_main_chat.moc"
