// The message list against the real stores, with the test playing the chat
// server: which rows it shows and where, when it asks for older items, and
// that nothing the user looks at moves when rows arrive.
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/chat_handler.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "support/chat_core_fixture.h"
#include "support/chat_list_window.h"
#include "ui/chat_list.h"
#include "ui/display_chat_item.h"
#include "ui/filled_button.h"

namespace {

// A backlog page of the items first..last of one channel.
QString page(qint64 first, qint64 last, const QString& channel = "Default") {
    QStringList items;
    for (qint64 index = first; index <= last; ++index) {
        items.append(itemJson(index, index % 3 == 0 ? "me" : "bob", channel,
                              QStringLiteral("message %1").arg(index)));
    }
    return QStringLiteral(R"("backlogFill",[%1])").arg(items.join(','));
}

// A window that is all message list.
struct ListWindow : ChatListWindow {
    using ChatListWindow::ChatListWindow;

    QScrollBar& bar() { return *list->verticalScrollBar(); }
    int viewportHeight() const { return list->viewport()->height(); }

    // Where the row of the item lies in the viewport, from its widget.
    int rowTop(qint64 index) const {
        DisplayChat* row = list->rowWidget(index);
        return row == nullptr ? INT_MIN : row->geometry().top();
    }

    // One notch of the mouse wheel towards older rows.
    void wheelUp() {
        QWheelEvent up(QPointF(50, 50), list->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &up);
    }

    int messageRequests(ChatCoreFixture& core) const {
        int count = 0;
        for (const QVariantList& event : core.takeSentEvents()) {
            count += event.value(0).toString() == "messageRequest" ? 1 : 0;
        }
        return count;
    }
};

// Whether anything but the background is painted in area of the list's
// viewport.
bool drawsSomething(ChatList& list, const QRect& area) {
    const QImage picture = list.viewport()->grab().toImage();
    const QRgb background = picture.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (picture.pixel(x, y) != background) {
                return true;
            }
        }
    }
    return false;
}

// A message of one word of 1 MiB: shown collapsed, laid out in segments.
QString oneLongWord() {
    QString word(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < word.size(); ++i) {
        word[i] = QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789"[(i * 7) % 36]);
    }
    return word;
}

}  // namespace

