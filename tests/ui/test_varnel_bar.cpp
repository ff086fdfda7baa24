// The top bar as a pointer and a keyboard meet it: which control a click at
// a given place reaches (the grey strip at the left swallows clicks over the
// channel button; on a narrow desktop bar nothing toggles the channel panel),
// the menu control, the hover colour, focus and keys.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "data/seams.h"
#include "support/chat_core_fixture.h"
#include "ui/dark_scheme.h"
#include "ui/filled_button.h"
#include "ui/icons.h"
#include "ui/surface_colors.h"
#include "ui/varnel_bar.h"
#include "ui/varnel_hux.h"

namespace {

// What a row expects to lie on top at the clicked point. Strip and Nothing both leave the two
// toggle counts at zero; they differ in the widget found there.
enum class Reached { Strip, ChannelButton, Nothing, UserButton };

// A bar shown as a window of its own, counting what its controls call.
struct ShownBar {
    // The members, bar included, are already constructed when this body runs, so the system set
    // here counts only for what the bar works out from the resize on.
    ShownBar(int width, OperatingSystem system) {
        seams().operatingSystem = system;
        bar.resize(width, VarnelBar::kHeight);
        bar.show();
    }
    // Call this before clicking. It processes events until the window is exposed and returns false
    // if that does not happen in time.
    bool ready() { return QTest::qWaitForWindowExposed(&bar); }

    // Clicks the bar's window where a user would: the click goes to whatever
    // lies on top there.
    void clickAt(QPoint point) {
        // Going through the window handle keeps the hit testing in play. Handing the click to a
        // widget directly would skip the overlap of strip and button. The handle exists because
        // the constructor has already called show().
        QTest::mouseClick(bar.windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    }

    // The order of the members matters: the fixture is built before the bar and destroyed after
    // it, the counters exist before the callbacks that raise them, and the spy comes last because
    // it needs a constructed bar.
    ChatCoreFixture core;
    int channelToggles = 0;
    int userToggles = 0;
    VarnelBar bar{{[this] { ++channelToggles; }, [this] { ++userToggles; }}, nullptr};
    QSignalSpy menuRequests{&bar, &VarnelBar::menuRequested};
};

// Renders the widget by itself, so a sibling lying over it does not show. That is how the channel
// button's corner can be read although the grey strip covers it in the bar. The point is in the
// widget's own coordinates.
QRgb colourAt(QWidget* widget, QPoint point) {
    return widget->grab().toImage().pixel(point);
}

}  // namespace

// Each test builds its own ShownBar, so counts start at zero and no click carries over from one
// test to the next.
class TestVarnelBar : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { VarnelHux::setUpApplication(); }

