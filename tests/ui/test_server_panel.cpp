// The side panels as a user meets them: the channel list with its unseen
// marks and current channel, the dialog that creates a channel (names of 1
// to 16 code units), the list of connected users, both following the text
// style, and panels that go while the stores keep changing.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "data/user_handler.h"
#include "support/chat_core_fixture.h"
#include "support/fake_screen_context.h"
#include "ui/dark_scheme.h"
#include "ui/filled_button.h"
#include "ui/input_prompt.h"
#include "ui/new_channel_dialog.h"
#include "ui/server_list.h"
#include "ui/server_panel.h"
#include "ui/user_list.h"
#include "ui/user_panel.h"
#include "ui/varnel_hux.h"

namespace {

// Rows added to a shown list are shown, and laid out, on the next turn of
// the event loop.
bool placed(QWidget* row) {
    // Delivers what is already queued, layout requests included, without waiting. Callers poll
    // this through QTRY_VERIFY, so a row that needs another turn gets one.
    QCoreApplication::sendPostedEvents();
    return row->isVisible();
}

// Fresh stores and a window holding both panels side by side.
struct ShownPanels {
    // The members' initialisers have already built both panels when this body runs; it only lays
    // them out and shows the window.
    explicit ShownPanels(QSize size = {640, 600}) {
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(serverPanel);
        row->addWidget(userPanel);
        window.resize(size);
        window.show();
    }
    // Needed before a test uses focus, keys or clicks. Tests that only read rows and texts can do
    // without it.
    bool ready() {
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }

    ServerList& list() const { return *serverPanel->serverList(); }
    // Channels in the order shown, with the "+ New Channel" button as the last entry. With Default
    // and Other listed, that button is index 2.
    QList<FilledButton*> rows() const { return list().rows(); }
    QStringList rowTexts() const {
        QStringList texts;
        for (FilledButton* row : rows()) {
            texts << row->text();
        }
        return texts;
    }
    QStringList userTexts() const {
        QStringList texts;
        for (QLabel* row : userPanel->userList()->rows()) {
            texts << row->text();
        }
        return texts;
    }
    // Searches the window's whole tree and gives null while no dialog is open.
    NewChannelDialog* dialog() const { return window.findChild<NewChannelDialog*>(); }

    // Clicks the window where a user would: whatever lies on top there gets it.
    void clickRow(FilledButton* row) {
        QTRY_VERIFY(placed(row));
        // The event goes to the native window, not to the row, so Qt picks the receiver by
        // position. dialogIsModal relies on this: a click aimed at a covered row must land on the
        // dialog instead.
        const QPoint point = row->mapTo(&window, row->rect().center());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    }

    // The order of these members matters. The stores are set up before the panels read them, and
    // as members go in reverse order, the window takes its panels with it while context and core
    // still exist.
    ChatCoreFixture core;
    FakeScreenContext context;
    QWidget window;
    // Owned by window through Qt's parent link, so it is not deleted here; window and context must
    // be declared above it.
    ServerPanel* serverPanel = new ServerPanel(context, &window);
    UserPanel* userPanel = new UserPanel(&window);
};

// A live text message from "bob", the usual way here to make a channel appear. Tests that send
// several to one channel give rising indexes.
void receive(const QString& channel, qint64 index = 0) {
    ChatHandler::_instance().addNewChatItem(std::make_unique<ChatItem>(
        index, QStringLiteral("bob"), channel, QStringLiteral("hi"), ChatItem::kText));
}

// Tells the current channel's row from the others by one drawn pixel. A row of 100 by 30 is
// sampled at (98, 15), and the colour must equal the accent exactly.
bool filled(FilledButton* row) {
    // The right edge's middle: inside the rounded fill, clear of the text.
    const QPoint edge(row->width() - 2, row->height() / 2);
    return row->grab().toImage().pixel(edge) == kAccentRgb;
}

}  // namespace

// Each test builds its own ShownPanels, changes the stores or acts on the widgets, and reads the
// result back from rows and texts. Changes to the stores show in the rows at once, while geometry
// settles later and is awaited with QTRY.
class TestServerPanel : public QObject {
    Q_OBJECT
  private slots:
    // Done once, before any test builds a panel.
    void initTestCase() { VarnelHux::setUpApplication(); }

