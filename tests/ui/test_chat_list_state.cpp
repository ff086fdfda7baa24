// The message list's geometry without widgets: row positions over many rows,
// and which rows stay put when rows are added, removed or re-measured.
#include <QRandomGenerator>
#include <QTest>
#include <climits>

#include "data/chat_item.h"
#include "ui/chat_list_state.h"
#include "ui/expanded_items.h"
#include "ui/row_heights.h"

namespace {

// Builds a store list from scattered item indices, in the order given. All items share one author
// and one text, so only the index tells them apart.
ChatHandler::ChatList items(std::initializer_list<qint64> indices) {
    ChatHandler::ChatList list;
    for (qint64 index : indices) {
        list.push_back(std::make_unique<ChatItem>(index, "bob", "Default", "x", ChatItem::kText));
    }
    return list;
}

// Both ends are included, so range(100, 159) gives 60 items. The list owns its items through
// unique_ptr and cannot be copied, so the tests build each longer list afresh.
ChatHandler::ChatList range(qint64 first, qint64 last) {
    ChatHandler::ChatList list;
    for (qint64 index = first; index <= last; ++index) {
        list.push_back(std::make_unique<ChatItem>(index, "bob", "Default", "x", ChatItem::kText));
    }
    return list;
}

// With a fixed guess the sums are easy to follow: margins aside, 3 rows take 150 pixels and fit a
// viewport of 500, while 30 rows take 1500 and do not.
const ChatListState::Estimate kFifty = [](const ChatItem&) { return 50; };

}  // namespace

class TestChatListState : public QObject {
    Q_OBJECT
  private slots:
    // Truncating keeps the sums of the rows that stay, and appends after it
    // sum as if the cut rows had never been.
    void truncatedRowHeightsAgreeWithPlainSums() {
        QRandomGenerator random(11);
        RowHeights heights;
        std::vector<int> plain;
        for (int step = 0; step < 2000; ++step) {
            if (random.bounded(8) == 0 && !plain.empty()) {
                const int keep = random.bounded(int(plain.size()) + 1);
                plain.resize(size_t(keep));
                heights.truncate(keep);
            } else {
                plain.push_back(random.bounded(1, 90));
                heights.append(plain.back());
            }
            qint64 sum = 0;
            for (int row = 0; row < int(plain.size()); ++row) {
                sum += plain[size_t(row)];
            }
            QCOMPARE(heights.size(), int(plain.size()));
            QCOMPARE(heights.total(), sum);
        }
    }

    // Rows after the last item (sends not confirmed yet): new items go in
    // before them, measured rows of both keep their heights, and a tail
    // row that goes leaves the rows in view where they were.
    void tailRowsFollowTheItems() {
        ChatListState state;
        state.setViewportHeight(200);
        constexpr qint64 kTail = qint64(1) << 62;
        ChatHandler::ChatList list = range(0, 19);
        const auto tailItem = std::make_unique<ChatItem>(kTail, "me", "Default", "x", "t");
        state.apply("Default", list, 0, kFifty, {tailItem.get()});
        QCOMPARE(state.rowCount(), 21);
        QCOMPARE(state.tailRows(), 1);
        QCOMPARE(state.row(20).index, kTail);
        state.setRowHeight(20, 80);
        state.setRowHeight(19, 70);

        list.push_back(std::make_unique<ChatItem>(20, "bob", "Default", "x", "t"));
        state.apply("Default", list, 0, kFifty, {tailItem.get()});
        QCOMPARE(state.rowCount(), 22);
        QCOMPARE(state.row(20).index, qint64(20));
        QCOMPARE(state.row(21).index, kTail);
        QCOMPARE(state.rowHeight(21), 80);
        QCOMPARE(state.rowHeight(19), 70);
        QVERIFY(state.row(21).measured);

        state.setOffset(400);
        const int first = state.rowsBetween(0, 1).first;
        const qint64 shownIndex = state.row(first).index;
        const qint64 shownY = state.rowY(first);
        state.apply("Default", list, 0, kFifty, {});
        QCOMPARE(state.rowCount(), 21);
        QCOMPARE(state.tailRows(), 0);
        QCOMPARE(state.rowY(state.findRow(shownIndex)), shownY);
    }

