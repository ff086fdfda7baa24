// The settings drawer's content: what it shows on a first start, that each
// control does exactly its one operation and the rows follow at once, that
// the server row keeps a fresh choice until the drawer is composed again,
// and that the keyboard reaches every control.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "data/identity_keeper.h"
#include "data/notification_choice.h"
#include "data/server_handler.h"
#include "data/settings_handler.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "support/chat_core_fixture.h"
#include "support/fake_screen_context.h"
#include "ui/dark_scheme.h"
#include "ui/filled_button.h"
#include "ui/side_drawer.h"
#include "ui/surface_colors.h"
#include "ui/varnel_drawer.h"
#include "ui/varnel_hux.h"

namespace {

const QString kFirstServer = QStringLiteral("http://127.0.0.1:1/");
const QString kSecondServer = QStringLiteral("http://127.0.0.1:2/");

// Fresh stores, a screen that records prompts, and the drawer shown in a
// window the drawer's width.
struct ShownDrawer {
    ShownDrawer() {
        drawer.resize(304, 640);
        drawer.show();
    }
    bool ready() { return QTest::qWaitForWindowExposed(&drawer); }

    ChatCoreFixture core;
    FakeScreenContext context;
    VarnelDrawer drawer{context, nullptr};
};

// Two servers known, the connection at the newer one (listed first).
void knowTwoServers() {
    ServerHandler& servers = ServerHandler::_instance();
    servers.serverList = {kFirstServer, kSecondServer};
    servers.setServerItems();
    SocketHandler::_instance().setUri(kSecondServer);
}

// The drawer in its side drawer over a parent of the given width, open,
// made after stores sets up the fresh stores.
struct OpenDrawer {
    explicit OpenDrawer(int parentWidth, const std::function<void()>& stores = {}) {
        if (stores) {
            stores();
        }
        drawer = new VarnelDrawer(context, nullptr);
        parent.resize(parentWidth, 700);
        side.setContent(drawer);
        parent.show();
        side.openDrawer();
    }
    bool ready() {
        return QTest::qWaitForWindowExposed(&parent) &&
               QTest::qWaitFor([this] { return side.panel()->x() == 0; });
    }
    // Where every control lies, in the panel.
    QList<QRect> controls() const {
        QList<QRect> places;
        const QList<QWidget*> all{drawer->decreaseButton(), drawer->increaseButton(),
                                  drawer->fontCombo(),      drawer->changeUserNameButton(),
                                  drawer->serverCombo(),    drawer->changeServerButton()};
        for (QWidget* control : all) {
            places.append(QRect(control->mapTo(side.panel(), QPoint(0, 0)), control->size()));
        }
        return places;
    }

    ChatCoreFixture core;
    FakeScreenContext context;
    QWidget parent;
    SideDrawer side{&parent};
    VarnelDrawer* drawer = nullptr;
};

const QString kLongServer = QStringLiteral("http://127.0.0.1:3000/");

// Every text of the drawer but the title.
QList<QWidget*> bodyTexts(const VarnelDrawer& drawer) {
    return {drawer.fontSizeLabel(),
            drawer.fontLabel(),
            drawer.fontCombo(),
            drawer.userNameLabel(),
            drawer.changeUserNameButton(),
            drawer.serversLabel(),
            drawer.serverCombo(),
            drawer.changeServerButton()};
}

}  // namespace