    void startsWithDefaultAndTheNewChannelRow() {
        ShownPanels panels;
        QVERIFY(panels.ready());
        // A row's text ends in a space, which comparisons of row texts must include; the
        // accessible name has none.
        QCOMPARE(panels.rowTexts(), (QStringList{"Default ", "+ New Channel "}));
        QVERIFY(filled(panels.rows()[0]));
        QVERIFY(!filled(panels.rows()[1]));
        QCOMPARE(panels.rows()[0]->accessibleName(), "Default");
        QCOMPARE(panels.rows()[0]->font().weight(), QFont::Normal);
        // Sizes are fractions of the text size, which starts at 22: a row gets 14.08, rounded to
        // 14, and the header below 16.06, rounded to 16.
        QCOMPARE(panels.rows()[0]->font().pixelSize(), qRound(22 * 0.64));

        QLabel* header = panels.serverPanel->header();
        QCOMPARE(header->text(), "Server Name? IDK");
        QVERIFY(header->font().underline());
        QCOMPARE(header->font().pixelSize(), qRound(22 * 0.73));
        QCOMPARE(panels.userPanel->header()->text(), "Connected Users");
        // The list over the call region, six parts to one.
        QWidget* call = panels.serverPanel->callRegion();
        QCOMPARE(call->objectName(), "callRegion");
        // Before the first layout the height may still be 0, and the proportion below would mean
        // nothing.
        QTRY_VERIFY(call->height() > 0);
        // Heights are whole pixels, and one pixel of the call region weighs six in this sum. A
        // region 80 tall allows a list of 474 to 486.
        QVERIFY(qAbs(panels.list().height() - 6 * call->height()) <= 6);
    }

    void unseenMarkComesAndGoes() {
        ShownPanels panels;
        QVERIFY(panels.ready());
        receive(QStringLiteral("Other"));
        // The mark is a space and a bullet after the usual trailing space, hence two spaces in a
        // row.
        QCOMPARE(panels.rowTexts(), (QStringList{"Default ", "Other  \u2022", "+ New Channel "}));
        FilledButton* other = panels.rows()[1];
        QCOMPARE(other->font().weight(), QFont::Black);
        QVERIFY(!filled(other));

        panels.clickRow(other);
        QCOMPARE(ChatHandler::_instance().currentChannel(), "Other");
        QCOMPARE(panels.rowTexts(), (QStringList{"Default ", "Other ", "+ New Channel "}));
        // The rows are asked for again instead of using other, so the test does not depend on the
        // button surviving the change.
        QCOMPARE(panels.rows()[1]->font().weight(), QFont::Normal);
        QVERIFY(filled(panels.rows()[1]));
        QVERIFY(!filled(panels.rows()[0]));
        QCOMPARE(ChatHandler::_instance().hasNewMessage("Other"), false);
    }