    void rowHeightsAgreeWithPlainSums() {
        // Appends, changes and rebuilds in a fixed pseudo-random order,
        // checked against sums made the slow way.
        QRandomGenerator random(7);
        RowHeights heights;
        std::vector<int> plain;
        for (int step = 0; step < 3000; ++step) {
            const int what = random.bounded(10);
            // About six steps in ten append. The empty check makes the very first step append too,
            // because changing a height needs an existing row to pick.
            if (what < 6 || plain.empty()) {
                plain.push_back(random.bounded(0, 90));
                heights.append(plain.back());
            } else if (what < 9) {
                const int row = random.bounded(int(plain.size()));
                plain[size_t(row)] = random.bounded(0, 90);
                heights.set(row, plain[size_t(row)]);
            } else {
                // An insertion at the front shifts every row, so the heights are rebuilt from the
                // whole vector.
                plain.insert(plain.begin(), random.bounded(1, 90));
                heights.assign(plain);
            }
            if (step % 97 == 0) {
                qint64 sum = 0;
                for (int row = 0; row < int(plain.size()); ++row) {
                    QCOMPARE(heights.top(row), sum);
                    // A row of height 0 covers no pixel, so no position leads to it. With heights
                    // 30, 0 and 20 the tops are 0, 30 and 30, and position 30 belongs to row 2.
                    if (plain[size_t(row)] > 0) {
                        QCOMPARE(heights.rowAt(sum), row);
                        QCOMPARE(heights.rowAt(sum + plain[size_t(row)] - 1), row);
                    }
                    sum += plain[size_t(row)];
                }
                QCOMPARE(heights.total(), sum);
                // The position just past the last pixel gives the row count, not the last row.
                QCOMPARE(heights.rowAt(sum), int(plain.size()));
            }
        }
    }

    void atTheBottomTheNewestRowStaysAtTheEdge() {
        ChatListState state;
        state.setViewportHeight(500);
        ChatHandler::ChatList list = range(1, 3);
        state.apply("Default", list, 0, kFifty);
        // Rows that fit sit at the bottom.
        QCOMPARE(state.rowY(2) + 50, 500 - ChatListState::kMargin);
        QCOMPARE(state.maxOffset(), 0);

        ChatHandler::ChatList more = range(1, 30);
        state.apply("Default", more, 0, kFifty);
        // Offset 0 is the bottom of the list, so it stays 0 while 27 newer rows push the old ones
        // up.
        QCOMPARE(state.offset(), 0);
        QCOMPARE(state.rowY(29) + 50, 500 - ChatListState::kMargin);
        state.setRowHeight(29, 80);  // measured taller: grows upwards
        QCOMPARE(state.rowY(29) + 80, 500 - ChatListState::kMargin);
    }

    void scrolledUpTheRowsInViewStay() {
        ChatListState state;
        state.setViewportHeight(500);
        ChatHandler::ChatList list = range(100, 159);
        state.apply("Default", list, 0, kFifty);
        state.setOffset(1000);
        // The first row may be cut by the top edge, so the row after it is the one followed.
        const int firstInView = state.rowsBetween(0, 500).first + 1;
        const qint64 index = state.row(firstInView).index;
        const qint64 y = state.rowY(firstInView);

        // Looks the row up by item index on each call, because its row number changes: the 100
        // items added above move it down by 100 rows.
        const auto stays = [&] { return state.rowY(state.findRow(index)) == y; };
        ChatHandler::ChatList older = range(0, 159);  // a page above
        // In this test the number passed here rises for a page above and for a deletion, and stays
        // the same when rows are only added below.
        state.apply("Default", older, 1, kFifty);
        QVERIFY(stays());
        ChatHandler::ChatList newer = range(0, 165);  // messages below
        state.apply("Default", newer, 1, kFifty);
        QVERIFY(stays());
        state.setRowHeight(state.findRow(165), 300);  // measured below the view
        QVERIFY(stays());
        state.setRowHeight(state.findRow(index) + 1, 10);  // in view, below the anchor
        QVERIFY(stays());
        state.setRowHeight(0, 400);  // far above
        QVERIFY(stays());
        ChatHandler::ChatList fewer = range(0, 160);  // deleted below
        state.apply("Default", fewer, 2, kFifty);
        QVERIFY(stays());

        // Another channel starts at its newest row.
        ChatHandler::ChatList other = items({1, 2});
        state.apply("news", other, 2, kFifty);
        QCOMPARE(state.offset(), 0);
        QCOMPARE(state.rowCount(), 2);
    }

    // The row above the oldest item comes and goes without moving the rows
    // in view; at the very top it is what the user sees first.
    void topRowKeepsTheViewInPlace_data() {
        QTest::addColumn<qint64>("offset");
        QTest::newRow("scrolled up") << qint64(1000);
        QTest::newRow("at the oldest row") << qint64(INT_MAX);  // shows the row
        QTest::newRow("at the newest row") << qint64(0);
    }

