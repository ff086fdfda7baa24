/*
 * Shows one channel's messages as a list in which only rows near the view need exact heights and
 * only rows in view need a widget; other rows can carry estimates. Changes in the message store,
 * the pending sends and the paging state meet in _onStoreChanged, which spaces them out into runs
 * of _applyChanges. That brings _state up to date, and _layoutRows then measures, places pooled
 * widgets and passes the result to the scroll bar and the ScrollController. Offsets count from the
 * newest end, so 0 is the present. Renderings are cached in _views by channel, index and revision,
 * apart from the widgets, so a widget can be bound to another row without losing them.
 */
#include "ui/chat_list.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <unordered_map>

#include "data/pending_sends.h"
#include "data/seams.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "ui/dark_scheme.h"
#include "ui/display_chat_item.h"
#include "ui/editing_chat.h"
#include "ui/filled_button.h"
#include "ui/image_view.h"
#include "ui/link_address.h"
#include "ui/styled_font.h"

ChatList::ChatList(QWidget* parent)
    : QAbstractScrollArea(parent),
      _views([this](const ChatItem& item) { return _makeView(item); }),
      _pictures(this,
                [this](const ItemPictureLoader::Key& item,
                       const ItemPictureLoader::Update& update) { _pictureArrived(item, update); }),
      _newMessages(new FilledButton(this)) {
    setObjectName(QStringLiteral("chatList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setObjectName(QStringLiteral("chatListViewport"));

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatList::_onScrollBarMoved);
    _pending.setSingleShot(true);
    _pending.setTimerType(Qt::PreciseTimer);  // a frame apart, not "about" one
    connect(&_pending, &QTimer::timeout, this, &ChatList::_applyChanges);
    _pendingLayouts.setSingleShot(true);
    _pendingLayouts.setInterval(kFrameMs);
    connect(&_pendingLayouts, &QTimer::timeout, this, &ChatList::_continuePendingLayouts);

    ChatHandler& chat = ChatHandler::_instance();
    chat.subscribe(this, [this] { _onStoreChanged(); });
    PendingSends::_instance().subscribe(this, [this] {
        // Pending sends are tracked by this flag beside the store's rewrite count, so a change to
        // them alone also makes _applyChanges sweep out stale renderings.
        _pendingChanged = true;
        _onStoreChanged();
    });
    TextStyleHandler::_instance().subscribe(this, [this] { _onStyleChanged(); });
    connect(&chat.scrollController, &ScrollController::positionChanged, this,
            &ChatList::_scrollActions);
    connect(&chat.scrollController, &ScrollController::jumpRequested, this, &ChatList::_jumpTo);
    // With the store's changes: a page's end and its items land together.
    connect(&chat.scrollController, &ScrollController::pagingChanged, this,
            &ChatList::_onStoreChanged);

    _newMessages->setObjectName(QStringLiteral("newMessagesButton"));
    _newMessages->setFill(accentColor());
    _newMessages->setCornerRadius(12);
    _newMessages->setPadding(12, 4);
    // Clicking the button leaves the keyboard focus where it was.
    _newMessages->setFocusPolicy(Qt::NoFocus);
    _newMessages->hide();
    connect(_newMessages, &FilledButton::clicked, this, &ChatList::jumpToPresent);

    const TextStyleHandler& style = TextStyleHandler::_instance();
    // The font has to be there before the first _applyChanges, which estimates row heights with
    // it.
    _font = styledFont(style.font, style.fontSize);
    _applyChanges();
}

ChatList::~ChatList() = default;

void ChatList::_scrollActions() {
    // Only the exact top counts; the connection sends one request at a time,
    // and none once the server said there is nothing older.
    const ScrollController& position = ChatHandler::_instance().scrollController;
    if (position.atOldest() && !position.startReached(_state.channel())) {
        SocketHandler::_instance().requestMore();
    }
}

// Runs a waiting update at once instead of at its timer, for callers that need the rows current.
// Without a waiting update it does nothing.
void ChatList::applyPendingChanges() {
    if (_pending.isActive()) {
        _applyChanges();
    }
}

void ChatList::_onStoreChanged() {
    // One waiting run covers this change too, because _applyChanges reads the store afresh when it
    // fires.
    if (_pending.isActive()) {
        return;
    }
    // Later on the event loop, and no sooner than a frame after the last
    // update: a flood of messages becomes one update per frame.
    const qint64 since = _sinceApplied.isValid() ? _sinceApplied.elapsed() : kFrameMs;
    // If 5 ms have passed since the last update, the wait is kFrameMs - 5. Before the first
    // update, or after a full frame, it is 0, which still defers the work to the event loop.
    _pending.start(int(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)));
}