    void rowsWorkFromTheKeyboard() {
        ShownPanels panels;
        QVERIFY(panels.ready());
        receive(QStringLiteral("Other"));
        // This copy is still used after Space has changed the channel, so the test also requires
        // the new-channel button to be the same object then.
        const QList<FilledButton*> rows = panels.rows();
        // Tab passes over hidden widgets, so the rows must be on screen before focus moves through
        // them.
        QTRY_VERIFY(placed(rows.last()));
        rows[0]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rows[1]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(ChatHandler::_instance().currentChannel(), "Other");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rows[2]);
        // Return must press a row as Space did above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(panels.dialog() != nullptr);
    }

    // The store tells of every message; one in the current channel (or in a
    // channel already marked) leaves the rows alone.
    void messagesThatChangeNothingShownLeaveTheRows() {
        ShownPanels panels;
        receive(QStringLiteral("Other"), 0);
        // Taken after Other has been marked, so that the one update that was due is not counted.
        const int updates = panels.list().rowUpdates();
        FilledButton* other = panels.rows()[1];
        // Default is current and Other already marked, so none of these three messages alters what
        // the list shows.
        receive(QStringLiteral("Default"), 1);
        receive(QStringLiteral("Other"), 1);
        receive(QStringLiteral("Default"), 2);
        QCOMPARE(panels.list().rowUpdates(), updates);
        // The same object, so the row was not rebuilt with equal text either.
        QCOMPARE(panels.rows()[1], other);
    }

    void pressingTheCurrentRowKeepsItAndAllowsAnotherRequest() {
        ShownPanels panels;
        QVERIFY(panels.ready());
        panels.core.connectToFakeServer();
        ChatHandler::_instance().addChatItem(
            std::make_unique<ChatItem>(5, QStringLiteral("bob"), QStringLiteral("Default"),
                                       QStringLiteral("hi"), ChatItem::kText));
        SocketHandler::_instance().requestMore();
        // Makes sure a request is pending before the click. The test sends no answer to it, so the
        // click on the current row has to clear the flag.
        QVERIFY(SocketHandler::_instance().requesting());

        panels.clickRow(panels.rows()[0]);
        QVERIFY(!SocketHandler::_instance().requesting());
        QCOMPARE(ChatHandler::_instance().currentChannel(), "Default");
        // The message added above was for the current channel, so it leaves no mark and no further
        // row.
        QCOMPARE(panels.rowTexts(), (QStringList{"Default ", "+ New Channel "}));
        QVERIFY(filled(panels.rows()[0]));
    }

    // What is typed into the dialog -> whether it becomes a channel. Names
    // are counted in UTF-16 code units and taken exactly as typed.
    void newChannelNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one unit") << QString("a") << true;
        QTest::newRow("16 units") << QString(16, 'x') << true;
        QTest::newRow("17 units") << QString(17, 'x') << false;
        QTest::newRow("empty") << QString() << false;
        // This emoji takes two code units: 8 of them make 16 and just fit, while 9 make 18.
        // Counting characters instead would let the next row through.
        QTest::newRow("8 emoji, 16 units") << QString("\U0001F600").repeated(8) << true;
        QTest::newRow("9 emoji, 18 units") << QString("\U0001F600").repeated(9) << false;
        // The name is compared unchanged below, so trimming on either side would fail this row.
        QTest::newRow("spaces kept") << QString(" room ") << true;
        // Accepted means that the dialog closes and the channel becomes current; no second Default
        // may appear.
        QTest::newRow("existing name") << QString("Default") << true;
    }
    void newChannelNames() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        ShownPanels panels;
        QVERIFY(panels.ready());
        receive(QStringLiteral("Other"));
        // Holds Default and Other, in that order, to compare with after the dialog has been used.
        const QStringList before = ChatHandler::_instance().getChannels();

        panels.clickRow(panels.rows().last());
        // QPointer turns null when the dialog is destroyed, which is how the test sees that it is
        // gone and not merely hidden.
        QPointer<NewChannelDialog> dialog = panels.dialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->prompt()->label(), "New Channel");
        QCOMPARE(dialog->geometry(), panels.window.rect());  // over the whole window
        dialog->prompt()->setText(name);
        QTest::mouseClick(dialog->prompt()->submitButton(), Qt::LeftButton);

        if (!accepted) {
            QVERIFY(dialog->isVisible());
            // A refused name stays in the field, so the user can correct it.
            QCOMPARE(dialog->prompt()->text(), name);
            // No message: the prompt's own question is the only text.
            QCOMPARE(dialog->findChildren<QLabel*>().size(), 1);
            QCOMPARE(ChatHandler::_instance().getChannels(), before);
            QCOMPARE(ChatHandler::_instance().currentChannel(), "Default");
            return;
        }
        QTRY_VERIFY(!dialog);
        QCOMPARE(ChatHandler::_instance().currentChannel(), name);
        QStringList expected = before;
        // The name "a" makes the list Default, Other, a, while "Default" leaves it at two.
        if (!expected.contains(name)) {
            expected << name;
        }
        QCOMPARE(ChatHandler::_instance().getChannels(), expected);
        // Listed just before the new-channel row, and filled as current.
        const QList<FilledButton*> rows = panels.rows();
        // One row for each channel and one for "+ New Channel".
        QCOMPARE(rows.size(), expected.size() + 1);
        // Rows follow the order of the channels, so an index in one list serves for the other.
        FilledButton* created = rows[expected.indexOf(name)];
        QCOMPARE(created->text(), name + ' ');
        QVERIFY(filled(created));
        QCOMPARE(rows.last()->text(), "+ New Channel ");
    }

    void dialogClosesWithoutCreating_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("back control") << false;
        QTest::newRow("escape") << true;
    }
    void dialogClosesWithoutCreating() {
        QFETCH(bool, escape);
        ShownPanels panels;
        QVERIFY(panels.ready());
        // Opens the dialog directly; newChannelNames covers the way through the row.
        QPointer<NewChannelDialog> dialog = panels.list()._addChannel();
        QVERIFY(dialog);
        // Text is typed first so that closing has something to discard: "room" must not turn up as
        // a channel.
        QTest::keyClicks(dialog->prompt()->controller(), "room");
        // Focus is still in the text field, so Escape is sent there and must close the dialog all
        // the same.
        QCOMPARE(QApplication::focusWidget(), dialog->prompt()->controller());
        if (escape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialog->prompt()->backButton(), Qt::LeftButton);
        }
        QTRY_VERIFY(!dialog);
        QCOMPARE(ChatHandler::_instance().getChannels(), QStringList{"Default"});
        QCOMPARE(ChatHandler::_instance().currentChannel(), "Default");
    }

    // While the dialog is open, nothing beneath it takes clicks or keys.
    // The dialog is one card on the dimmed window: the same surface from
    // the box's edge to its controls, without a second card or its shadow
    // inside.
    void dialogIsOneCard() {
        ShownPanels panels;
        QVERIFY(panels.ready());
        QPointer<NewChannelDialog> dialog = panels.list()._addChannel();
        QVERIFY(dialog);
        // One picture of the whole window serves all samples, so each point must be in the
        // window's coordinates. The box's geometry is relative to the dialog, which fits because
        // the dialog covers the window from its top left corner.
        const QImage shown = panels.window.grab().toImage();
        const QRect box = dialog->box()->geometry();
        // Halfway down the left side and one corner radius in, clear of the rounded corners and
        // the border.
        const QPoint inBox = box.topLeft() + QPoint(NewChannelDialog::kBoxRadius, box.height() / 2);
        const QColor surface = shown.pixelColor(inBox);
        const QLineEdit* field = dialog->prompt()->controller();
        // The field sits deeper in the tree, so its position has to be mapped to the window first.
        const QRect fieldRect(field->mapTo(&panels.window, QPoint(0, 0)), field->size());
        const QPoint around[] = {
            {fieldRect.left() - 4, fieldRect.center().y()},     // beside the field
            {fieldRect.center().x(), fieldRect.bottom() + 24},  // below it
            {box.center().x(), box.top() + 4},                  // the box's top
            {box.center().x(), box.bottom() - 4},               // and bottom
        };
        for (const QPoint& point : around) {
            // Guards the samples themselves: a point outside the box would compare the veil, not
            // the card.
            QVERIFY2(box.contains(point), qPrintable(QString::number(point.y())));
            QVERIFY2(shown.pixelColor(point) == surface,
                     qPrintable(QStringLiteral("%1 at %2,%3, %4 at the box's edge")
                                    .arg(shown.pixelColor(point).name())
                                    .arg(point.x())
                                    .arg(point.y())
                                    .arg(surface.name())));
        }
        // The card stands out from the veil around it.
        QVERIFY(shown.pixelColor(box.topLeft() - QPoint(4, 4)) != surface);
        dialog->closeOverlay();
    }

    void dialogIsModal() {
        ShownPanels panels;
        QVERIFY(panels.ready());
        receive(QStringLiteral("Other"));
        QPointer<NewChannelDialog> dialog = panels.list()._addChannel();
        // Where the "Other" row lies, beneath the veil.
        panels.clickRow(panels.rows()[1]);
        // Other would be current now if the click had reached its row.
        QCOMPARE(ChatHandler::_instance().currentChannel(), "Default");
        QVERIFY(dialog);
        // Tab goes round the dialog's controls only.
        for (int i = 0; i < 6; ++i) {
            // Each press goes to whatever holds the focus at that moment, so the walk follows the
            // real tab order. The dialog itself may hold the focus too.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused == dialog || dialog->isAncestorOf(focused));
        }
        // The dialog must go on covering the window after a resize, or rows beneath it would
        // become reachable.
        panels.window.resize(800, 700);
        QTRY_COMPARE(dialog->geometry(), panels.window.rect());
    }

    // After a restart or a reconnection the store holds nothing until the
    // server's backlog comes; the current channel is listed, and filled, all
    // along, and keeps its row when the backlog brings other channels first.
    void clearedStoreStillListsTheCurrentChannel() {
        ShownPanels panels;
        receive(QStringLiteral("Other"));
        ChatHandler::_instance().clearLists();
        // The store is empty here, so this Default row comes from the current channel alone.
        QCOMPARE(panels.rowTexts(), (QStringList{"Default ", "+ New Channel "}));
        QVERIFY(filled(panels.rows()[0]));
        // The server fills the store again, another channel first.
        receive(QStringLiteral("Other"));
        // Channels in the store come first, and a current channel the store lacks is put after
        // them.
        QCOMPARE(panels.rowTexts(), (QStringList{"Other  \u2022", "Default ", "+ New Channel "}));
        QVERIFY(filled(panels.rows()[1]));
        // Default is now in the store as well. It must take over the existing row, not add a
        // second one.
        receive(QStringLiteral("Default"), 1);
        QCOMPARE(panels.rowTexts(), (QStringList{"Other  \u2022", "Default ", "+ New Channel "}));
        QVERIFY(filled(panels.rows()[1]));
        QVERIFY(!filled(panels.rows()[0]));
    }

    void currentChannelAbsentFromTheStoreIsListedAndPressable() {
        ShownPanels panels;
        QVERIFY(panels.ready());
        ChatHandler& chat = ChatHandler::_instance();
        chat.changeChannel(QStringLiteral("quiet"));
        // A new store already lists Default. The channel "quiet" has no messages and shows only
        // because it is current.
        QCOMPARE(panels.rowTexts(), (QStringList{"Default ", "quiet ", "+ New Channel "}));
        QVERIFY(filled(panels.rows()[1]));
        QVERIFY(!filled(panels.rows()[0]));
        panels.clickRow(panels.rows()[0]);
        QCOMPARE(chat.currentChannel(), "Default");
        // Left, the channel the store never held is not listed any more.
        QCOMPARE(panels.rowTexts(), (QStringList{"Default ", "+ New Channel "}));
    }

    void usersJoinAndLeave() {
        ShownPanels panels;
        QCOMPARE(panels.userTexts(), QStringList());
        UserHandler& users = UserHandler::_instance();
        users.addUsers({"ann", "bob"});
        QCOMPARE(panels.userTexts(), (QStringList{"ann", "bob"}));
        users.addUser("cy");
        QCOMPARE(panels.userTexts(), (QStringList{"ann", "bob", "cy"}));
        users.removeUser("bob");
        // Taking out the middle name leaves the others in their order.
        QCOMPARE(panels.userTexts(), (QStringList{"ann", "cy"}));
        for (QLabel* row : panels.userPanel->userList()->rows()) {
            // User rows are for reading only: clicks pass through them and Tab skips them.
            QVERIFY(row->testAttribute(Qt::WA_TransparentForMouseEvents));
            QCOMPARE(row->focusPolicy(), Qt::NoFocus);
            QCOMPARE(row->font().pixelSize(), qRound(22 * 0.64));
        }
        users.clearUsers();
        QCOMPARE(panels.userTexts(), QStringList());
    }

    void longUserNameStaysOnOneLineCutOff() {
        ShownPanels panels({400, 600});
        QVERIFY(panels.ready());
        // Sixteen wide letters, in a window narrower than the other tests use, to be sure the name
        // does not fit.
        const QString name = QStringLiteral("WWWWWWWWWWWWWWWW");
        UserHandler::_instance().addUsers({name, "ann"});
        UserList* list = panels.userPanel->userList();
        QLabel* row = list->rows()[0];
        QTRY_VERIFY(placed(row));
        QCOMPARE(row->text(), name);  // no ellipsis
        QVERIFY(!row->wordWrap());
        const QFontMetrics metrics(row->font());
        // The precondition of the test: with a name that fits, the checks below would pass without
        // showing anything.
        QVERIFY2(metrics.horizontalAdvance(name) > row->contentsRect().width(),
                 "the name must be too long for this test");
        // A wrapped name would need at least two line spacings.
        QVERIFY(row->height() < 2 * metrics.lineSpacing());  // one line
        QVERIFY(row->width() <= list->viewport()->width());  // the list did not widen
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        // It keeps its start in view; a short name is centred.
        QCOMPARE(row->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        // Alignment depends on the fit: centring a name that is too long would cut off both ends.
        QCOMPARE(list->rows()[1]->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }

    void fontChangesResizeRows() {
        ShownPanels panels;
        QVERIFY(panels.ready());
        UserHandler::_instance().addUser("ann");
        FilledButton* channel = panels.rows()[0];
        QLabel* user = panels.userPanel->userList()->rows()[0];
        QTRY_VERIFY(placed(channel) && placed(user));
        // Numbers are kept, not just the widgets, because the heights change with the font.
        const int channelHeight = channel->height();
        const int userHeight = user->height();
        const int headerHeight = panels.serverPanel->header()->height();
        for (int i = 0; i < 10; ++i) {
            TextStyleHandler::_instance().increaseFontSize();
        }
        // Ten steps of one take the size from 22 to 32, so rows go from 14 to 20 pixels (20.48
        // rounded) and the header from 16 to 23 (23.36 rounded).
        QCOMPARE(panels.rows()[0]->font().pixelSize(), qRound(32 * 0.64));
        QCOMPARE(panels.serverPanel->header()->font().pixelSize(), qRound(32 * 0.73));
        // The font changes at once but the height only with the next layout, so the heights are
        // awaited.
        QTRY_VERIFY(panels.rows()[0]->height() > channelHeight);
        QTRY_VERIFY(panels.userPanel->userList()->rows()[0]->height() > userHeight);
        QTRY_VERIFY(panels.serverPanel->header()->height() > headerHeight);

        TextStyleHandler::_instance().changeFont("Impact");
        // QFont::family gives the family asked for, so this holds even where Impact is not
        // installed.
        QCOMPARE(panels.rows()[0]->font().family(), "Impact");
        QCOMPARE(panels.userPanel->userList()->rows()[0]->font().family(), "Impact");
    }

    void channelsScrollWhenTheyDoNotFit() {
        ShownPanels panels({640, 300});
        QVERIFY(panels.ready());
        for (int i = 0; i < 30; ++i) {
            // Thirty channels, with Default and the new-channel row, make 32 rows in a window 300
            // tall.
            receive(QStringLiteral("room %1").arg(i));
        }
        // The scroll range grows only once the new rows are laid out; scrolling earlier would have
        // nowhere to go.
        QTRY_VERIFY(panels.list().verticalScrollBar()->maximum() > 0);
        FilledButton* last = panels.rows().last();
        panels.list().ensureWidgetVisible(last);
        QTRY_VERIFY(panels.list().verticalScrollBar()->value() > 0);
    }

    // A panel that goes ends its subscriptions: the stores keep changing
    // without reaching it.
    void destroyedPanelsAreNotCalled() {
        // ShownPanels is not used because it keeps the window as long as the stores, while here
        // the window must go first.
        ChatCoreFixture core;
        FakeScreenContext context;
        auto window = std::make_unique<QWidget>();
        new ServerPanel(context, window.get());
        new UserPanel(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Deletes both panels with their parent while the stores live on.
        window.reset();

        // From here on each store the panels follow is changed: messages, current channel, users
        // and text style. A subscription left behind would call into a destroyed panel.
        receive(QStringLiteral("Other"));
        ChatHandler::_instance().changeChannel(QStringLiteral("Other"));
        ChatHandler::_instance().clearLists();
        UserHandler::_instance().addUser("ann");
        TextStyleHandler::_instance().increaseFontSize();
        TextStyleHandler::_instance().changeFont("Impact");
        // Shows that the stores did take the changes, and that clearing the lists keeps the
        // current channel.
        QCOMPARE(ChatHandler::_instance().currentChannel(), "Other");
    }
};

QTEST_MAIN(TestServerPanel)
#include "test_server_panel.moc"
