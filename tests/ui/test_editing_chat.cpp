// Editing one's own messages in the list: how editing starts on each system,
// that the text being written survives whatever arrives meanwhile, and what
// each control sends to the server (checked on the wire).
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/chat_handler.h"
#include "data/chat_item.h"
#include "data/seams.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "support/chat_core_fixture.h"
#include "ui/chat_list.h"
#include "ui/display_chat_item.h"
#include "ui/editing_chat.h"
#include "ui/editing_chat_state.h"

namespace {

// Connected as "me", with the list showing: 1 my text, 2 bob's text, 3 my
// picture (bytes the list cannot decode: still an image item), 4 my text.
struct EditingFixture {
    // Declared before the window, so it is constructed first and destroyed last: the window and
    // the list in it are gone before the core they show is taken down.
    ChatCoreFixture core;
    QWidget window;
    // Not deleted here: the window is its parent and destroys it.
    ChatList* list = nullptr;

    explicit EditingFixture(OperatingSystem system = OperatingSystem::Linux) {
        // Set before the list and its rows are created, so whatever they ask about the system
        // while being built already gets the chosen one.
        seams().operatingSystem = system;
        // The same name as the author of items 1, 3 and 4 below; that match is what makes them the
        // user's own, while item 2 stays foreign.
        SocketHandler::_instance().username = "me";
        core.connectToFakeServer();
        core.serverEvent(R"("usernameSend","me")");
        core.serverEvent(QStringLiteral(R"("backlogFill",[%1,%2,%3,%4])")
                             .arg(itemJson(1, "me", "Default", "my first"),
                                  itemJson(2, "bob", "Default", "his"),
                                  itemJson(3, "me", "Default", "not a picture", "i"),
                                  itemJson(4, "me", "Default", "my second")));
        // Throws away what the client sent while connecting, so that a later takeSentEvents() in a
        // test can be compared with exactly the events that test caused.
        core.takeSentEvents();
        list = new ChatList(&window);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(list);
        window.resize(800, 600);
        // The window has to be shown, because isVisible() is false for a child of a hidden window
        // and many checks here rest on it.
        window.show();
        settle();
    }

    // Called between an action and the checks on rows or editor, so a test does not depend on when
    // the list would get round to its pending changes itself.
    void settle() { list->applyPendingChanges(); }
    // Gives null for the item being edited, since the editor stands in place of its row. Don't
    // dereference the result for that index until editing has ended.
    DisplayChat* row(qint64 index) const { return list->rowWidget(index); }

    // The pointer moving over a row (as the window system delivers it).
    void hover(qint64 index) {
        DisplayChat* target = row(index);
        const QPointF at(20, 12);
        QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Sent straight to the row and handled before the call returns, so the real pointer's
        // position plays no part. The event can therefore live on the stack.
        QCoreApplication::sendEvent(target, &move);
        settle();
    }

    void doubleClick(qint64 index) {
        // The point is 30 pixels in from the row's right edge, worked out from its current width.
        // The row must exist, and after settle() it may have been replaced by the editor, so
        // callers look it up again.
        QTest::mouseDClick(row(index), Qt::LeftButton, {}, QPoint(row(index)->width() - 30, 12));
        settle();
    }

    // The record text the client sends for the item with a new content.
    static QString record(qint64 index, const QString& content) {
        // The expected text comes from the client's own ChatItem. The tests thus check which event
        // is sent, for which item and with what content, but not the record format itself.
        return ChatItem(index, "me", "Default", content, ChatItem::kText).recordText();
    }
};

}  // namespace