// Looks in the pending sends or in the store, depending on the index. The pointer is borrowed from
// them, and null means that the item is gone or belongs to another channel.
const ChatItem* ChatList::_itemAt(const QString& channel, qint64 index) const {
    if (isPendingRow(index)) {
        const PendingSends::Send* send = PendingSends::_instance().find(index);
        // Pending sends are found by index alone, so the channel has to be compared here.
        return send != nullptr && send->item->channel == channel ? send->item.get() : nullptr;
    }
    return ChatHandler::_instance().getItem(channel, index);
}

ChatListState::Tail ChatList::_tail() const {
    // Asks the store for the channel, not _state: _applyChanges calls this before _state has
    // switched to the new one.
    return PendingSends::_instance().itemsOf(ChatHandler::_instance().currentChannel());
}

bool ChatList::isPendingRow(qint64 index) {
    return PendingSends::isRow(index);
}

// Extra height of a row that is still being sent. _estimate and _measure both add it, so the two
// stay comparable.
int ChatList::pendingLineHeight(const QFont& font) {
    return QFontMetrics(font).height() + 8;
}

void ChatList::_dropGoneViews() {
    // Items went or were replaced somewhere: let go of their renderings.
    _views.keepIf([this](const QString& channel, qint64 index, quint64 revision) {
        // The lookup uses the rendering's own channel, so renderings of channels that are not
        // shown survive as long as their items do.
        const ChatItem* item = _itemAt(channel, index);
        return item != nullptr && item->revision == revision;
    });
    // An edited message stays as open as it was; a deleted one is forgotten.
    _expanded.keepIf([this](const QString& channel, qint64 index) {
        return _itemAt(channel, index) != nullptr;
    });
}

// The order counts. Stale renderings go first, then _state takes the new channel and rows, which
// the top row and the editor depend on, and the layout comes last because it measures all of that.
void ChatList::_applyChanges() {
    // This can also be called directly, and a timer left running would repeat the same update.
    _pending.stop();
    ChatHandler& chat = ChatHandler::_instance();
    const quint64 rewrites = chat.rewriteCount();
    if (rewrites != _seenRewrites || _pendingChanged) {
        _dropGoneViews();
        _seenRewrites = rewrites;
        _pendingChanged = false;
    }
    // Kept as a copy, since apply may switch the channel and the old name is compared afterwards.
    const QString shown = _state.channel();
    _state.apply(
        chat.currentChannel(), chat.getMessages(), rewrites,
        [this](const ChatItem& item) { return _estimate(item); }, _tail());
    if (_state.channel() != shown) {
        // The selection and the edit button row hold an index without a channel, so they would
        // otherwise land on whichever row has that index in the new channel.
        clearSelection();
        _editButtonRow.reset();
    }
    _syncTopRow();
    _syncEditor();
    _layoutRows(false);
    // Restarts the clock from which _onStoreChanged works out its next delay.
    _sinceApplied.start();
    emit rowsUpdated();
}

// Closes an editor that is no longer wanted, then opens one if an edit is under way. With both
// steps in one call, moving the edit from one message to another swaps the editors at once. It
// relies on _applyChanges to lay the rows out afterwards, so its own calls to _remeasure skip
// that.
void ChatList::_syncEditor() {
    ChatHandler& chat = ChatHandler::_instance();
    const qint64 editIndex = chat.editIndex();
    if (_editor) {
        const bool ended = editIndex == ChatHandler::kNoEdit || editIndex != _editorIndex;
        // Looks in the channel the editor was opened in, not the one shown, so switching channels
        // does not end the edit.
        const bool gone = chat.getItem(_editorChannel, _editorIndex) == nullptr;
        if (ended || gone) {
            // Deleted later: this may run inside one of the editor's own
            // button handlers.
            _editor->hide();
            _editor->deleteLater();
            // Cleared before the row is measured again, so that _isEditorRow says no and the row
            // gets the height of its message.
            _editor = nullptr;
            _editButtonRow.reset();
            _remeasure(_editorIndex, false);
        }
    }
    // isOwnText also establishes that the item exists in the shown channel, which is why the
    // pointer fetched next is used without a null check.
    if (_editor || editIndex == ChatHandler::kNoEdit || !isOwnText(editIndex)) {
        return;
    }
    const ChatItem* item = chat.getItem(_state.channel(), editIndex);
    _editor = new EditingChat(item->userName, item->content.toString(), viewport());
    _editorChannel = _state.channel();
    _editorIndex = editIndex;
    connect(_editor, &EditingChat::heightChanged, this, [this] {
        // The editor may live on while another channel is shown, and _remeasure finds rows by
        // index alone, so it could hit an unrelated row.
        if (_editor && _editorChannel == _state.channel()) {
            _remeasure(_editorIndex, true);
        }
    });
    _remeasure(editIndex, false);
}

