/*
 * Turns store items into rows and keeps the view still while they change. The rows and their
 * heights are two parallel lists, so each change here goes to both, and the tail's rows sit at the
 * end of both. A change that must not move the view notes a row and its y with anchor(), alters
 * the lists, then has restore() shift the offset by however far that row moved. The rows stay
 * sorted by index, which the binary searches rely on.
 */
#include "ui/chat_list_state.h"

#include <algorithm>

void ChatListState::apply(const QString& channel, const ChatHandler::ChatList& items,
                          quint64 rewriteCount, const Estimate& estimate, const Tail& tail) {
    if (!_hasChannel || channel != _channel) {
        _channel = channel;
        _hasChannel = true;
        _rewriteCount = rewriteCount;
        rebuild(items, estimate);
        appendTail(tail, {}, estimate);
        _offset = 0;
        _unseenBelow = 0;
        return;
    }
    // Taken before the tail comes off: removing rows changes the content height, and with it each
    // row's y.
    const Anchor kept = anchor();
    std::vector<std::pair<Row, int>> oldTail = takeTail();
    const size_t held = _rows.size();
    if (!kept.following) {
        // Items after the newest row held are new ones, arrived below.
        auto newer = items.end();
        // Only tail rows were held, so all the items count as new.
        if (held == 0) {
            newer = items.begin();
        } else {
            const qint64 newest = _rows.back().index;
            // With 40 the newest held and items 38, 40, 41 and 43, this finds 41 and the count
            // grows by 2. Older items put in front are not counted.
            newer = std::upper_bound(
                items.begin(), items.end(), newest,
                [](qint64 index, const ChatItemPtr& item) { return index < item->itemIndex; });
        }
        _unseenBelow += static_cast<int>(items.end() - newer);
    }
    // The last held item must also still be at its old position with its old revision; otherwise
    // the new items cannot simply be taken from position held onward, and merge() compares them
    // all.
    const bool onlyAppended = rewriteCount == _rewriteCount && items.size() >= held &&
                              (held == 0 || (items[held - 1]->itemIndex == _rows.back().index &&
                                             items[held - 1]->revision == _rows.back().revision));
    if (onlyAppended) {
        for (size_t i = held; i < items.size(); ++i) {
            _rows.push_back({items[i]->itemIndex, items[i]->revision, false});
            _heights.append(estimate(*items[i]));
        }
    } else {
        merge(items, estimate);
    }
    // The tail goes back on before restore(), since the anchor may be one of its rows.
    appendTail(tail, std::move(oldTail), estimate);
    _rewriteCount = rewriteCount;
    restore(kept);
    // Clamping in restore() can bring the view down to offset 0, for instance when rows went away.
    _seenIfAtPresent();
}

// The heights are returned along with the rows so that appendTail() can give them back. Afterwards
// the lists hold items alone.
std::vector<std::pair<ChatListState::Row, int>> ChatListState::takeTail() {
    std::vector<std::pair<Row, int>> taken;
    const int first = rowCount() - _tailRows;
    for (int row = first; row < rowCount(); ++row) {
        taken.emplace_back(_rows[static_cast<size_t>(row)], _heights.height(row));
    }
    _rows.resize(static_cast<size_t>(first));
    _heights.truncate(first);
    _tailRows = 0;
    return taken;
}

// Expects the old tail to be off already, as the tail count is set here, not added to. A send
// whose revision changed is estimated anew.
void ChatListState::appendTail(const Tail& tail, std::vector<std::pair<Row, int>> old,
                               const Estimate& estimate) {
    for (const ChatItem* item : tail) {
        const auto kept = std::find_if(old.begin(), old.end(), [item](const auto& entry) {
            return entry.first.index == item->itemIndex && entry.first.revision == item->revision;
        });
        if (kept != old.end()) {
            _rows.push_back(kept->first);
            _heights.append(kept->second);
        } else {
            _rows.push_back({item->itemIndex, item->revision, false});
            _heights.append(estimate(*item));
        }
    }
    _tailRows = static_cast<int>(tail.size());
}

// Leaves the list without a tail and each row unmeasured; callers append the tail afterwards and
// see to the offset themselves.
void ChatListState::rebuild(const ChatHandler::ChatList& items, const Estimate& estimate) {
    _rows.clear();
    _tailRows = 0;
    _rows.reserve(items.size());
    std::vector<int> heights;
    heights.reserve(items.size());
    for (const ChatItemPtr& item : items) {
        _rows.push_back({item->itemIndex, item->revision, false});
        heights.push_back(estimate(*item));
    }
    _heights.assign(std::move(heights));
}

void ChatListState::merge(const ChatHandler::ChatList& items, const Estimate& estimate) {
    // Both lists are sorted by index: rows whose item is the same one keep
    // their measured height, the rest are estimated.
    std::vector<Row> rows;
    rows.reserve(items.size());
    std::vector<int> heights;
    heights.reserve(items.size());
    size_t old = 0;
    for (const ChatItemPtr& item : items) {
        // Passes over held rows whose items are gone. The position never goes back, so both lists
        // are walked once.
        while (old < _rows.size() && _rows[old].index < item->itemIndex) {
            ++old;
        }
        if (old < _rows.size() && _rows[old].index == item->itemIndex &&
            _rows[old].revision == item->revision) {
            rows.push_back(_rows[old]);
            heights.push_back(_heights.height(static_cast<int>(old)));
        } else {
            rows.push_back({item->itemIndex, item->revision, false});
            heights.push_back(estimate(*item));
        }
    }
    // Replaced only after the loop, which still reads the old rows and heights.
    _rows = std::move(rows);
    _heights.assign(std::move(heights));
}

