#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "data/chat_handler.h"
#include "ui/row_heights.h"

// The message list's own state, free of widgets: which rows the shown
// channel has (by item index and revision, never by item pointer), how tall
// each row is, and where the list is scrolled to.
//
// The scroll offset counts pixels from the newest row at the bottom edge (0)
// up to the oldest row at the top (maxOffset). Rows that do not fill the
// view sit at its bottom. Rows are added and re-measured in a way that keeps
// what the user looks at in place: at offset 0 the newest row stays at the
// bottom edge; scrolled up, the first row whose top is in view stays where it
// is, so older pages arriving above, new messages below and late
// measurements never move the rows in view.
//
// Above the oldest row there may be one more row that is not an item: a
// request for older items is out, or the server said there is nothing
// older. Below, the state counts the items that arrived while the user was
// scrolled up, until the view is back at the newest row.
class ChatListState {
  public:
    // Room around the column of rows.
    static constexpr int kMargin = 10;

    struct Row {
        qint64 index = 0;
        quint64 revision = 0;
        bool measured = false;
    };

    enum class TopRow { None, LoadingOlder, StartOfChannel };

    // A row's height before it was measured, made from its item.
    using Estimate = std::function<int(const ChatItem&)>;
    // Rows after the channel's last item (the user's sends the server has
    // not confirmed yet), with indices above every item's, in order.
    using Tail = std::vector<const ChatItem*>;

    // Brings the rows in line with the channel's items (sorted by index),
    // then the tail's. rewriteCount is the store's: while it stays the same,
    // only appends happened and only the new items are looked at. Another
    // channel than the one shown starts again at offset 0.
    void apply(const QString& channel, const ChatHandler::ChatList& items, quint64 rewriteCount,
               const Estimate& estimate, const Tail& tail = {});
    // Forgets every measurement (the font or the width changed) and takes
    // new estimates, keeping the rows in view in place.
    void reestimate(const ChatHandler::ChatList& items, const Estimate& estimate,
                    const Tail& tail = {});
    // How many of the rows, the last ones, are the tail's.
    int tailRows() const { return _tailRows; }

    void setViewportHeight(int height);
    int viewportHeight() const { return _viewportHeight; }

    qint64 offset() const { return _offset; }
    qint64 maxOffset() const;
    // Scrolls, within 0..maxOffset.
    void setOffset(qint64 offset);

    const QString& channel() const { return _channel; }
    int rowCount() const { return static_cast<int>(_rows.size()); }
    const Row& row(int row) const { return _rows[static_cast<size_t>(row)]; }
    int rowHeight(int row) const { return _heights.height(row); }
    // The row of the item with this index, or -1.
    int findRow(qint64 index) const;

    // Where row's top lies in the viewport.
    qint64 rowY(int row) const;
    // The rows that reach into viewport positions [top, bottom): first and
    // one past the last.
    std::pair<int, int> rowsBetween(qint64 top, qint64 bottom) const;

    // A row was measured (or its height changed); keeps the view in place.
    void setRowHeight(int row, int height);

    // The row above the oldest item, and its height (0 for none). The rows
    // in view stay in place when it comes or goes, except at the very top:
    // there the view stays at the top, showing the new row.
    void setTopRow(TopRow row, int height);
    TopRow topRow() const { return _topRow; }
    int topRowHeight() const { return _topRowHeight; }
    // Where the top row's top lies in the viewport.
    qint64 topRowY() const { return rowY(0) - _topRowHeight; }

    // Items that arrived below the newest row while scrolled up, since the
    // view was last at offset 0.
    int unseenBelow() const { return _unseenBelow; }

  private:
    struct Anchor {
        bool following = true;  // at offset 0: the bottom stays
        qint64 index = 0;
        qint64 y = 0;
    };

    qint64 contentHeight() const { return _heights.total() + 2 * kMargin + _topRowHeight; }
    void _seenIfAtPresent() {
        if (_offset == 0) {
            _unseenBelow = 0;
        }
    }
    Anchor anchor() const;
    void restore(const Anchor& anchor);
    void rebuild(const ChatHandler::ChatList& items, const Estimate& estimate);
    void merge(const ChatHandler::ChatList& items, const Estimate& estimate);
    // Takes the tail's rows off, and puts the new tail's on, keeping the
    // measurements of rows that stay.
    std::vector<std::pair<Row, int>> takeTail();
    void appendTail(const Tail& tail, std::vector<std::pair<Row, int>> old,
                    const Estimate& estimate);

    QString _channel;
    bool _hasChannel = false;
    quint64 _rewriteCount = 0;
    std::vector<Row> _rows;
    RowHeights _heights;
    int _tailRows = 0;
    int _viewportHeight = 0;
    qint64 _offset = 0;
    TopRow _topRow = TopRow::None;
    int _topRowHeight = 0;
    int _unseenBelow = 0;
};