bool ChatList::_isEditorRow(qint64 index) const {
    return _editor && _editorChannel == _state.channel() && _editorIndex == index;
}

void ChatList::_onStyleChanged() {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    _font = styledFont(style.font, style.fontSize);
    if (_editor) {
        _editor->applyTextStyle();
    }
    _reestimate();
}

void ChatList::_reestimate() {
    _state.reestimate(
        ChatHandler::_instance().getMessages(),
        [this](const ChatItem& item) { return _estimate(item); }, _tail());
    _layoutRows(false);
}

void ChatList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const QSize windowSize = window()->size();
    if (viewport()->width() != _laidOutWidth || windowSize != _windowSize) {
        // Text wraps anew and pictures have new bounds: every row again.
        _laidOutWidth = viewport()->width();
        _windowSize = windowSize;
        _reestimate();
    } else {
        // Width and window size are as before, so the row heights still hold and only their
        // placement is redone.
        _layoutRows(false);
    }
}

void ChatList::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // The window may have been resized while the list was hidden. Even if it was not, a layout is
    // due now, because _layoutRows stops early for a hidden list.
    if (window()->size() != _windowSize) {
        _windowSize = window()->size();
        _reestimate();
    } else {
        _layoutRows(false);
    }
}

// Measuring comes first because it changes heights, and with them the row positions, the scroll
// range and the offset that the later steps read. The flag says whether the view was moved by
// scrolling or jumping (scrolledTo) or the rows changed under it (report).
void ChatList::_layoutRows(bool scrolled) {
    _state.setViewportHeight(viewport()->height());
    if (!isVisible()) {
        // Nothing is measured or made for a list nobody sees: its size, and
        // with it every row's, is not known yet.
        return;
    }
    _measureNearView();
    // A timer that is already running is left alone; restarting it on each layout could keep
    // putting off the next part.
    if (!_pendingLayouts.isActive() && _layoutPendingNearView()) {
        _pendingLayouts.start();
    }
    _placeRows();
    _syncScrollBar();
    _syncNewMessagesControl();
    ScrollController& position = ChatHandler::_instance().scrollController;
    if (scrolled) {
        position.scrolledTo(_state.offset(), _state.maxOffset());
    } else {
        position.report(_state.offset(), _state.maxOffset());
    }
    viewport()->update();
}

void ChatList::_measureNearView() {
    // Measuring moves rows (estimates become exact heights), which may bring
    // other unmeasured rows near the view: a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        const auto [first, last] =
            _state.rowsBetween(-kMeasureAhead, _state.viewportHeight() + kMeasureAhead);
        bool measured = false;
        for (int row = first; row < last; ++row) {
            if (!_state.row(row).measured) {
                _state.setRowHeight(row, _measure(row));
                measured = true;
            }
        }
        if (!measured) {
            return;
        }
    }
}

bool ChatList::_layoutPendingNearView() const {
    const auto [first, last] =
        _state.rowsBetween(-kMeasureAhead, _state.viewportHeight() + kMeasureAhead);
    for (int row = first; row < last; ++row) {
        const ChatListState::Row& shown = _state.row(row);
        // There may be no rendering for a row, as when the editor stands in it, so null simply
        // counts as nothing pending.
        const ChatItemTest* view = _views.find(_state.channel(), shown.index, shown.revision);
        if (view != nullptr && view->layoutPending()) {
            return true;
        }
    }
    return false;
}