// QTest calls a slot's _data function first and then runs the slot once for each row. Tests that
// need widgets build their own EditingFixture in the body, so each data row starts with a new
// window, list and set of items; stateSteps needs none. The handlers reached through _instance()
// are shared by all of them.
class TestEditingChat : public QObject {
    Q_OBJECT
  private slots:
    void doubleClickEditsOnlyOwnText_data() {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<bool>("opens");
        // The casts matter: QTest insists that a value has exactly the type of its column, and a
        // plain 1 is an int. Compared with item 1, item 2 differs in author and item 3 in kind, so
        // each refusal has one cause.
        QTest::newRow("own text") << qint64(1) << true;
        QTest::newRow("another user's text") << qint64(2) << false;
        QTest::newRow("own picture") << qint64(3) << false;
    }
    void doubleClickEditsOnlyOwnText() {
        QFETCH(qint64, index);
        QFETCH(bool, opens);
        EditingFixture editing;
        editing.doubleClick(index);
        // For item 1 the edit index becomes 1; for items 2 and 3 it must stay at kNoEdit, and the
        // next check expects no editor either.
        QCOMPARE(ChatHandler::_instance().editIndex(), opens ? index : ChatHandler::kNoEdit);
        QCOMPARE(editing.list->editor() != nullptr, opens);
        if (opens) {
            QCOMPARE(editing.list->editor()->text(), "my first");
            QVERIFY(editing.row(index) == nullptr);  // the editor takes the row's place
            QVERIFY(editing.list->editor()->isVisible());
        }
    }