void ChatListState::reestimate(const ChatHandler::ChatList& items, const Estimate& estimate,
                               const Tail& tail) {
    const Anchor kept = anchor();
    rebuild(items, estimate);
    appendTail(tail, {}, estimate);
    restore(kept);
}

// The offset counts from the bottom, so a resize keeps the bottom edge in place. With content of
// 500, growing the view from 300 to 450 lowers the largest offset from 200 to 50.
void ChatListState::setViewportHeight(int height) {
    _viewportHeight = std::max(0, height);
    _offset = std::clamp<qint64>(_offset, 0, maxOffset());
    _seenIfAtPresent();
}

qint64 ChatListState::maxOffset() const {
    return std::max<qint64>(0, contentHeight() - _viewportHeight);
}

void ChatListState::setOffset(qint64 offset) {
    _offset = std::clamp<qint64>(offset, 0, maxOffset());
    _seenIfAtPresent();
}

int ChatListState::findRow(qint64 index) const {
    const auto found =
        std::lower_bound(_rows.begin(), _rows.end(), index,
                         [](const Row& row, qint64 wanted) { return row.index < wanted; });
    return found != _rows.end() && found->index == index ? static_cast<int>(found - _rows.begin())
                                                         : -1;
}

// With a view of 300, content of 500 and no top row, row 0 lies at -190 at offset 0 and at 10 at
// offset 200.
qint64 ChatListState::rowY(int row) const {
    // The column's top: at the bottom edge minus its height, lifted by the
    // offset; rows that fit sit at the bottom.
    const qint64 columnTop = _viewportHeight - contentHeight() + _offset;
    return columnTop + kMargin + _topRowHeight + _heights.top(row);
}

std::pair<int, int> ChatListState::rowsBetween(qint64 top, qint64 bottom) const {
    if (_rows.empty() || bottom <= top) {
        return {0, 0};
    }
    const qint64 origin = rowY(0);
    const int first = _heights.rowAt(top - origin);
    // The bottom is exclusive: a row starting exactly there is left out.
    int last = _heights.rowAt(bottom - 1 - origin);
    last = std::min(last + 1, rowCount());
    return {std::min(first, rowCount()), last};
}

void ChatListState::setRowHeight(int row, int height) {
    // Set even when the estimate proved right and nothing else changes.
    _rows[static_cast<size_t>(row)].measured = true;
    if (height == _heights.height(row)) {
        return;
    }
    const Anchor kept = anchor();
    _heights.set(row, height);
    restore(kept);
}

void ChatListState::setTopRow(TopRow row, int height) {
    const int newHeight = row == TopRow::None ? 0 : std::max(0, height);
    if (row == _topRow && newHeight == _topRowHeight) {
        return;
    }
    // At the very top the user sees the row come: it is what they scrolled
    // there for. Anywhere else the rows in view stay where they are.
    const bool atTop = _offset > 0 && _offset == maxOffset();
    const Anchor kept = anchor();
    _topRow = row;
    _topRowHeight = newHeight;
    // The largest offset now includes the new height. A list that fits its view has offset 0 and
    // does not count as being at the top.
    if (atTop) {
        _offset = maxOffset();
    } else {
        restore(kept);
    }
}

ChatListState::Anchor ChatListState::anchor() const {
    if (_offset == 0 || _rows.empty()) {
        return {};
    }
    // The first row whose top is in view; failing that, the row covering
    // the top edge.
    int row = _heights.rowAt(-rowY(0));
    // If the covering row starts at -30 and the next at 20, the next is the anchor. A row that
    // fills the view stays the anchor itself.
    if (row < rowCount() && rowY(row) < 0 && row + 1 < rowCount() &&
        rowY(row + 1) < _viewportHeight) {
        ++row;
    }
    row = std::min(row, rowCount() - 1);
    return {false, _rows[static_cast<size_t>(row)].index, rowY(row)};
}

void ChatListState::restore(const Anchor& anchor) {
    if (anchor.following || _rows.empty()) {
        _offset = std::clamp<qint64>(_offset, 0, maxOffset());
        return;
    }
    // The anchor row, or the one that took its place if it went.
    const auto found =
        std::lower_bound(_rows.begin(), _rows.end(), anchor.index,
                         [](const Row& row, qint64 wanted) { return row.index < wanted; });
    // A missing anchor gives way to the next newer row, or to the last one if none is newer.
    const int row = found == _rows.end() ? rowCount() - 1 : static_cast<int>(found - _rows.begin());
    // Say the offset is 100 and the anchor's y is 20. A row below it growing by 30 pushes it to
    // -10, so the offset becomes 130. Growth above it leaves its y, and so the offset, unchanged.
    _offset = std::clamp<qint64>(_offset + anchor.y - rowY(row), 0, maxOffset());
}