void ChatList::_continuePendingLayouts() {
    // The chain of timers ends here while the list is hidden; the layout in showEvent starts it
    // again.
    if (!isVisible()) {
        return;
    }
    const auto [first, last] =
        _state.rowsBetween(-kMeasureAhead, _state.viewportHeight() + kMeasureAhead);
    // The indexes are collected first because measuring changes heights, and so which rows fall
    // inside the band.
    std::vector<qint64> pending;
    for (int row = first; row < last; ++row) {
        const ChatListState::Row& shown = _state.row(row);
        const ChatItemTest* view = _views.find(_state.channel(), shown.index, shown.revision);
        if (view != nullptr && view->layoutPending()) {
            pending.push_back(shown.index);
        }
    }
    for (qint64 index : pending) {
        _remeasure(index, false);
    }
    _layoutRows(false);  // and the next part a frame later, if any is left
}

// Works in three passes: match rows in view with the widgets already bound to them, gather the
// widgets left over, then give those to rows without one. Only when no spare is left does the pool
// grow.
void ChatList::_placeRows() {
    const auto [first, last] = _state.rowsBetween(0, _state.viewportHeight());
    // Rows still in view keep their widget (and its hover and press state).
    std::unordered_map<qint64, DisplayChat*> bound;
    for (DisplayChat* row : _pool) {
        // Hidden widgets still carry the index they last had, so only visible ones count as bound.
        if (!row->isHidden()) {
            bound.emplace(row->index(), row);
        }
    }
    std::vector<std::pair<int, DisplayChat*>> shown;
    bool editorPlaced = false;
    for (int row = first; row < last; ++row) {
        const qint64 index = _state.row(row).index;
        if (_isEditorRow(index)) {
            const int top =
                int(_state.rowY(row)) + DisplayChat::kDividerHeight + DisplayChat::kPadding;
            // Takes off the same kChromeHeight that _measure added, which leaves the editor
            // exactly the height it asked for.
            _editor->setGeometry(ChatListState::kMargin, top, _rowWidth(),
                                 _state.rowHeight(row) - DisplayChat::kChromeHeight);
            _editor->show();
            editorPlaced = true;
            continue;
        }
        const auto found = bound.find(index);
        DisplayChat* widget = nullptr;
        if (found != bound.end()) {
            widget = found->second;
            bound.erase(found);
        }
        // A null widget marks a row to be served later. Taking a spare right here could steal the
        // widget of a row further down that is still in view.
        shown.emplace_back(row, widget);
    }
    if (_editor && !editorPlaced) {
        _editor->hide();  // kept, with its text, until editing ends
    }
    // If rows 10 to 14 were shown and now 12 to 16 are, the widgets of 12 to 14 stay put, while
    // those of 10 and 11 end up here and are bound to 15 and 16.
    std::vector<DisplayChat*> spare;
    for (const auto& entry : bound) {
        spare.push_back(entry.second);
    }
    for (DisplayChat* row : _pool) {
        if (row->isHidden()) {
            spare.push_back(row);
        }
    }
    for (auto& [row, widget] : shown) {
        if (widget == nullptr) {
            if (spare.empty()) {
                widget = new DisplayChat(*this, viewport());
                _pool.push_back(widget);
            } else {
                widget = spare.back();
                spare.pop_back();
            }
        }
        widget->bind(_state.row(row).index);
        widget->setGeometry(ChatListState::kMargin, int(_state.rowY(row)), _rowWidth(),
                            _state.rowHeight(row));
        widget->show();
        widget->update();
    }
    // Widgets nobody took are hidden, not deleted, and wait in the pool for the next placement.
    for (DisplayChat* row : spare) {
        row->hide();
    }
}

void ChatList::_syncScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // The list counts in 64 bits but QScrollBar takes an int, so the range is capped.
    const int maximum = int(std::min<qint64>(_state.maxOffset(), INT_MAX));
    // setRange and setValue can emit valueChanged, which would come back through _onScrollBarMoved
    // and start another layout from inside this one.
    _movingScrollBar = true;
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(1, _state.viewportHeight()));
    bar->setSingleStep(std::max(1, QFontMetrics(_font).lineSpacing() * 3));
    // With a maximum of 1000, offset 0 puts the bar at 1000, its bottom, and offset 300 puts it at
    // 700.
    bar->setValue(int(maximum - std::min<qint64>(_state.offset(), maximum)));
    _movingScrollBar = false;
}