    void onWindowsTheEditButtonFollowsTheMouse() {
        EditingFixture editing(OperatingSystem::Windows);
        editing.doubleClick(1);  // not how editing starts here
        QCOMPARE(ChatHandler::_instance().editIndex(), ChatHandler::kNoEdit);

        for (qint64 other : {2, 3}) {
            editing.hover(other);
            QVERIFY(!editing.row(other)->editButton()->isVisible());
        }
        editing.hover(1);
        QToolButton* button = editing.row(1)->editButton();
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), "Edit");
        // QRect::right() is the last pixel inside the button, x + width - 1. The condition lets
        // that pixel be at most the row's width minus kGap, which keeps the button off the row's
        // right edge.
        QVERIFY(button->geometry().right() < editing.row(1)->width() - DisplayChat::kGap + 1);

        // Moving on to another row by hover() sends this one no Leave, as no real pointer is
        // involved, so it is sent by hand.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(editing.row(1), &leave);
        QVERIFY(!editing.row(1)->editButton()->isVisible());

        editing.hover(4);
        QTest::mouseClick(editing.row(4)->editButton(), Qt::LeftButton);
        editing.settle();
        QCOMPARE(ChatHandler::_instance().editIndex(), 4);
        QCOMPARE(editing.list->editor()->text(), "my second");
    }

    void writtenTextSurvivesWhateverArrives() {
        EditingFixture editing;
        editing.doubleClick(4);
        // A QPointer turns null when its object is deleted. If the list threw the editor away and
        // built another, the comparison at the end would fail instead of using a dangling pointer.
        QPointer<EditingChat> editor = editing.list->editor();
        // With everything selected, the first key typed replaces the old text, so the field ends
        // up holding just "rewritten".
        editor->field()->selectAll();
        QTest::keyClicks(editor->field(), "rewritten");

        // The disturbances come from different sides: a new row below, a typing notice, an older
        // row above (index 0, before item 1) and a change of font size.
        editing.core.serverEvent("\"chatMessage\"," + itemJson(5, "bob", "Default", "new below"));
        editing.core.serverEvent(R"("userTyping","bob")");
        editing.core.serverEvent(QStringLiteral(R"("backlogFill",[%1])")
                                     .arg(itemJson(0, "bob", "Default", "older above")));
        TextStyleHandler::_instance().increaseFontSize();
        // Scrolled out of view and back.
        editing.list->verticalScrollBar()->setValue(0);
        // The maximum is read only now, after the added rows and the larger font, so this scrolls
        // to the bottom of the list as it currently is.
        editing.list->verticalScrollBar()->setValue(editing.list->verticalScrollBar()->maximum());
        editing.settle();

        QCOMPARE(editing.list->editor(), editor.data());
        QCOMPARE(editor->text(), "rewritten");
        QVERIFY(editor->isVisible());
    }

    void controlsSendExactlyWhatTheyMean_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("typed");  // replaces the text; "-" keeps it
        // Each inner list is one event: its name, then its arguments. An empty outer list means
        // that nothing at all may be sent.
        QTest::addColumn<QList<QVariantList>>("sent");
        QTest::newRow("confirm unchanged")
            << "confirmEdit"
            << "-" << QList<QVariantList>{{"edit", EditingFixture::record(4, "my second")}};
        QTest::newRow("confirm changed")
            << "confirmEdit"
            << "new \"words\""
            << QList<QVariantList>{{"edit", EditingFixture::record(4, "new \"words\"")}};
        QTest::newRow("confirm emptied")
            << "confirmEdit"
            << "" << QList<QVariantList>{{"edit", EditingFixture::record(4, "")}};
        QTest::newRow("delete, then its confirm")
            << "deleteEdit,confirmDelete"
            << "-" << QList<QVariantList>{{"delete", EditingFixture::record(4, "my second")}};
        QTest::newRow("cancel") << "cancelEdit"
                                << "changed" << QList<QVariantList>{};
    }
    void controlsSendExactlyWhatTheyMean() {
        QFETCH(QString, control);
        QFETCH(QString, typed);
        QFETCH(QList<QVariantList>, sent);
        EditingFixture editing;
        editing.doubleClick(4);
        EditingChat* editor = editing.list->editor();
        // An empty string is a real case here, as "confirm emptied" clears the field, so keeping
        // the text needs a mark of its own.
        if (typed != "-") {
            editor->field()->setPlainText(typed);
        }
        // The names are clicked in order, and each button is looked up only when its turn comes.
        // For "deleteEdit,confirmDelete" the second button has to be visible by then, which is the
        // work of the first click.
        for (const QString& name : control.split(',')) {
            QToolButton* button = editor->findChild<QToolButton*>(name);
            QVERIFY2(button != nullptr && button->isVisible(), qPrintable(name));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        editing.settle();

        QCOMPARE(editing.core.takeSentEvents(), sent);
        QCOMPARE(ChatHandler::_instance().editIndex(), ChatHandler::kNoEdit);
        // Asked from the list again, because the pointer taken above may no longer be valid once
        // the editor has closed.
        QVERIFY(editing.list->editor() == nullptr);
        // The row shows the message as it was until the server answers.
        QVERIFY(editing.row(4) != nullptr);
        QVERIFY(editing.list->viewOf(4)->selectableText().contains("my second"));
        QVERIFY(!editing.row(4)->editButton()->isVisible());
    }

    // The editor's steps without widgets: the actions in order -> what the
    // editor is told to do at the last one, and the step it is left in.
    void stateSteps_data() {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("asking");
        using O = EditingChatState::Outcome;
        QTest::newRow("confirm") << "confirm" << int(O::SubmitEdit) << false;
        QTest::newRow("cancel") << "cancel" << int(O::EndEditing) << false;
        QTest::newRow("delete only asks") << "delete" << int(O::Nothing) << true;
        QTest::newRow("delete twice still asks") << "delete delete" << int(O::Nothing) << true;
        // "delete" returns Nothing and moves to the question; "confirmDelete" then returns Delete
        // and leaves it. The last row of the table shows that confirmDelete without the question
        // does nothing.
        QTest::newRow("delete, its confirm") << "delete confirmDelete" << int(O::Delete) << false;
        // confirm() depends on the step: while the question is open it answers it and yields
        // Delete, otherwise it yields SubmitEdit.
        QTest::newRow("delete, confirm (Ctrl+Enter)")
            << "delete confirm" << int(O::Delete) << false;
        // cancel() also has two meanings. While asking it only goes back to writing and returns
        // Nothing; a cancel while writing returns EndEditing.
        QTest::newRow("delete, cancel withdraws the question")
            << "delete cancel" << int(O::Nothing) << false;
        QTest::newRow("delete, cancel, confirm saves the text")
            << "delete cancel confirm" << int(O::SubmitEdit) << false;
        QTest::newRow("its confirm without the question")
            << "confirmDelete" << int(O::Nothing) << false;
    }
    void stateSteps() {
        QFETCH(QString, actions);
        QFETCH(int, outcome);
        QFETCH(bool, asking);
        EditingChatState state;
        EditingChatState::Outcome last = EditingChatState::Outcome::Nothing;
        for (const QString& action : actions.split(' ')) {
            // Overwritten at each step, so just the last action's outcome is compared. For "delete
            // cancel confirm" that is SubmitEdit, and the two Nothings before it go unchecked.
            last = action == "confirm"         ? state.confirm()
                   : action == "cancel"        ? state.cancel()
                   : action == "delete"        ? state.requestDelete()
                   : action == "confirmDelete" ? state.confirmDelete()
                                               : EditingChatState::Outcome::Nothing;
        }
        QCOMPARE(int(last), outcome);
        QCOMPARE(state.step() == EditingChatState::Step::AskingToDelete, asking);
    }

    // Fast clicks where the delete control appears (the editor opens under
    // a double click) never delete: the question's text takes its place.
    void repeatedClicksNeverDelete_data() {
        QTest::addColumn<int>("system");
        QTest::addColumn<int>("clicks");  // after the double click that opens the editor
        QTest::newRow("triple click") << int(OperatingSystem::Linux) << 1;
        // The double click that opens the editor counts as two, so 3 more make five. The first of
        // them presses the delete control and the other two land on the question.
        QTest::newRow("five clicks") << int(OperatingSystem::Linux) << 3;
    }
    void repeatedClicksNeverDelete() {
        QFETCH(int, system);
        QFETCH(int, clicks);
        EditingFixture editing(static_cast<OperatingSystem>(system));
        // Where the delete control stands once the editor is open.
        ChatHandler::_instance().changeEditIndex(4);
        // The editor is opened once only to measure where its delete control stands, then closed
        // again. The positions are kept by value, because the button does not outlive this editor.
        editing.settle();
        QToolButton* del = editing.list->editor()->deleteButton();
        const QPoint at = del->mapTo(&editing.window, del->rect().center());
        const QRect delPlace = del->geometry();
        ChatHandler::_instance().changeEditIndex(ChatHandler::kNoEdit);
        editing.settle();
        // Objects released with deleteLater() go away only when their deferred delete event is
        // handled, and no event loop runs here. Handling those events now keeps a closed editor
        // from being what childAt() finds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QWidget* target = editing.window.childAt(at);
        QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(&editing.window, at));
        editing.settle();
        QVERIFY(editing.list->editor() != nullptr);
        for (int i = 0; i < clicks; ++i) {
            // Looked up afresh for every click, as a real pointer would hit whatever is there now:
            // a click can swap the widget under the same point.
            QWidget* under = editing.window.childAt(at);
            QVERIFY(under != nullptr);
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&editing.window, at));
            editing.settle();
        }
        QCOMPARE(editing.core.takeSentEvents(), QList<QVariantList>{});
        EditingChat* editor = editing.list->editor();
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->state().step(), EditingChatState::Step::AskingToDelete);
        QVERIFY(editor->deleteQuestion()->isVisible());
        QCOMPARE(editor->deleteQuestion()->text(), "Delete this message?");
        QCOMPARE(editing.window.childAt(at), editor->deleteQuestion());
        // Both answers must be clear of the delete control's whole rectangle, not just its centre,
        // so a repeated click that strays a little still cannot hit them.
        QVERIFY(!editor->confirmDeleteButton()->geometry().intersects(delPlace));
        QVERIFY(!editor->keepButton()->geometry().intersects(delPlace));
    }

    // Keys in the editor: it has the focus at once; Enter writes a line
    // break, Ctrl+Enter confirms, Escape cancels (the question first).
    void keysOfTheEditor_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QList<QVariantList>>("sent");
        QTest::addColumn<bool>("open");
        // The line break is expected after "my second", so this row also shows that the cursor
        // starts at the end of the text.
        QTest::newRow("Enter, then Ctrl+Enter")
            << "enter ctrl+enter"
            << QList<QVariantList>{{"edit", EditingFixture::record(4, "my second\n")}} << false;
        // The keypad's key is Key_Enter, a different code from the main Key_Return, and has to
        // confirm as well.
        QTest::newRow("keypad Ctrl+Enter")
            << "ctrl+keypad"
            << QList<QVariantList>{{"edit", EditingFixture::record(4, "my second")}} << false;
        QTest::newRow("Escape") << "escape" << QList<QVariantList>{} << false;
        QTest::newRow("delete, Escape withdraws the question")
            << "delete escape" << QList<QVariantList>{} << true;
        QTest::newRow("delete, Escape, Escape")
            << "delete escape escape" << QList<QVariantList>{} << false;
        QTest::newRow("delete, Ctrl+Enter")
            << "delete ctrl+enter"
            << QList<QVariantList>{{"delete", EditingFixture::record(4, "my second")}} << false;
    }
    void keysOfTheEditor() {
        QFETCH(QString, keys);
        QFETCH(QList<QVariantList>, sent);
        QFETCH(bool, open);
        EditingFixture editing;
        editing.doubleClick(4);
        QPointer<EditingChat> editor = editing.list->editor();
        QVERIFY(editor);
        // QWidget::focusWidget() tells which child holds the focus within this window, even if the
        // window system has not made the window active.
        QCOMPARE(editing.window.focusWidget(), editor->field());
        for (const QString& key : keys.split(' ')) {
            // Keys go to whatever has the focus at that moment, not to a fixed field. After a
            // click on delete, this checks that Escape and Ctrl+Enter still reach the editor
            // wherever the focus went.
            QWidget* focused = editing.window.focusWidget();
            QVERIFY(focused != nullptr);
            if (key == "enter") {
                QTest::keyClick(focused, Qt::Key_Return);
            } else if (key == "ctrl+enter") {
                QTest::keyClick(focused, Qt::Key_Return, Qt::ControlModifier);
            } else if (key == "ctrl+keypad") {
                QTest::keyClick(focused, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
            } else if (key == "escape") {
                QTest::keyClick(focused, Qt::Key_Escape);
            } else if (key == "delete") {
                QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
            }
            editing.settle();
        }
        QCOMPARE(editing.core.takeSentEvents(), sent);
        QCOMPARE(editing.list->editor() != nullptr, open);
        if (open) {
            QCOMPARE(editor->state().step(), EditingChatState::Step::Writing);
            QVERIFY(editor->deleteButton()->isVisible());
            QVERIFY(!editor->deleteQuestion()->isVisible());
        }
    }

    void serverDeletingTheEditedItemClosesTheEditor() {
        EditingFixture editing;
        editing.doubleClick(1);
        // Makes the text differ from the stored message, so the empty list of sent events below
        // proves that unsaved text is dropped and not submitted.
        editing.list->editor()->field()->setPlainText("unsaved");
        editing.core.serverEvent("\"delete\"," + itemJson(1, "me", "Default", ""));
        editing.settle();
        QVERIFY(editing.list->editor() == nullptr);
        QCOMPARE(editing.core.takeSentEvents(), QList<QVariantList>{});
        // The edit index alone does not tell whether an editor is open: here it still names item 1
        // while list->editor() is null.
        QCOMPARE(ChatHandler::_instance().editIndex(), 1);  // until another edit starts
    }

    // Taking out a line break must not move the confirm control from under
    // the pointer: the editor's row does not shrink while it is open.
    void confirmStaysPutWhenTheTextLosesALine_data() {
        QTest::addColumn<qint64>("index");
        QTest::newRow("newest row") << qint64(4);
        QTest::newRow("oldest row") << qint64(1);
    }
    void confirmStaysPutWhenTheTextLosesALine() {
        QFETCH(qint64, index);
        EditingFixture editing;
        editing.doubleClick(index);
        EditingChat* editor = editing.list->editor();
        QVERIFY(editor != nullptr);
        QTextEdit* field = editor->field();
        // With the cursor at the end, Return adds one line break and Backspace removes exactly
        // that one, which brings back the original text.
        field->moveCursor(QTextCursor::End);
        QSignalSpy grew(editor, &EditingChat::heightChanged);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(grew.count() > 0);
        editing.settle();
        QToolButton* confirm = editor->confirmButton();
        // Taken after the row has grown, so growing may move the control and only the shrinking is
        // judged. Global coordinates catch any cause of movement, be it the layout, the row or
        // scrolling.
        const QPoint before = confirm->mapToGlobal(confirm->rect().center());

        // A second spy is needed because the first has already counted a signal, and waiting on it
        // would end at once.
        QSignalSpy shrank(editor, &EditingChat::heightChanged);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->toPlainText(), index == 4 ? "my second" : "my first");
        // The editor still reports the lost line. Comparing positions before that report would
        // pass without the list having had anything to react to.
        QTRY_VERIFY(shrank.count() > 0);
        editing.settle();
        QCOMPARE(confirm->mapToGlobal(confirm->rect().center()), before);
        QVERIFY(editor->isVisible());
    }

    void controlsStandInARowOrOnAndroidInAColumn() {
        for (OperatingSystem system : {OperatingSystem::Linux, OperatingSystem::Android}) {
            EditingFixture editing(system);
            // Opened through the handler, so the layout check does not depend on which gesture
            // starts editing on each system.
            ChatHandler::_instance().changeEditIndex(4);
            editing.settle();
            const EditingChat* editor = editing.list->editor();
            const QRect del = editor->deleteButton()->geometry();
            const QRect cancel = editor->cancelButton()->geometry();
            const QRect confirm = editor->confirmButton()->geometry();
            if (system == OperatingSystem::Android) {
                QCOMPARE(del.left(), cancel.left());
                QVERIFY(del.bottom() < cancel.top() && cancel.bottom() < confirm.top());
                // Two clicks on delete: the second lands on the question,
                // which has taken the delete control's place.
                QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
                // There is no settle() after the click: the question has to be in place as soon as
                // the click returns, or a fast second click could find something else. The
                // rectangle was copied earlier, so it still marks where delete stood.
                QWidget* under = editor->childAt(del.center());
                QCOMPARE(under, editor->deleteQuestion());
                QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(editor, del.center()));
                QCOMPARE(editing.core.takeSentEvents(), QList<QVariantList>{});
                QVERIFY(!editor->confirmDeleteButton()->geometry().intersects(del));
                QVERIFY(!editor->keepButton()->geometry().intersects(del));
            } else {
                QCOMPARE(del.top(), cancel.top());
                // right() is the last pixel inside, hence the extra 1. A control covering pixels
                // 10 to 29 and the next one starting at 33 leave 33 - 29 - 1 = 3 pixels between
                // them.
                QCOMPARE(cancel.left() - del.right() - 1, EditingChat::kControlSpacing);
                QCOMPARE(confirm.left() - cancel.right() - 1, EditingChat::kControlSpacing);
                QCOMPARE(editor->width() - confirm.right() - 1, EditingChat::kControlSpacing);
            }
        }
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates in this program; the guiless variant would
// provide only a QCoreApplication.
QTEST_MAIN(TestEditingChat)
#include "test_editing_chat.moc"