class TestVarnelDrawer : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { VarnelHux::setUpApplication(); }

    void firstStart() {
        ShownDrawer shown;
        VarnelDrawer& drawer = shown.drawer;
        QCOMPARE(drawer.title()->text(), "Settings");
        QCOMPARE(drawer.fontSizeLabel()->text(), "Font Size: 22   ");
        QCOMPARE(drawer.fontLabel()->text(), "Font:");
        QCOMPARE(drawer.fontCombo()->currentText(), "Roboto");
        QCOMPARE(drawer.fontCombo()->count(), 5);
        QCOMPARE(drawer.userNameLabel()->text(), "Username:   ");
        QCOMPARE(drawer.serversLabel()->text(), "Servers:");
        QCOMPARE(drawer.serverCombo()->count(), 0);
        QVERIFY(!drawer.serverCombo()->isEnabled());
        QCOMPARE(drawer.changeUserNameButton()->text(), "Change");
        QCOMPARE(drawer.changeServerButton()->text(), "Change Server Address");

        // The title is 1.75 times the default size; every other text stays
        // at 22 whatever the chat's size.
        QCOMPARE(drawer.title()->font().pixelSize(), qRound(22 * 1.75));
        TextStyleHandler::_instance().increaseFontSize();
        drawer.compose();
        for (QWidget* text : bodyTexts(drawer)) {
            QVERIFY2(text->font().pixelSize() == 22, qPrintable(text->objectName()));
        }
        QCOMPARE(drawer.title()->font().pixelSize(), qRound(22 * 1.75));
    }

    // While the stored record cannot be read nothing is saved, and the
    // drawer, where settings change, says so (and stops saying it once a
    // save goes through).
    void saysWhySettingsAreNotSaved() {
        ShownDrawer shown;
        QVERIFY(shown.ready());
        VarnelDrawer& drawer = shown.drawer;
        QVERIFY(!drawer.savingLabel()->isVisible());
        const int width = drawer.sizeHint().width();

        shown.core.storage->setEntry("settings", "{}");
        shown.core.storage->lockedReads = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Settings not restored: "));
        QTest::ignoreMessage(QtWarningMsg, "Settings are not being saved: the keyring is locked");
        SettingsHandler()._initSettings(shown.context);
        QTRY_VERIFY(drawer.savingLabel()->isVisible());
        QCOMPARE(drawer.savingLabel()->text(),
                 "Settings are not being saved: the keyring is locked");
        QCOMPARE(drawer.savingLabel()->font().pixelSize(), 22);
        QVERIFY(drawer.sizeHint().width() <= width);  // wraps rather than widening the drawer

        shown.core.storage->lockedReads = false;
        SettingsHandler().saveSettings();
        QTRY_VERIFY(!drawer.savingLabel()->isVisible());
    }

    // Under the name row: this server's refusal of a name, while it stands,
    // and whether the name can be protected at all; both follow at once.
    void nameLinesFollowRefusalsAndTheKey() {
        ShownDrawer shown;
        QVERIFY(shown.ready());
        VarnelDrawer& drawer = shown.drawer;
        QVERIFY(!drawer.nameRefusedLabel()->isVisible());
        QVERIFY(!drawer.identityLabel()->isVisible());

        shown.core.identityStorage->available = false;
        QTest::ignoreMessage(QtWarningMsg, "No identity key: there is no secure storage");
        IdentityKeeper::_instance().load();
        QTRY_VERIFY(drawer.identityLabel()->isVisible());
        QCOMPARE(drawer.identityLabel()->text(),
                 "Your name cannot be protected: there is no secure storage.");

        SocketHandler& socket = SocketHandler::_instance();
        socket.username = "ann";
        shown.core.connectToFakeServer();
        shown.core.serverEvent(R"("usernameSend","ann")");
        // The drawer is as wide as its widest entry (the server just met
        // included): the refusal must not widen it further.
        drawer.compose();
        const int width = drawer.sizeHint().width();
        socket.setUsername("a long name here");
        shown.core.serverEvent(R"("usernameRefused",{"name":"a long name here","reason":"taken"})");
        QVERIFY(drawer.nameRefusedLabel()->isVisible());
        QCOMPARE(drawer.nameRefusedLabel()->text(),
                 QString::fromUtf8("The name \u2018a long name here\u2019 belongs to someone "
                                   "else on this server."));
        drawer.compose();  // as at the next opening: the name row keeps the confirmed name
        QCOMPARE(drawer.userNameLabel()->text(), "Username: ann  ");
        QVERIFY(drawer.nameRefusedLabel()->isVisible());
        QVERIFY(drawer.sizeHint().width() <= width);  // wraps rather than widening the drawer

        socket.setUsername("a long name here");
        shown.core.serverEvent(R"("usernameSend","a long name here")");
        QVERIFY(!drawer.nameRefusedLabel()->isVisible());
    }

    void identityLineShowsTheKeysFingerprint() {
        ShownDrawer shown;
        QVERIFY(shown.ready());
        IdentityKeeper::_instance().load();
        QTRY_VERIFY(shown.drawer.identityLabel()->isVisible());
        const QString fingerprint = IdentityKeeper::_instance().key()->fingerprint();
        QVERIFY2(QRegularExpression("^([0-9a-f]{2}:){7}[0-9a-f]{2}$").match(fingerprint).hasMatch(),
                 qPrintable(fingerprint));
        QCOMPARE(shown.drawer.identityLabel()->text(), "Identity key: " + fingerprint);
    }

    // The shown size is the whole part of the font size.
    void fontSizeLabel_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << 22.0 << "Font Size: 22   ";
        QTest::newRow("fraction") << 22.7 << "Font Size: 22   ";
        QTest::newRow("below one") << 0.5 << "Font Size: 0   ";
        QTest::newRow("below zero") << -0.5 << "Font Size: -1   ";
    }
    void fontSizeLabel() {
        QFETCH(double, size);
        QFETCH(QString, shown);
        ShownDrawer drawer;
        TextStyleHandler::_instance().fontSize = size;  // as the settings restore sets it
        drawer.drawer.compose();
        QCOMPARE(drawer.drawer.fontSizeLabel()->text(), shown);
    }

    // Each size button changes the size by one, and nothing else, and the
    // label follows at once.
    void sizeButtons_data() {
        QTest::addColumn<bool>("increase");
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("shown");
        QTest::newRow("decrease") << false << 21.0 << "Font Size: 21   ";
        QTest::newRow("increase") << true << 23.0 << "Font Size: 23   ";
    }
    void sizeButtons() {
        QFETCH(bool, increase);
        QFETCH(double, size);
        QFETCH(QString, shown);
        ShownDrawer drawer;
        QVERIFY(drawer.ready());
        FilledButton* button =
            increase ? drawer.drawer.increaseButton() : drawer.drawer.decreaseButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(TextStyleHandler::_instance().fontSize, size);
        QCOMPARE(drawer.drawer.fontSizeLabel()->text(), shown);
        QCOMPARE(TextStyleHandler::_instance().font, QString());
        QCOMPARE(SocketHandler::_instance().uri(), QString());
        QCOMPARE(drawer.context.openLabels(), QStringList());
        QCOMPARE(drawer.core.storage->writes.size(), 0);  // the drawer saves nothing
    }

    void choosingAFontRestylesTheDrawerAtOnce() {
        ShownDrawer drawer;
        QVERIFY(drawer.ready());
        QComboBox* fonts = drawer.drawer.fontCombo();
        QTest::keyClick(fonts, Qt::Key_End);  // the last entry: Impact
        QCOMPARE(TextStyleHandler::_instance().font, "Impact");
        QCOMPARE(fonts->currentText(), "Impact");
        QCOMPARE(drawer.drawer.fontSizeLabel()->font().family(), "Impact");
        QCOMPARE(drawer.drawer.userNameLabel()->font().family(), "Impact");
        QCOMPARE(drawer.drawer.title()->font().family(), "Impact");
        QCOMPARE(fonts->font().family(), "Impact");
        QCOMPARE(fonts->font().pixelSize(), 22);
        QCOMPARE(TextStyleHandler::_instance().fontSize, 22.0);
        QCOMPARE(drawer.core.storage->writes.size(), 0);

        QTest::keyClick(fonts, Qt::Key_Home);  // Roboto: the default family
        QCOMPARE(TextStyleHandler::_instance().font, QString());
        QCOMPARE(fonts->currentText(), "Roboto");
    }

    // The notification chooser sets the choice at once and shows the one in
    // force at each composition.
    void notificationChooser() {
        ShownDrawer drawer;
        QVERIFY(drawer.ready());
        QComboBox* notify = drawer.drawer.notifyCombo();
        QCOMPARE(notify->currentText(), "All messages");
        QTest::keyClick(notify, Qt::Key_Down);
        QCOMPARE(NotificationChoice::_instance().notify(), NotificationChoice::Notify::Mentions);
        QTest::keyClick(notify, Qt::Key_End);
        QCOMPARE(NotificationChoice::_instance().notify(), NotificationChoice::Notify::None);
        NotificationChoice::_instance().setNotify(NotificationChoice::Notify::Mentions);
        drawer.drawer.compose();
        QCOMPARE(notify->currentText(), "Only mentions");
        QCOMPARE(drawer.core.storage->writes.size(), 0);
    }

    // The chooser shows the entry whose family is in use, or none.
    void fontChooserFollowsTheStyle_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("index");
        QTest::newRow("default") << QString() << 0;
        QTest::newRow("empty") << QString("") << 0;
        QTest::newRow("listed") << QString("ComicSans") << 3;
        QTest::newRow("not listed") << QString("Papyrus") << -1;
        QTest::newRow("shown name, not a value") << QString("Roboto") << -1;
    }
    void fontChooserFollowsTheStyle() {
        QFETCH(QString, family);
        QFETCH(int, index);
        ShownDrawer drawer;
        TextStyleHandler::_instance().changeFont(family);
        QCOMPARE(drawer.drawer.fontCombo()->currentIndex(), index);
        QCOMPARE(drawer.drawer.fontLabel()->font().family(),
                 family.isEmpty() ? QApplication::font().family() : family);
    }

    void userNameFollowsTheStyleNotifications() {
        ShownDrawer drawer;
        SocketHandler::_instance().username = QStringLiteral("<b>ann</b>");
        TextStyleHandler::_instance().increaseFontSize();
        // Plain text, with two spaces after it.
        QCOMPARE(drawer.drawer.userNameLabel()->text(), "Username: <b>ann</b>  ");
        QCOMPARE(drawer.drawer.userNameLabel()->textFormat(), Qt::PlainText);
    }

    void serverChooserShowsTheCurrentServer() {
        ShownDrawer drawer;
        knowTwoServers();
        drawer.drawer.compose();
        QComboBox* servers = drawer.drawer.serverCombo();
        QVERIFY(servers->isEnabled());
        QCOMPARE(servers->count(), 2);
        QCOMPARE(servers->itemText(0), kSecondServer);  // newest first
        QCOMPARE(servers->itemText(1), kFirstServer);
        QCOMPARE(servers->currentText(), kSecondServer);

        SocketHandler::_instance().setUri(QStringLiteral("http://127.0.0.1:3/"));
        drawer.drawer.compose();
        QCOMPARE(servers->currentIndex(), -1);  // not among the entries
    }

    void choosingAServerKeepsItShownUntilComposed() {
        ShownDrawer drawer;
        QVERIFY(drawer.ready());
        knowTwoServers();
        drawer.drawer.compose();
        const int opens = drawer.core.transport().opens.size();
        QComboBox* servers = drawer.drawer.serverCombo();

        QTest::keyClick(servers, Qt::Key_Down);  // the older server
        QCOMPARE(SocketHandler::_instance().uri(), kFirstServer);
        QCOMPARE(drawer.core.transport().opens.size(), opens + 1);  // dialled
        QCOMPARE(servers->currentText(), kFirstServer);

        // The list changes beneath the drawer (the chosen server becomes the
        // newest): a style change leaves the server row as it was shown...
        ServerHandler::_instance().addServer();
        QCOMPARE(ServerHandler::_instance().serverItemList.first().value, kFirstServer);
        TextStyleHandler::_instance().increaseFontSize();
        QCOMPARE(servers->currentIndex(), 1);
        QCOMPARE(servers->currentText(), kFirstServer);
        QCOMPARE(servers->itemText(0), kSecondServer);

        // ...and the next composition reads it anew.
        drawer.drawer.compose();
        QCOMPARE(servers->itemText(0), kFirstServer);
        QCOMPARE(servers->currentIndex(), 0);
        QCOMPARE(drawer.core.storage->writes.size(), 0);
    }

    void promptButtonsPushPrompts() {
        ShownDrawer drawer;
        QVERIFY(drawer.ready());
        QTest::mouseClick(drawer.drawer.changeUserNameButton(), Qt::LeftButton);
        QCOMPARE(drawer.context.openLabels(), QStringList{"Username"});
        QTest::mouseClick(drawer.drawer.changeServerButton(), Qt::LeftButton);
        QCOMPARE(drawer.context.openLabels(), (QStringList{"Username", "Server Address"}));

        // The prompts are the client's own: an address typed there is dialled.
        drawer.context.pages.back()->submit(QStringLiteral("127.0.0.1:9"));
        QCOMPARE(SocketHandler::_instance().uri(), "http://127.0.0.1:9/");
        QCOMPARE(drawer.core.storage->writes.size(), 0);
    }

    void buttonsTurnAmberWhileHovered() {
        ShownDrawer drawer;
        QVERIFY(drawer.ready());
        const QList<FilledButton*> buttons{
            drawer.drawer.decreaseButton(), drawer.drawer.increaseButton(),
            drawer.drawer.changeUserNameButton(), drawer.drawer.changeServerButton()};
        for (FilledButton* button : buttons) {
            QVERIFY(button->width() >= VarnelDrawer::kMinimumButtonWidth);
            // The left edge: outside the focus ring.
            const QPoint corner(0, button->height() / 2);
            QCOMPARE(button->grab().toImage().pixel(corner), kAccentRgb);
            QTest::mouseMove(drawer.drawer.windowHandle(),
                             button->mapTo(&drawer.drawer, button->rect().center()));
            QTRY_VERIFY(button->isHovered());
            QCOMPARE(button->grab().toImage().pixel(corner), kAmberRgb);
            QTest::mouseMove(drawer.drawer.windowHandle(), QPoint(1, 1));
            QTRY_VERIFY(!button->isHovered());
        }
    }

    // Choosing a font or a size while the drawer is open moves nothing:
    // a click meant for a control still lands on it.
    void controlsStayPutWhileOpen() {
        OpenDrawer open(1280, [] {
            ServerHandler& servers = ServerHandler::_instance();
            servers.serverList = {kFirstServer, kLongServer};
            servers.setServerItems();
            SocketHandler::_instance().setUri(kLongServer);
            SocketHandler::_instance().username = QStringLiteral("annabelle");
            TextStyleHandler::_instance().fontSize = 99.0;
        });
        QVERIFY(open.ready());
        VarnelDrawer& drawer = *open.drawer;
        const int width = open.side.panel()->width();
        const QList<QRect> places = open.controls();

        const auto stayed = [&](const char* after) {
            QCOMPARE(open.side.panel()->width(), width);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QList<QRect> now = open.controls();
            for (int i = 0; i < places.size(); ++i) {
                QVERIFY2(now[i] == places[i],
                         qPrintable(QStringLiteral("control %1 moved after %2: %3,%4 %5x%6 to "
                                                   "%7,%8 %9x%10")
                                        .arg(i)
                                        .arg(after)
                                        .arg(places[i].x())
                                        .arg(places[i].y())
                                        .arg(places[i].width())
                                        .arg(places[i].height())
                                        .arg(now[i].x())
                                        .arg(now[i].y())
                                        .arg(now[i].width())
                                        .arg(now[i].height())));
            }
            // Whole names, in every font.
            QCOMPARE(drawer.fontCombo()->shownText(), drawer.fontCombo()->currentText());
            QCOMPARE(drawer.serverCombo()->shownText(), kLongServer);
        };
        stayed("opening");
        QTest::mouseClick(drawer.increaseButton(), Qt::LeftButton);  // 100
        stayed("a third digit");
        for (int choice = 1; choice < drawer.fontCombo()->count(); ++choice) {
            QTest::keyClick(drawer.fontCombo(), Qt::Key_Down);
            QCOMPARE(TextStyleHandler::_instance().font,
                     QString::fromUtf8(VarnelDrawer::kFontChoices[choice].value));
            stayed(VarnelDrawer::kFontChoices[choice].shown);
        }
        for (int click = 0; click < 91; ++click) {
            drawer.decreaseButton()->click();
        }
        QCOMPARE(drawer.fontSizeLabel()->text(), "Font Size: 9   ");
        stayed("one digit");
    }

    // Only a window too narrow for the whole names shortens them, in the
    // middle, keeping both ends.
    void choosersElideInTheMiddleOnlyWhenNarrow() {
        OpenDrawer open(300, [] {
            ServerHandler& servers = ServerHandler::_instance();
            servers.serverList = {kLongServer};
            servers.setServerItems();
            SocketHandler::_instance().setUri(kLongServer);
        });
        QVERIFY(open.ready());
        QCOMPARE(open.side.panel()->width(), 300 - SideDrawer::kMinimumDimmedStrip);
        const QString shown = open.drawer->serverCombo()->shownText();
        QVERIFY2(shown.startsWith("htt") && shown.endsWith("/") && shown.contains(u'…') &&
                     shown.size() < kLongServer.size(),
                 qPrintable(shown));
        // Given room again, the whole address.
        open.parent.resize(1280, 700);
        QTRY_COMPARE(open.drawer->serverCombo()->shownText(), kLongServer);
    }

    // Escape closes the drawer wherever the focus is in it; an open
    // drop-down's list takes it first, to close itself.
    void escapeClosesFromEveryControl_data() {
        QTest::addColumn<int>("control");
        QTest::newRow("the drawer") << -1;
        QTest::newRow("decrease") << 0;
        QTest::newRow("font chooser") << 1;
        QTest::newRow("server chooser") << 2;
        QTest::newRow("Change Server Address") << 3;
    }
    void escapeClosesFromEveryControl() {
        QFETCH(int, control);
        OpenDrawer open(1280, knowTwoServers);
        QVERIFY(open.ready());
        QApplication::setActiveWindow(&open.parent);
        QVERIFY(QTest::qWaitForWindowActive(&open.parent));
        const QList<QWidget*> controls{open.drawer->decreaseButton(), open.drawer->fontCombo(),
                                       open.drawer->serverCombo(),
                                       open.drawer->changeServerButton()};
        QWidget* focused = control < 0 ? static_cast<QWidget*>(&open.side) : controls[control];
        focused->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        QSignalSpy changed(&open.side, &SideDrawer::drawerChanged);
        QTest::keyClick(focused, Qt::Key_Escape);
        QVERIFY(!open.side.isOpen());
        QCOMPARE(changed.count(), 1);
    }

    void tabReachesEveryControl() {
        ShownDrawer drawer;
        knowTwoServers();
        drawer.drawer.compose();
        QApplication::setActiveWindow(&drawer.drawer);
        QVERIFY(QTest::qWaitForWindowActive(&drawer.drawer));
        const QList<QWidget*> controls{
            drawer.drawer.decreaseButton(), drawer.drawer.increaseButton(),
            drawer.drawer.fontCombo(),      drawer.drawer.changeUserNameButton(),
            drawer.drawer.serverCombo(),    drawer.drawer.changeServerButton()};
        drawer.drawer.decreaseButton()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> reached{QApplication::focusWidget()};
        for (int i = 1; i < controls.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        QCOMPARE(reached, controls);

        QCOMPARE(drawer.drawer.decreaseButton()->accessibleName(), "Decrease font size");
        QCOMPARE(drawer.drawer.increaseButton()->accessibleName(), "Increase font size");
        // Enter on a focused button presses it.
        drawer.drawer.increaseButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(TextStyleHandler::_instance().fontSize, 23.0);
    }
};

QTEST_MAIN(TestVarnelDrawer)
#include "test_varnel_drawer.moc"