void ChatList::_onScrollBarMoved(int value) {
    if (_movingScrollBar) {
        return;
    }
    // The bar shows the offset upside down: its top (0) is the oldest row.
    _state.setOffset(verticalScrollBar()->maximum() - value);
    _layoutRows(true);
}

void ChatList::_jumpTo(qint64 offset) {
    _state.setOffset(offset);
    _layoutRows(true);
}

void ChatList::_syncTopRow() {
    const ScrollController& paging = ChatHandler::_instance().scrollController;
    const QString& channel = _state.channel();
    const ChatListState::TopRow row =
        paging.pageOutstanding(channel) ? ChatListState::TopRow::LoadingOlder
        : paging.startReached(channel)  ? ChatListState::TopRow::StartOfChannel
                                        : ChatListState::TopRow::None;
    _state.setTopRow(row, QFontMetrics(_topRowFont()).height() + 2 * kTopRowPadding);
}

QFont ChatList::_topRowFont() const {
    QFont font = _font;
    // A 20 px font gives 14 px here. The lower bound is needed because setPixelSize wants a value
    // above zero.
    font.setPixelSize(std::max(1, qRound(_font.pixelSize() * 0.7)));
    font.setItalic(true);
    return font;
}

QString ChatList::topRowText() const {
    switch (_state.topRow()) {
        case ChatListState::TopRow::LoadingOlder:
            return kLoadingOlderText;
        case ChatListState::TopRow::StartOfChannel:
            return kStartPrefix + _state.channel();
        case ChatListState::TopRow::None:
            break;
    }
    return {};
}

void ChatList::_syncNewMessagesControl() {
    const int unseen = _state.unseenBelow();
    if (unseen == 0) {
        _newMessages->hide();
        return;
    }
    // Font and text are set before sizeHint is read, since the size follows from both.
    _newMessages->setFont(_topRowFont());
    _newMessages->setText(kNewMessagesText + QStringLiteral(" (%1)").arg(unseen));
    const QSize size = _newMessages->sizeHint();
    // The button is a child of the list, not of the viewport, so it is placed by the viewport's
    // geometry in the list's coordinates and raised above it.
    const QRect area = viewport()->geometry();
    _newMessages->setGeometry(area.center().x() - size.width() / 2,
                              area.bottom() - kControlMargin - size.height(), size.width(),
                              size.height());
    _newMessages->show();
    _newMessages->raise();
}

void ChatList::jumpToPresent() {
    _state.setOffset(0);
    _layoutRows(true);
}

void ChatList::paintEvent(QPaintEvent*) {
    // The dividers above every row; the rows paint themselves on top.
    QPainter painter(viewport());
    if (_state.topRow() != ChatListState::TopRow::None) {
        const QRect topRow(ChatListState::kMargin, int(_state.topRowY()), _rowWidth(),
                           _state.topRowHeight());
        if (topRow.intersects(viewport()->rect())) {
            painter.setFont(_topRowFont());
            painter.setPen(palette().color(QPalette::PlaceholderText));
            painter.drawText(topRow, Qt::AlignCenter, topRowText());
        }
    }
    painter.setPen(palette().color(QPalette::Mid));
    const auto [first, last] = _state.rowsBetween(0, _state.viewportHeight());
    for (int row = first; row < last; ++row) {
        const int y = int(_state.rowY(row));
        // The end point belongs to the line, hence the - 1: a row 100 wide runs from kMargin to
        // kMargin + 99.
        painter.drawLine(ChatListState::kMargin, y, ChatListState::kMargin + _rowWidth() - 1, y);
    }
}

void ChatList::mousePressEvent(QMouseEvent* event) {
    clearSelection();
    QAbstractScrollArea::mousePressEvent(event);
}

