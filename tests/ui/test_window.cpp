// The window itself: its first size fits the screen's available area, it
// cannot be made smaller than its layout needs, and the Quit key (Ctrl+Q)
// ends the application from anywhere in it.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "data/pending_sends.h"
#include "data/socket_handler.h"
#include "support/chat_core_fixture.h"
#include "ui/filled_button.h"
#include "ui/input_field.h"
#include "ui/input_prompt.h"
#include "ui/main_chat.h"
#include "ui/main_chat_context.h"
#include "ui/page_stack.h"
#include "ui/side_drawer.h"
#include "ui/varnel_bar.h"
#include "ui/varnel_hux.h"
#include "ui/window_size.h"

namespace {

// Checks window sizing and placement as plain calculations on rectangles, then drives a real
// VarnelHux window through showing, shrinking and quitting. Qt Test runs each function that has a
// _data partner once per row, and QFETCH finds a column by the exact name given to addColumn. The
// quitting tests put this record into the fixture's storage before they build the window, then
// wait until SocketHandler reports the name "me", which shows that the record was taken up. They
// end inside QApplication::exec(), whose return value tells a real quit (0) from a timeout (1).
const QString kRecord = QStringLiteral(
    "{\"currentServer\": \"http://127.0.0.1:9/\", \"username\": \"me\", \"font\": \"\", "
    "\"fontSize\": 22.0, \"serverList\": \"[http://127.0.0.1:9/]\"}");

// Where the Quit key is pressed.
enum class QuitFrom { Window, Composer, Prompt, Drawer };

}  // namespace

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so the enum has to be
// declared to it. The macro specialises a template and must stand at global scope, hence its place
// after the unnamed namespace.
Q_DECLARE_METATYPE(QuitFrom)