    // Bar width and system -> what a click at x reaches. The channel button
    // spans 20 % of the bar (50 % on Android) beneath a 60 wide grey strip,
    // the user button the last 20 %.
    void clickReaches_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<OperatingSystem>("system");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // The columns are filled by position: the stream in the row helper below has to keep this
        // order and these types.
        QTest::addColumn<Reached>("reached");
        const auto desktop = OperatingSystem::Linux;
        const auto android = OperatingSystem::Android;
        const auto row = [](const char* name, int width, OperatingSystem system, int x, int y,
                            Reached reached) {
            QTest::newRow(name) << width << system << x << y << reached;
        };
        // 20 % of 300 is 60, exactly the strip's width, so the strip hides the channel button
        // completely. The user button starts at 300 - 60 = 240.
        row("300 linux: strip over the whole button", 300, desktop, 59, 28, Reached::Strip);
        row("300 linux: strip at the top edge", 300, desktop, 1, 0, Reached::Strip);
        row("300 linux: just right of the strip", 300, desktop, 60, 28, Reached::Nothing);
        row("300 linux: middle", 300, desktop, 150, 28, Reached::Nothing);
        row("300 linux: before the user button", 300, desktop, 239, 28, Reached::Nothing);
        row("300 linux: user button's left edge", 300, desktop, 240, 28, Reached::UserButton);
        row("300 linux: user button's corner", 300, desktop, 299, 55, Reached::UserButton);
        // 20 % of 500 is 100: the channel button shows from 60 to 99, and the user button starts
        // at 400.
        row("500 linux: strip", 500, desktop, 59, 28, Reached::Strip);
        row("500 linux: channel button past the strip", 500, desktop, 60, 28,
            Reached::ChannelButton);
        row("500 linux: channel button's bottom right", 500, desktop, 99, 55,
            Reached::ChannelButton);
        row("500 linux: past the channel button", 500, desktop, 100, 28, Reached::Nothing);
        row("500 linux: before the user button", 500, desktop, 399, 28, Reached::Nothing);
        row("500 linux: user button", 500, desktop, 400, 0, Reached::UserButton);
        // 20 % of 1200 is 240: the channel button is reachable from 60 to 239, the user button
        // from 960.
        row("1200 linux: channel button", 1200, desktop, 61, 1, Reached::ChannelButton);
        row("1200 linux: channel button's right edge", 1200, desktop, 239, 28,
            Reached::ChannelButton);
        row("1200 linux: past the channel button", 1200, desktop, 240, 28, Reached::Nothing);
        row("1200 linux: user button", 1200, desktop, 960, 28, Reached::UserButton);
        // Android's 50 % gives 150, so 60 to 149 reaches the channel button even at this width.
        // The user button keeps its 20 % and still starts at 240.
        row("300 android: strip", 300, android, 59, 28, Reached::Strip);
        row("300 android: channel button past the strip", 300, android, 60, 28,
            Reached::ChannelButton);
        row("300 android: channel button's right edge", 300, android, 149, 28,
            Reached::ChannelButton);
        row("300 android: past the channel button", 300, android, 150, 28, Reached::Nothing);
        row("300 android: user button", 300, android, 240, 28, Reached::UserButton);
        row("500 android: channel button's right edge", 500, android, 249, 28,
            Reached::ChannelButton);
        row("500 android: past the channel button", 500, android, 250, 28, Reached::Nothing);
        row("500 android: user button", 500, android, 400, 28, Reached::UserButton);
        row("1200 android: channel button's right edge", 1200, android, 599, 55,
            Reached::ChannelButton);
        row("1200 android: past the channel button", 1200, android, 600, 28, Reached::Nothing);
        row("1200 android: before the user button", 1200, android, 959, 28, Reached::Nothing);
        row("1200 android: user button", 1200, android, 960, 28, Reached::UserButton);
    }
    void clickReaches() {
        QFETCH(int, width);
        QFETCH(OperatingSystem, system);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(Reached, reached);
        ShownBar shown(width, system);
        QVERIFY(shown.ready());
        // The rows' x values hold only for the exact width asked for, so a window given another
        // size fails here and not at a puzzling click.
        QCOMPARE(shown.bar.size(), QSize(width, VarnelBar::kHeight));
        const QPoint point(x, y);

        QWidget* expected = nullptr;
        switch (reached) {
            case Reached::Strip:
                expected = shown.bar.greyStrip();
                break;
            case Reached::ChannelButton:
                expected = shown.bar.channelButton();
                break;
            case Reached::UserButton:
                expected = shown.bar.userButton();
                break;
            case Reached::Nothing:
                break;
        }
        // This comparison tells Strip from Nothing, which the counts below cannot do. childAt()
        // returns the topmost visible child, or null where only the bar itself lies, hence the
        // null start value.
        QCOMPARE(shown.bar.childAt(point), expected);

        shown.clickAt(point);
        QCOMPARE(shown.channelToggles, reached == Reached::ChannelButton ? 1 : 0);
        QCOMPARE(shown.userToggles, reached == Reached::UserButton ? 1 : 0);
        QCOMPARE(shown.menuRequests.count(), 0);
    }

    // Wherever a 300 wide desktop bar is clicked, the channel panel stays.
    void narrowDesktopBarNeverTogglesChannels() {
        ShownBar shown(300, OperatingSystem::Linux);
        QVERIFY(shown.ready());
        for (int x = 0; x < 300; ++x) {
            for (const int y : {0, 28, 55}) {
                shown.clickAt(QPoint(x, y));
            }
        }
        QCOMPARE(shown.channelToggles, 0);
        // Shows that the clicks arrive at all; without it, a bar receiving no clicks would pass
        // the check above.
        QVERIFY(shown.userToggles > 0);
    }

    // The bar follows its width: a narrow bar made wide opens the way to the
    // channel button.
    void resizingMovesTheButtons() {
        ShownBar shown(300, OperatingSystem::Linux);
        QVERIFY(shown.ready());
        shown.bar.resize(1000, VarnelBar::kHeight);
        // A window's resize may take effect only after events are processed, hence the waiting
        // comparison. At 1000 the channel button spans 0 to 199 and the user button 800 to 999, so
        // 150 and 850 hit them; at 300, x = 150 was empty.
        QTRY_COMPARE(shown.bar.width(), 1000);
        shown.clickAt(QPoint(150, 28));
        shown.clickAt(QPoint(850, 28));
        QCOMPARE(shown.channelToggles, 1);
        QCOMPARE(shown.userToggles, 1);
    }

    void menuControlAsksForTheDrawer() {
        ShownBar shown(500, OperatingSystem::Linux);
        QVERIFY(shown.ready());
        FilledButton* menu = shown.bar.menuButton();
        QCOMPARE(menu->objectName(), "menuButton");
        QCOMPARE(menu->accessibleName(), "Open navigation menu");
        // In front of the strip, at the bar's left.
        QCOMPARE(shown.bar.childAt(menu->geometry().center()), menu);
        // right() is the last column inside the control, so being below the strip's width means
        // that the control ends within the strip.
        QVERIFY(menu->geometry().right() < VarnelBar::kStripWidth);
        shown.clickAt(menu->geometry().center());
        QCOMPARE(shown.menuRequests.count(), 1);
        QCOMPARE(shown.channelToggles, 0);
    }

    void panelButtonsTakeTheCardColourWhileHovered() {
        ShownBar shown(1200, OperatingSystem::Linux);
        QVERIFY(shown.ready());
        const QRgb card = cardColor(shown.bar.palette()).rgb();
        // With equal colours the hover checks below could not tell the two states apart.
        QVERIFY(card != kAccentRgb);
        for (FilledButton* button : {shown.bar.channelButton(), shown.bar.userButton()}) {
            // A corner: away from the icon in the middle and the focus ring.
            const QPoint corner(0, 0);
            // Half the width is 120 for the 240 wide channel button, which clears the 60 wide
            // strip; nearer the left edge the strip would take the pointer.
            const QPoint inBar = button->mapTo(&shown.bar, QPoint(button->width() / 2, 28));
            QCOMPARE(colourAt(button, corner), kAccentRgb);
            QTest::mouseMove(shown.bar.windowHandle(), inBar);
            QTRY_VERIFY(button->isHovered());
            QCOMPARE(colourAt(button, corner), card);
            // The bar's middle, x = 600, lies between the buttons (240 to 959 is free), so the
            // pointer leaves whichever one it was on.
            QTest::mouseMove(shown.bar.windowHandle(), QPoint(shown.bar.width() / 2, 28));
            QTRY_VERIFY(!button->isHovered());
            QCOMPARE(colourAt(button, corner), kAccentRgb);
        }
    }

    // The channel button shows a channel's "#", as the channel rows do, not
    // a second set of lines beside the menu's.
    void channelButtonDoesNotLookLikeTheMenu() {
        ShownBar shown(1200, OperatingSystem::Linux);
        // Both icons are rendered at the same size, so that the images can be compared pixel by
        // pixel.
        const auto drawn = [](const QIcon& icon) { return icon.pixmap(24, 24).toImage(); };
        const QImage channels = drawn(shown.bar.channelButton()->icon());
        QVERIFY2(channels == drawn(varnelIcon(VarnelIcon::Tag)), "not the channels' # icon");
        QVERIFY(channels != drawn(shown.bar.menuButton()->icon()));
    }

    void keyboardReachesAndPressesTheButtons() {
        ShownBar shown(1200, OperatingSystem::Linux);
        // Keyboard focus needs an active window; until then focusWidget() may be null and the key
        // clicks would have no target.
        QApplication::setActiveWindow(&shown.bar);
        QVERIFY(QTest::qWaitForWindowActive(&shown.bar));
        QCOMPARE(shown.bar.channelButton()->accessibleName(), "Channels");
        QCOMPARE(shown.bar.userButton()->accessibleName(), "Connected users");

        // Starting from the menu control fixes the Tab order under test: menu, channels, users.
        shown.bar.menuButton()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), shown.bar.channelButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // One toggle for Return and one for Space.
        QCOMPARE(shown.channelToggles, 2);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), shown.bar.userButton());
        // The keypad's Enter is a different key code from Return, so it is tried separately. The
        // unchanged channel count below shows that it reached only the focused button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(shown.userToggles, 1);
        QCOMPARE(shown.channelToggles, 2);
    }
};

QTEST_MAIN(TestVarnelBar)
#include "test_varnel_bar.moc"