    void topRowKeepsTheViewInPlace() {
        QFETCH(qint64, offset);
        ChatListState state;
        state.setViewportHeight(500);
        ChatHandler::ChatList list = range(100, 159);
        state.apply("Default", list, 0, kFifty);
        state.setOffset(offset);
        const int firstInView = state.rowsBetween(0, 500).first;
        const qint64 index = state.row(firstInView).index;
        const qint64 y = state.rowY(firstInView);
        const qint64 wasMax = state.maxOffset();

        const bool atTop = offset == INT_MAX;
        state.setTopRow(ChatListState::TopRow::LoadingOlder, 30);
        QCOMPARE(state.topRow(), ChatListState::TopRow::LoadingOlder);
        QCOMPARE(state.maxOffset(), wasMax + 30);
        QCOMPARE(state.topRowY() + 30, state.rowY(0));
        if (atTop) {
            // What the user scrolled up for: the row comes into view above.
            QCOMPARE(state.topRowY(), ChatListState::kMargin);
            QCOMPARE(state.rowY(state.findRow(index)), y + 30);
            return;
        }
        QCOMPARE(state.rowY(state.findRow(index)), y);
        // The page arrives above, and the request ends with it.
        ChatHandler::ChatList older = range(80, 159);
        state.apply("Default", older, 1, kFifty);
        state.setTopRow(ChatListState::TopRow::None, 30);
        QCOMPARE(state.topRowHeight(), 0);
        QCOMPARE(state.rowY(state.findRow(index)), y);
        QCOMPARE(state.maxOffset(), wasMax + 20 * 50);

        // Nothing older: the start's row tops the column, reached by
        // scrolling to the very top.
        state.setTopRow(ChatListState::TopRow::StartOfChannel, 30);
        QCOMPARE(state.rowY(state.findRow(index)), y);
        state.setOffset(INT_MAX);
        QCOMPARE(state.topRowY(), ChatListState::kMargin);
    }

    // Items arriving below while scrolled up are counted until the view is
    // back at the newest row; older pages and edits are not new messages.
    void newMessagesBelowAreCounted() {
        ChatListState state;
        state.setViewportHeight(500);
        ChatHandler::ChatList list = range(100, 159);
        state.apply("Default", list, 0, kFifty);
        ChatHandler::ChatList newer = range(100, 160);
        state.apply("Default", newer, 0, kFifty);
        QCOMPARE(state.unseenBelow(), 0);  // seen: the view follows the newest row

        state.setOffset(1000);
        ChatHandler::ChatList appended = range(100, 162);
        state.apply("Default", appended, 0, kFifty);
        QCOMPARE(state.unseenBelow(), 2);
        ChatHandler::ChatList older = range(50, 162);  // a page above
        state.apply("Default", older, 1, kFifty);
        QCOMPARE(state.unseenBelow(), 2);
        ChatHandler::ChatList mixed = range(40, 165);  // a rewrite bringing both
        state.apply("Default", mixed, 2, kFifty);
        QCOMPARE(state.unseenBelow(), 5);
        QVERIFY(state.offset() > 0);

        state.setOffset(0);
        QCOMPARE(state.unseenBelow(), 0);
        state.setOffset(1000);
        ChatHandler::ChatList more = range(40, 166);
        state.apply("Default", more, 2, kFifty);
        QCOMPARE(state.unseenBelow(), 1);
        ChatHandler::ChatList other = items({1, 2});
        state.apply("news", other, 2, kFifty);
        QCOMPARE(state.unseenBelow(), 0);  // another channel starts at its newest
    }

    void unchangedRowsKeepTheirMeasurements() {
        ChatListState state;
        state.setViewportHeight(500);
        ChatHandler::ChatList list = range(1, 5);
        state.apply("Default", list, 0, kFifty);
        state.setRowHeight(2, 70);
        // An edit replaces item 4 (a new revision): only that row is new.
        list[3] = std::make_unique<ChatItem>(4, "bob", "Default", "edited", ChatItem::kText);
        // The new estimate is 20, so a row that was estimated again would show it. Row 0 was never
        // measured and still keeps its 50; only the row whose item was replaced takes the new
        // value.
        state.apply("Default", list, 1, [](const ChatItem&) { return 20; });
        QCOMPARE(state.rowHeight(2), 70);
        QVERIFY(state.row(2).measured);
        QCOMPARE(state.rowHeight(3), 20);
        QVERIFY(!state.row(3).measured);
        QCOMPARE(state.rowHeight(0), 50);
    }

    // How far messages are open, by channel and index: one step until
    // "Show more", then one more each time; forgotten with the item.
    void expandedItemsAreKeptByChannelAndIndex() {
        ExpandedItems expanded;
        QCOMPARE(expanded.stepsOf("Default", 4), 1);
        QCOMPARE(expanded.expand("Default", 4), 2);
        QCOMPARE(expanded.expand("Default", 4), 3);
        QCOMPARE(expanded.expand("news", 4), 2);
        QCOMPARE(expanded.stepsOf("Default", 4), 3);
        QCOMPARE(expanded.stepsOf("Default", 5), 1);
        QCOMPARE(expanded.size(), 2);
        expanded.keepIf([](const QString& channel, qint64) { return channel == "news"; });
        QCOMPARE(expanded.stepsOf("Default", 4), 1);
        QCOMPARE(expanded.stepsOf("news", 4), 2);
        QCOMPARE(expanded.size(), 1);
    }
};

QTEST_MAIN(TestChatListState)
#include "test_chat_list_state.moc"