class TestChatList : public QObject {
    Q_OBJECT
  private slots:
    void rowsFollowTheStore() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(1, 3));
        core.serverEvent(page(7, 7, "news"));
        ListWindow shown;
        QCOMPARE(shown.rowIndices(), (std::vector<qint64>{1, 2, 3}));

        // Rows that fit sit at the bottom, oldest first, each with a divider
        // above it.
        const int bottom = shown.list->rowWidget(3)->geometry().bottom() + 1;
        QCOMPARE(bottom, shown.viewportHeight() - ChatListState::kMargin);
        QVERIFY(shown.rowTop(1) < shown.rowTop(2));
        QVERIFY(shown.rowTop(2) < shown.rowTop(3));
        QVERIFY(shown.rowTop(1) > ChatListState::kMargin);
        const QImage picture = shown.list->viewport()->grab().toImage();
        const QColor divider = shown.list->palette().color(QPalette::Mid);
        for (qint64 index : {1, 2, 3}) {
            QCOMPARE(picture.pixelColor(ChatListState::kMargin + 3, shown.rowTop(index)).rgb(),
                     divider.rgb());
        }

        // An edit replaces one rendering; the others stay as they were.
        ChatItemTest* untouched = shown.list->viewOf(1);
        core.serverEvent("\"edit\"," + itemJson(2, "bob", "Default", "changed"));
        shown.settle();
        QVERIFY(shown.list->viewOf(2)->selectableText().contains("changed"));
        QCOMPARE(shown.list->viewOf(1), untouched);

        // A deletion removes one row; a new message adds one at the bottom.
        core.serverEvent("\"delete\"," + itemJson(1, "bob", "Default", ""));
        core.serverEvent("\"chatMessage\"," + itemJson(4, "bob", "Default", "newest"));
        shown.settle();
        QCOMPARE(shown.rowIndices(), (std::vector<qint64>{2, 3, 4}));
        QCOMPARE(shown.list->rowWidget(4)->geometry().bottom() + 1,
                 shown.viewportHeight() - ChatListState::kMargin);

        // Another channel shows its own rows, from the newest.
        ChatHandler::_instance().changeChannel("news");
        shown.settle();
        QCOMPARE(shown.rowIndices(), (std::vector<qint64>{7}));
        QCOMPARE(shown.list->state().offset(), 0);
    }

    void asksForOlderItemsOnlyAtTheExactTop() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(100, 199));
        ListWindow shown;
        QVERIFY(shown.bar().maximum() > 0);
        QCOMPARE(shown.bar().value(), shown.bar().maximum());  // the newest row in view

        shown.bar().setValue(1);  // one pixel short of the top
        QCOMPARE(shown.messageRequests(core), 0);
        shown.bar().setValue(0);
        QCOMPARE(shown.messageRequests(core), 1);
        // Further scrolling at the top, and away and back, while the answer
        // is outstanding: still the one request.
        shown.wheelUp();
        shown.bar().setValue(5);
        shown.bar().setValue(0);
        QCOMPARE(shown.messageRequests(core), 0);
    }

    void rowsThatFitNeverAskForOlderItems() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(1, 2));
        ListWindow shown;
        QCOMPARE(shown.bar().maximum(), 0);
        shown.wheelUp();
        ChatHandler::_instance().scrollController.jumpTo(100);
        core.serverEvent("\"chatMessage\"," + itemJson(3, "bob", "Default", "newest"));
        shown.settle();
        QCOMPARE(shown.messageRequests(core), 0);
    }

    void olderPageArrivesAboveWithoutMovingTheView() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(100, 159));
        ListWindow shown;
        shown.bar().setValue(0);
        QCOMPARE(shown.messageRequests(core), 1);
        const std::vector<qint64> inView = [&] {
            std::vector<qint64> indices;
            for (qint64 index = 100; index < 160; ++index) {
                if (shown.list->rowWidget(index) != nullptr) {
                    indices.push_back(index);
                }
            }
            return indices;
        }();
        QVERIFY(inView.size() > 3);
        std::vector<int> tops;
        for (qint64 index : inView) {
            tops.push_back(shown.rowTop(index));
        }

        core.serverEvent(page(0, 99));
        shown.settle();
        for (size_t i = 0; i < inView.size(); ++i) {
            QCOMPARE(shown.rowTop(inView[i]), tops[i]);
        }
        QCOMPARE(shown.rowIndices().front(), 0);
        QVERIFY(shown.bar().value() > 0);  // no longer at the top: no new request
        QCOMPARE(shown.messageRequests(core), 0);

        // Scrolled up, a new message below does not move the view either;
        // scrolling back down shows it at the bottom edge.
        core.serverEvent("\"chatMessage\"," +
                         itemJson(160, "bob", "Default", "a longer message that may wrap"));
        shown.settle();
        for (size_t i = 0; i < inView.size(); ++i) {
            QCOMPARE(shown.rowTop(inView[i]), tops[i]);
        }
        shown.bar().setValue(shown.bar().maximum());
        QCOMPARE(shown.list->rowWidget(160)->geometry().bottom() + 1,
                 shown.viewportHeight() - ChatListState::kMargin);
    }

    // Paging back tells how it stands: a thin row says a page is being
    // loaded, then, when the server has nothing older, where the channel
    // starts; from then on the top asks for nothing.
    void pagingBackShowsLoadingThenTheStart() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(100, 159));
        ListWindow shown;
        QCOMPARE(shown.list->topRowText(), QString());
        shown.bar().setValue(0);
        QCOMPARE(shown.messageRequests(core), 1);
        shown.settle();
        QCOMPARE(shown.list->topRowText(), "Loading older messages\u2026");
        QCOMPARE(shown.list->state().topRowY(), ChatListState::kMargin);  // in view, on top
        const QRect topRow(ChatListState::kMargin, ChatListState::kMargin, 300,
                           shown.list->state().topRowHeight());
        QVERIFY2(drawsSomething(*shown.list, topRow), "the row's text is drawn");

        core.serverEvent(page(80, 99));
        shown.settle();
        QCOMPARE(shown.list->topRowText(), QString());
        shown.bar().setValue(0);
        QCOMPARE(shown.messageRequests(core), 1);
        core.serverEvent(R"("backlogFill",[])");
        shown.settle();
        QCOMPARE(shown.list->topRowText(), "Start of #Default");
        shown.bar().setValue(0);
        QCOMPARE(shown.list->state().topRowY(), ChatListState::kMargin);
        shown.bar().setValue(40);
        shown.bar().setValue(0);
        QCOMPARE(shown.messageRequests(core), 0);
        // Another channel has a start of its own.
        ChatHandler::_instance().changeChannel("news");
        shown.settle();
        QCOMPARE(shown.list->topRowText(), QString());
    }

    // Scrolled up, messages arriving below bring up the control with their
    // count; a click or End goes back to the newest row and it goes.
    void newMessagesControlCountsAndJumps_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click") << false;
        QTest::newRow("End") << true;
    }
    void newMessagesControlCountsAndJumps() {
        QFETCH(bool, byKey);
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(100, 159));
        ListWindow shown;
        FilledButton* control = shown.list->newMessagesButton();
        core.serverEvent("\"chatMessage\"," + itemJson(160, "bob", "Default", "seen"));
        shown.settle();
        QVERIFY2(!control->isVisible(), "at the newest row every message is seen");

        shown.bar().setValue(shown.bar().maximum() / 2);
        for (qint64 index : {161, 162}) {
            core.serverEvent("\"chatMessage\"," + itemJson(index, "bob", "Default", "below"));
        }
        shown.settle();
        QVERIFY(control->isVisible());
        QCOMPARE(control->text(), "New messages \u2193 (2)");
        QVERIFY(shown.list->viewport()->geometry().contains(control->geometry()));
        if (byKey) {
            QTest::keyClick(shown.list, Qt::Key_End);
        } else {
            QTest::mouseClick(control, Qt::LeftButton);
        }
        QCOMPARE(shown.list->state().offset(), 0);
        QVERIFY(!control->isVisible());
        QCOMPARE(shown.list->rowWidget(162)->geometry().bottom() + 1,
                 shown.viewportHeight() - ChatListState::kMargin);
    }

    // The user's own rows have a fill of their own; an item the server
    // edited shows "(edited)" right of its first line.
    void ownRowsAndEditedItemsStandOut() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(1, 3));  // 3 is mine
        ListWindow shown;
        const auto cornerOf = [&shown](qint64 index) {
            const QRect row = shown.list->rowWidget(index)->geometry();
            return shown.list->viewport()->grab().toImage().pixelColor(row.right() - 1,
                                                                       row.bottom() - 1);
        };
        const QColor background = shown.list->viewport()->grab().toImage().pixelColor(2, 2);
        QCOMPARE(cornerOf(2).rgb(), background.rgb());
        QVERIFY2(cornerOf(3).rgb() != background.rgb(), "an own row has its own fill");

        const QFont font = shown.list->rowWidget(3)->editButton()->font();
        const auto markArea = [&](qint64 index) {
            DisplayChat* row = shown.list->rowWidget(index);
            const int width = ChatList::editedMarkWidth(font);
            return QRect(row->geometry().right() - DisplayChat::kGap - width,
                         row->geometry().top() + DisplayChat::contentOrigin().y(), width,
                         QFontMetrics(font).height());
        };
        QVERIFY(!drawsSomething(*shown.list, markArea(2)));
        core.serverEvent("\"edit\"," + itemJson(2, "bob", "Default", "changed"));
        shown.settle();
        QVERIFY(shown.list->isEdited(2));
        QVERIFY(!shown.list->isEdited(1));
        QVERIFY2(drawsSomething(*shown.list, markArea(2)), "the edited mark is drawn");
    }

    void aFloodIsAppliedOncePerFrame() {
        ChatCoreFixture core;
        core.connectAs("me");
        ListWindow shown;
        for (qint64 index = 1; index <= 500; ++index) {
            core.serverEvent("\"chatMessage\"," +
                             itemJson(index, "bob", "Default", QStringLiteral("m%1").arg(index)));
        }
        // Nothing applied yet: the whole flood waits for the next frame.
        QCOMPARE(shown.list->state().rowCount(), 0);
        QTRY_COMPARE(shown.list->state().rowCount(), 500);
        QVERIFY(shown.list->rowWidget(500) != nullptr);
    }

    void editIndexOfAnotherChannelShowsNoEditor() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(1, 3));
        core.serverEvent(page(9, 9, "news"));
        ListWindow shown;
        ChatHandler::_instance().changeEditIndex(9);
        shown.settle();
        QVERIFY(shown.list->editor() == nullptr);
        ChatHandler::_instance().changeEditIndex(3);  // "me" wrote 3
        shown.settle();
        QVERIFY(shown.list->editor() != nullptr);
        QVERIFY(shown.list->editor()->isVisible());
    }

    void dragSelectsTextThatCopyPutsOnTheClipboard() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent("\"chatMessage\"," + itemJson(1, "bob", "Default", "hello there world"));
        ListWindow shown;
        DisplayChat* row = shown.list->rowWidget(1);
        ChatItemTest* view = shown.list->viewOf(1);
        // From the start of "bob: " to the far end of the line.
        const QPoint start = DisplayChat::contentOrigin() + QPoint(1, 5);
        const QPoint end = DisplayChat::contentOrigin() + QPoint(row->width() - 20, 5);
        QTest::mousePress(row, Qt::LeftButton, {}, start);
        QMouseEvent drag(QEvent::MouseMove, end, row->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &drag);
        QTest::mouseRelease(row, Qt::LeftButton, {}, end);
        QCOMPARE(shown.list->selectedText(), view->selectableText());
        QTest::keyClick(shown.list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), "bob: hello there world");

        // A click elsewhere ends the selection.
        QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(shown.list->selectedText(), QString());
    }

    // A long message shows in part; "Show more" opens it a step at a time,
    // and how far it is open belongs to the list, not to the row showing it:
    // it survives the row's recycling, and goes with the message. Copying
    // gives the whole message.
    void aLongMessageOpensStepByStepAndCopiesWhole() {
        ChatCoreFixture core;
        core.connectAs("me");
        const QString longText = oneLongWord();
        core.serverEvent("\"chatMessage\"," + itemJson(1, "bob", "Default", longText));
        ListWindow shown;
        DisplayChat* row = shown.list->rowWidget(1);
        QVERIFY(row != nullptr);
        ChatItemTest* view = shown.list->viewOf(1);
        QVERIFY(view->isCollapsed());
        const int collapsedHeight = shown.list->state().rowHeight(0);

        // Clicking "Show more", where the row shows it.
        shown.bar().setValue(shown.bar().maximum());
        const QPoint showMore = view->showMoreRect().center() + DisplayChat::contentOrigin();
        row = shown.list->rowWidget(1);
        QVERIFY(row != nullptr && row->rect().contains(showMore));
        QTest::mouseClick(row, Qt::LeftButton, {}, showMore);
        QCOMPARE(shown.list->expandedItems().stepsOf("Default", 1), 2);
        QCOMPARE(view->shownSteps(), 2);
        const int openedHeight = shown.list->state().rowHeight(0);
        QVERIFY2(openedHeight > collapsedHeight,
                 qPrintable(QString("%1 <= %2").arg(openedHeight).arg(collapsedHeight)));

        // Newer messages push the row out of view and its widget goes to
        // them; scrolled back, it is as open as it was.
        for (qint64 index = 2; index <= 60; ++index) {
            core.serverEvent("\"chatMessage\"," +
                             itemJson(index, "bob", "Default", QStringLiteral("m%1").arg(index)));
        }
        shown.settle();
        QVERIFY(shown.list->rowWidget(1) == nullptr);
        shown.bar().setValue(0);
        shown.messageRequests(core);
        QVERIFY(shown.list->rowWidget(1) != nullptr);
        QCOMPARE(shown.list->state().rowHeight(0), openedHeight);
        QCOMPARE(shown.list->viewOf(1)->shownSteps(), 2);

        // Select All and Ctrl+C copy all of it, not what is shown.
        shown.list->selectAllOf(1);
        QTest::keyClick(shown.list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text().size(), longText.size() + 5);
        QVERIFY(QGuiApplication::clipboard()->text() == "bob: " + longText);

        // A deleted message is forgotten, an edited one stays open.
        core.serverEvent("\"edit\"," + itemJson(1, "bob", "Default", longText + "!"));
        shown.settle();
        QCOMPARE(shown.list->expandedItems().stepsOf("Default", 1), 2);
        core.serverEvent("\"delete\"," + itemJson(1, "bob", "Default", ""));
        shown.settle();
        QCOMPARE(shown.list->expandedItems().size(), 0);
    }

    // Made narrower, a message opened many steps is laid out anew over a
    // few frames, never in one go, and its row follows.
    void anOpenedMessageFollowsANewWidthFrameByFrame() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent("\"chatMessage\"," + itemJson(1, "bob", "Default", oneLongWord()));
        ListWindow shown;
        for (int step = 0; step < 7; ++step) {
            shown.list->showMore(1);
        }
        ChatItemTest* view = shown.list->viewOf(1);
        QCOMPARE(view->shownSteps(), 8);
        QVERIFY(!view->layoutPending());

        shown.window.resize(500, 600);
        QVERIFY(view->layoutPending());
        QTRY_VERIFY(!view->layoutPending());
        QCOMPARE(shown.list->state().rowHeight(0), DisplayChat::kChromeHeight + view->height());
        QVERIFY(!view->showMoreRect().isEmpty());
    }

    // Dragging down past the text shown selects the whole message.
    void dragPastAShortenedMessageSelectsAllOfIt() {
        ChatCoreFixture core;
        core.connectAs("me");
        const QString longText = QString("line\n").repeated(1000);
        core.serverEvent("\"chatMessage\"," +
                         itemJson(1, "bob", "Default", QString(longText).replace("\n", "\\n")));
        ListWindow shown;  // its bottom in view, its top above
        DisplayChat* row = shown.list->rowWidget(1);
        ChatItemTest* view = shown.list->viewOf(1);
        QVERIFY(row != nullptr && view != nullptr);
        QVERIFY(view->isCollapsed());
        const QPoint start = DisplayChat::contentOrigin() + QPoint(1, 5);
        const QPoint end = DisplayChat::contentOrigin() + view->showMoreRect().center();
        QTest::mousePress(row, Qt::LeftButton, {}, start);
        QMouseEvent drag(QEvent::MouseMove, end, row->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &drag);
        QTest::mouseRelease(row, Qt::LeftButton, {}, end);
        QCOMPARE(shown.list->selectedText(), "bob: " + longText);
    }

    void fontChangesRedrawEveryRow() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(1, 3));
        ListWindow shown;
        const int before = shown.list->rowWidget(2)->height();
        for (int step = 0; step < 10; ++step) {
            TextStyleHandler::_instance().increaseFontSize();
        }
        QVERIFY(shown.list->rowWidget(2)->height() > before);
        QCOMPARE(shown.list->rowWidget(3)->geometry().bottom() + 1,
                 shown.viewportHeight() - ChatListState::kMargin);
    }
};

QTEST_MAIN(TestChatList)
#include "test_chat_list.moc"