void ChatList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    // Only the bare End key jumps; with a modifier it goes to the base class.
    if (event->key() == Qt::Key_End && event->modifiers() == Qt::NoModifier) {
        jumpToPresent();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

int ChatList::_rowWidth() const {
    // Kept at 1 or more so that a very narrow viewport cannot hand a zero or negative width to the
    // text layout.
    return std::max(1, viewport()->width() - 2 * ChatListState::kMargin);
}

int ChatList::_contentWidth(qint64 index) const {
    const int button = hasEditButton(index) ? DisplayChat::editButtonWidth(_font) : 0;
    // A negative index, like the -1 that _estimate passes, stands for no particular stored message
    // and skips the lookup.
    const int mark = index >= 0 && isEdited(index) ? editedMarkWidth(_font) : 0;
    return std::max(1, _rowWidth() - DisplayChat::kGap - button - mark);
}

int ChatList::editedMarkWidth(const QFont& font) {
    return QFontMetrics(font).horizontalAdvance(editedMarkText()) + DisplayChat::kGap;
}

ChatItemTest::Style ChatList::_styleFor(qint64 index) const {
    return {_font, _contentWidth(index), _windowSize};
}

// A cheap guess for rows that may never come into view. It adds up the same parts as _measure, but
// ignores the room taken by the edited mark, which only the exact measurement counts.
int ChatList::_estimate(const ChatItem& item) const {
    if (_isEditorRow(item.itemIndex)) {
        // The editor's real height is asked for in _measure; one line of text will do until then.
        return DisplayChat::kChromeHeight + QFontMetrics(_font).lineSpacing();
    }
    // A picture's rendering knows what its header said; nothing reads it again.
    const ChatItemTest* made = item.type == ChatItem::kImage
                                   ? _views.find(item.channel, item.itemIndex, item.revision)
                                   : nullptr;
    const int pendingLine = isPendingRow(item.itemIndex) ? pendingLineHeight(_font) : 0;
    return DisplayChat::kChromeHeight + pendingLine +
           ChatItemTest::estimateHeight(item, _styleFor(-1), made);
}

// Gives the exact height, creating the rendering if there is none yet, so calling it for rows far
// from the view would cost what the estimates save.
int ChatList::_measure(int row) {
    const ChatListState::Row& shown = _state.row(row);
    if (_isEditorRow(shown.index)) {
        return DisplayChat::kChromeHeight + _editor->heightAtWidth(_rowWidth());
    }
    const ChatItem* item = _itemAt(_state.channel(), shown.index);
    if (item == nullptr || item->revision != shown.revision) {
        return _state.rowHeight(row);  // changed since; the next update measures it
    }
    ChatItemTest& view = _views.viewFor(*item);
    // Set before layout, because it decides how much of a long message is laid out.
    view.setShownSteps(_expanded.stepsOf(_state.channel(), shown.index));
    const int pendingLine = isPendingRow(shown.index) ? pendingLineHeight(_font) : 0;
    return DisplayChat::kChromeHeight + pendingLine + view.layout(_styleFor(shown.index));
}

// Measures one row again after something in it changed. Pass false for layout when more rows
// follow or the caller lays out itself. A row that is not in the shown channel is ignored.
void ChatList::_remeasure(qint64 index, bool layout) {
    const int row = _state.findRow(index);
    if (row < 0) {
        return;
    }
    _state.setRowHeight(row, _measure(row));
    if (layout) {
        _layoutRows(false);
    }
}

std::unique_ptr<ChatItemTest> ChatList::_makeView(const ChatItem& item) {
    auto view = std::make_unique<ChatItemTest>(item);
    // Takes the larger value of each dimension: a 1920 x 1040 screen and a 2000 x 900 window give
    // 2000 x 1040.
    const QSize screenSize =
        screen() != nullptr ? screen()->availableSize().expandedTo(_windowSize) : _windowSize;
    _pictures.start(item, *view, screenSize, devicePixelRatioF());
    return view;
}

void ChatList::_pictureArrived(const ItemPictureLoader::Key& item,
                               const ItemPictureLoader::Update& update) {
    // The rendering is found again by key, not held by pointer, since it may have been dropped
    // while the picture was loading.
    ChatItemTest* view = _views.find(item.channel, item.index, item.revision);
    if (view == nullptr) {
        return;  // the item went or was replaced meanwhile
    }
    update(*view);
    // The update is stored for any channel, but only rows of the shown one have a height to
    // correct now.
    if (item.channel == _state.channel()) {
        _remeasure(item.index, true);
    }
}

// Only finds a rendering and does not make one, so null is a normal answer for a row that has not
// been measured yet.
ChatItemTest* ChatList::viewOf(qint64 index) const {
    const ChatItem* item = _itemAt(_state.channel(), index);
    if (item == nullptr) {
        return nullptr;
    }
    return _views.find(item->channel, item->itemIndex, item->revision);
}

DisplayChat* ChatList::rowWidget(qint64 index) const {
    for (DisplayChat* row : _pool) {
        // Widgets in the spare pool keep their old index and must not be taken for the row.
        if (!row->isHidden() && row->index() == index) {
            return row;
        }
    }
    return nullptr;
}

bool ChatList::isOwnText(qint64 index) const {
    const ChatItem* item = ChatHandler::_instance().getItem(_state.channel(), index);
    return item != nullptr && item->type == ChatItem::kText &&
           SocketHandler::_instance().isOwnName(item->userName);
}

bool ChatList::isOwn(qint64 index) const {
    const QString& me = SocketHandler::_instance().username;
    const ChatItem* item = ChatHandler::_instance().getItem(_state.channel(), index);
    // While no username is set, nothing counts as own, not even an item whose name is empty too.
    return item != nullptr && !me.isEmpty() && item->userName == me;
}

bool ChatList::isEdited(qint64 index) const {
    const ChatItem* item = ChatHandler::_instance().getItem(_state.channel(), index);
    return item != nullptr && ChatHandler::_instance().wasEdited(*item);
}

ChatItemTest::PaintState ChatList::paintStateOf(qint64 index) const {
    ChatItemTest::PaintState state;
    if (_selection.active && _selection.index == index) {
        // A selection dragged backwards has its focus before its anchor: anchor 9 and focus 4 give
        // the range 4 to 9.
        state.selectionStart = std::min(_selection.anchor, _selection.focus);
        state.selectionEnd = std::max(_selection.anchor, _selection.focus);
    }
    return state;
}

void ChatList::selectFrom(qint64 index, int position) {
    // Anchor and focus start out equal, so hasSelection stays false until selectTo moves the
    // focus.
    _selection = {true, index, position, position};
}

void ChatList::selectTo(qint64 index, int position) {
    // A selection stays within one message; a drag reported for another row changes nothing.
    if (_selection.active && _selection.index == index) {
        _selection.focus = position;
    }
}

void ChatList::selectAllOf(qint64 index) {
    const ChatItemTest* view = viewOf(index);
    if (view != nullptr) {
        _selection = {true, index, 0, view->selectableLength()};
    }
}

void ChatList::clearSelection() {
    if (_selection.active) {
        // The row has to be found while _selection still holds its index. update() only schedules
        // the repaint, so the row is painted after the selection has been reset.
        if (DisplayChat* row = rowWidget(_selection.index)) {
            row->update();
        }
    }
    _selection = {};
}

bool ChatList::hasSelection() const {
    return _selection.active && _selection.anchor != _selection.focus;
}

QString ChatList::selectedText() const {
    if (!hasSelection()) {
        return {};
    }
    const ChatItemTest* view = viewOf(_selection.index);
    return view == nullptr ? QString()
                           : view->selectedText(std::min(_selection.anchor, _selection.focus),
                                                std::max(_selection.anchor, _selection.focus));
}

void ChatList::copySelection() const {
    const QString text = selectedText();
    // Copying with nothing selected leaves the clipboard's contents alone.
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void ChatList::openLink(const QString& word) {
    // Every word with "http" in it looks like a link, but only a real web
    // address is handed to the browser.
    if (const std::optional<QUrl> address = openableLinkAddress(word)) {
        seams().urlOpener->open(*address);
    }
}

void ChatList::openPicture(qint64 index) {
    const ChatItemTest* view = viewOf(index);
    if (view != nullptr && view->pictureKind() == ChatItemTest::PictureKind::Sent &&
        !view->pictureFailedToLoad()) {
        ImageView::_pushImage(window(), view->sentImageBytes());
    }
}

void ChatList::showMore(qint64 index) {
    if (_itemAt(_state.channel(), index) == nullptr) {
        return;
    }
    // Recorded before measuring, because _measure reads the number of steps from _expanded.
    _expanded.expand(_state.channel(), index);
    // Lays out only what the step adds.
    _remeasure(index, true);
}

void ChatList::setEditButtonRow(qint64 index, bool shown) {
    const std::optional<qint64> previous = _editButtonRow;
    _editButtonRow = shown ? std::optional<qint64>(index) : std::nullopt;
    // The button takes room from the text: both rows are measured again.
    if (previous && *previous != index) {
        // No layout here, since the call for the other row below lays out the list for both.
        _remeasure(*previous, false);
    }
    _remeasure(index, true);
}