class TestWindow : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this slot once, before the first test, when QTEST_MAIN has already created the
    // application object.
    void initTestCase() { VarnelHux::setUpApplication(); }

    // Where windows may lie: what the platform reports, less room for the
    // panels of a desktop that cannot tell them (Wayland).
    void areaForWindowsKeepsRoomForUntoldPanels_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<bool>("panelsUntold");
        QTest::addColumn<QRect>("area");
        const QRect screen(0, 0, 1280, 800);
        QTest::newRow("X11, a 32-px panel told")
            << screen << QRect(0, 32, 1280, 768) << false << QRect(0, 32, 1280, 768);
        QTest::newRow("X11, no panel") << screen << screen << false << screen;
        // Here the available area equals the whole screen, so it says nothing about panels, and
        // the reserve comes off the height. The top edge stays at 0.
        QTest::newRow("Wayland, whole output reported")
            << screen << screen << true << QRect(0, 0, 1280, 800 - kUntoldPanelsHeight);
        // The reported area is already 40 px shorter than the screen, so it is taken as it is.
        // Subtracting the reserve as well would count the panels twice.
        QTest::newRow("Wayland, an area told all the same")
            << screen << QRect(0, 0, 1280, 760) << true << QRect(0, 0, 1280, 760);
        // The reserve is capped at a quarter of the height: 120 * 3 / 4 = 90.
        QTest::newRow("Wayland, a tiny output keeps three quarters")
            << QRect(0, 0, 320, 120) << QRect(0, 0, 320, 120) << true << QRect(0, 0, 320, 90);
        // A null rectangle must come back null, even with the flag set, and not with a height
        // reduced further.
        QTest::newRow("no screen") << QRect() << QRect() << true << QRect();
    }
    void areaForWindowsKeepsRoomForUntoldPanels() {
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(bool, panelsUntold);
        QFETCH(QRect, area);
        QCOMPARE(areaForWindows(screen, available, panelsUntold), area);
    }

    // Screen's available area -> first size and smallest size.
    void sizesForTheScreen_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("800x600") << QSize(800, 600) << QSize(800, 600) << kMinimumWindowSize;
        QTest::newRow("1024x768, 40-px panel")
            << QSize(1024, 728) << QSize(1024, 728) << kMinimumWindowSize;
        QTest::newRow("1280x800, 32-px panel")
            << QSize(1280, 768) << QSize(1280, 768) << kMinimumWindowSize;
        QTest::newRow("2560x1440") << QSize(2560, 1440) << QSize(1280, 800) << kMinimumWindowSize;
        // Width and height are limited separately: the width follows the screen at 900, while the
        // height stops at the preferred 800.
        QTest::newRow("narrow and tall")
            << QSize(900, 1600) << QSize(900, 800) << kMinimumWindowSize;
        // The minimum gives way to the screen. Otherwise the window could never be made small
        // enough to fit.
        QTest::newRow("smaller than the minimum")
            << QSize(400, 300) << QSize(400, 300) << QSize(400, 300);
        // A default QSize is invalid (-1 by -1), so it must lead to the normal sizes and not be
        // used as a limit.
        QTest::newRow("no screen") << QSize() << QSize(1280, 800) << kMinimumWindowSize;
    }
    void sizesForTheScreen() {
        QFETCH(QSize, available);
        QFETCH(QSize, first);
        QFETCH(QSize, minimum);
        QCOMPARE(firstWindowSize(available), first);
        QCOMPARE(minimumWindowSize(available), minimum);
    }

    // Screen's available area and the desktop's frame -> the window's client
    // area: the framed window centred in the available area.
    void placeOnTheScreen_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("client");
        // Centring leaves half of the spare room on each side: (2560 - 1280) / 2 = 640 and (1440 -
        // 800) / 2 = 320.
        QTest::newRow("large screen, no frame")
            << QRect(0, 0, 2560, 1440) << QMargins() << QRect(640, 320, 1280, 800);
        // The frame takes its share of the available area first: 1280 - 1 - 1 = 1278 wide and 768
        // - 30 - 1 = 737 high. The client area then starts at x = 0 + 1 and y = 32 + 30 = 62.
        QTest::newRow("1280x800, 32-px top panel, title bar")
            << QRect(0, 32, 1280, 768) << QMargins(1, 30, 1, 1) << QRect(1, 62, 1278, 737);
        // With its frame the window is 1284 x 804. Centred, the frame starts at x = 1920 + (1920 -
        // 1284) / 2 = 2238 and y = (1080 - 804) / 2 = 138; adding the 2-px margins gives 2240 and
        // 140. The screen's own offset must be kept, or the window would open on the first screen.
        QTest::newRow("second screen, frame")
            << QRect(1920, 0, 1920, 1080) << QMargins(2, 2, 2, 2) << QRect(2240, 140, 1280, 800);
    }
    void placeOnTheScreen() {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, client);
        QCOMPARE(firstWindowGeometry(available, frame), client);
        QVERIFY(available.contains(client.marginsAdded(frame)));
    }

    // A kept place -> where the window reopens: only where it still fits.
    void restoreKeptPlace_data() {
        QTest::addColumn<QRect>("kept");
        QTest::addColumn<QRect>("keptFrame");
        QTest::addColumn<bool>("restored");
        QTest::newRow("fits") << QRect(101, 120, 800, 500) << QRect(100, 100, 802, 521) << true;
        // A frame that exactly covers the screen still counts as inside it.
        QTest::newRow("screen filled, frame inside")
            << QRect(1, 20, 1278, 775) << QRect(0, 0, 1280, 800) << true;
        QTest::newRow("title bar above the top")
            << QRect(1, 5, 800, 500) << QRect(0, -15, 802, 521) << false;
        QTest::newRow("on a screen that went away")
            << QRect(2001, 120, 800, 500) << QRect(2000, 100, 802, 521) << false;
        QTest::newRow("smaller than the minimum")
            << QRect(101, 120, 400, 300) << QRect(100, 100, 402, 321) << false;
        // Without a frame there is no way to tell whether the title bar would be reachable, so the
        // place is refused even though the client area alone would fit.
        QTest::newRow("no frame kept") << QRect(101, 120, 800, 500) << QRect() << false;
    }
    void restoreKeptPlace() {
        QFETCH(QRect, kept);
        QFETCH(QRect, keptFrame);
        QFETCH(bool, restored);
        const std::optional<QRect> place =
            restoredWindowGeometry(kept, keptFrame, {QRect(0, 0, 1280, 800)});
        QCOMPARE(place.has_value(), restored);
        // A refused place is an empty optional, which must not be dereferenced.
        if (restored) {
            QCOMPARE(*place, kept);
        }
    }

    // A second window never stacks exactly on the first, and stays inside.
    void secondWindowOpensOffset_data() {
        QTest::addColumn<QRect>("first");
        QTest::addColumn<QRect>("second");
        const QMargins frame(1, 20, 1, 5);
        // The offset is 40 px on both axes: 101 + 40 = 141 and 120 + 40 = 160. The size is kept
        // because the framed window still ends inside 1280 x 800.
        QTest::newRow("room to move") << QRect(101, 120, 800, 500) << QRect(141, 160, 800, 500);
        // The window moves by the same 40 px and then gives up size on the right and at the
        // bottom. The client area may reach x = 1280 - 1 = 1279 and y = 800 - 5 = 795, which
        // leaves 1279 - 41 = 1238 and 795 - 60 = 735.
        QTest::newRow("screen filled: smaller")
            << QRect(1, 20, 1278, 775) << QRect(41, 60, 1238, 735);
    }
    void secondWindowOpensOffset() {
        QFETCH(QRect, first);
        QFETCH(QRect, second);
        const QRect available(0, 0, 1280, 800);
        const QMargins frame(1, 20, 1, 5);
        const QRect placed = secondWindowGeometry(first, available, frame);
        QCOMPARE(placed, second);
        QVERIFY(available.contains(placed.marginsAdded(frame)));
        // Fitting a window that already fits must change nothing, or it would shift again when
        // fitted a second time.
        QCOMPARE(fittedWindowGeometry(placed, available, frame), placed);
    }

    void shownWindowFitsTheScreen() {
        // Declared before the window so that it is destroyed after it; the other window tests keep
        // the same order.
        ChatCoreFixture core;
        VarnelHux window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        // Formats a rectangle for the failure message, such as 800x600+10-5. A negative number
        // brings its own minus sign, so only the others get a plus.
        const auto text = [](const QRect& r) {
            return QStringLiteral("%1x%2%3%4%5%6")
                .arg(r.width())
                .arg(r.height())
                .arg(r.x() < 0 ? "" : "+")
                .arg(r.x())
                .arg(r.y() < 0 ? "" : "+")
                .arg(r.y());
        };
        // The offscreen platform draws a frame too: it counts.
        QTRY_VERIFY2(available.contains(window.frameGeometry()),
                     qPrintable(text(window.frameGeometry()) + " in " + text(available)));
        QVERIFY(window.size().width() <= kPreferredWindowSize.width());
        QVERIFY(window.size().height() <= kPreferredWindowSize.height());
        // One pixel of slack, since halving an odd amount of spare room in whole pixels cannot
        // centre exactly.
        QVERIFY(qAbs(window.frameGeometry().center().x() - available.center().x()) <= 1);
        QVERIFY(qAbs(window.frameGeometry().center().y() - available.center().y()) <= 1);

        // Shrinking stops at the minimum.
        window.resize(200, 150);
        // Expected from the actual screen and not as a constant, because the minimum shrinks on a
        // screen smaller than it.
        QCOMPARE(window.size(), minimumWindowSize(available.size()));
    }

    void quitKeyQuitsFromAnywhere_data() {
        QTest::addColumn<QuitFrom>("from");
        QTest::newRow("window") << QuitFrom::Window;
        QTest::newRow("composer") << QuitFrom::Composer;
        QTest::newRow("prompt") << QuitFrom::Prompt;
        QTest::newRow("drawer") << QuitFrom::Drawer;
    }
    void quitKeyQuitsFromAnywhere() {
        QFETCH(QuitFrom, from);
        ChatCoreFixture core;
        core.storage->setEntry(QStringLiteral("settings"), kRecord);
        VarnelHux window;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(SocketHandler::_instance().username, "me");
        // Fails at once if the action has no key at all, before the loop below would have to run
        // into its timeout.
        QVERIFY(!window.quitAction()->shortcuts().isEmpty());

        MainChat& screen = *window.mainChat();
        QWidget* target = &window;
        if (from == QuitFrom::Composer) {
            target = screen.messageArea()->findChild<InputField*>()->field();
        } else if (from == QuitFrom::Prompt) {
            // The callback does nothing, as this row only needs an open prompt to type into.
            screen.context()->pushPrompt("Username", [](PromptPage&) {});
            auto* prompt = qobject_cast<InputPrompt*>(window.pages()->top());
            QVERIFY(prompt != nullptr);
            // A hidden widget cannot take the keyboard focus, so the prompt has to be on screen
            // before its field becomes the target.
            QTRY_VERIFY(prompt->isVisible());
            target = prompt->controller();
        } else if (from == QuitFrom::Drawer) {
            screen.bar()->menuButton()->click();
            QVERIFY(screen.drawer()->isOpen());
            target = screen.drawer();
        }
        target->setFocus();
        // Proves that the key is pressed from the intended place; otherwise a row could pass with
        // the focus somewhere else.
        QTRY_VERIFY(target->hasFocus());

        // The key is pressed once the application's loop runs, and the
        // loop must end with it. The watchdog only turns a hang into a
        // failure.
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        // Context object for both timers: when it goes out of scope, a timer still pending is
        // dropped. Without it the 10-second watchdog of one row could end the loop of a later one.
        QObject scope;
        QTimer::singleShot(0, &scope,
                           [target] { QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier); });
        QTimer::singleShot(10000, &scope, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(quitting.count(), 1);
    }

    // Sends the server has not confirmed are lost with the program: quitting
    // (the key or closing the window) asks first, without blocking.
    void quitWithUnconfirmedSendsAsksFirst() {
        ChatCoreFixture core;
        core.storage->setEntry(QStringLiteral("settings"), kRecord);
        VarnelHux window;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(SocketHandler::_instance().username, "me");
        // Leaves an entry in PendingSends, the condition for being asked; the next line makes sure
        // of it.
        SocketHandler::_instance().sendMessage("not there yet");
        QVERIFY(!PendingSends::_instance().isEmpty());
        // Looks the button up afresh on each call, because the question goes away once answered
        // and a later one has its own buttons. Gives null when no question is open or no button
        // has exactly this text.
        const auto button = [&window](const QString& text) -> QAbstractButton* {
            if (window.quitQuestion() == nullptr) {
                return nullptr;
            }
            for (QAbstractButton* candidate : window.quitQuestion()->buttons()) {
                if (candidate->text() == text) {
                    return candidate;
                }
            }
            return nullptr;
        };

        // The question must already be there when trigger() returns. A question that ran its own
        // event loop would hold the test here, with nobody to answer it.
        window.quitAction()->trigger();
        QVERIFY(button("Stay") != nullptr);
        button("Stay")->click();
        QTRY_VERIFY(window.quitQuestion() == nullptr);
        QVERIFY(window.isVisible());

        // close() delivers its event before returning, so the next lines can check directly that
        // the window refused to close and asked again.
        window.close();
        QVERIFY(window.isVisible());
        QVERIFY(button("Quit") != nullptr);
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QObject scope;
        // Clicked from within the running loop, since a quit requested before exec() starts would
        // not end it. Capturing by reference is fine here: the lambda named button outlives both
        // the loop and the timers' context object.
        QTimer::singleShot(0, &scope, [&button] { button("Quit")->click(); });
        QTimer::singleShot(10000, &scope, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(quitting.count(), 1);
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
