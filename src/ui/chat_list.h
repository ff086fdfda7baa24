#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <vector>

#include "ui/chat_item_test.h"
#include "ui/chat_list_state.h"
#include "ui/editing_chat.h"
#include "ui/expanded_items.h"
#include "ui/item_picture_loader.h"
#include "ui/item_view_cache.h"

class DisplayChat;
class FilledButton;

// The scrolling column of the current channel's items, oldest at the top and
// newest at the bottom next to the composer, each row with a divider above
// it. Scrolling to the very top asks the server for older items.
//
// Only the rows in view have widgets: a small pool of DisplayChat rows is
// handed to whichever rows are visible and paints their renderings
// (ChatItemTest, one per item, kept while the item is held). Rows out of view
// are a height in ChatListState, estimated until they first come near the
// viewport. So a new message costs the same at 50 rows or 50,000.
//
// Store changes are applied at once when the list is idle and at most once
// per frame under a flood.
//
// Above the oldest row a thin row says "Loading older messages…" while a
// request for older items is out, or "Start of #channel" once the server
// said there is nothing older. Scrolled up, messages arriving below bring up
// the "New messages ↓" control with their count; it, and End, go back to the
// newest row.
class ChatList : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // Measured rows: this far above and below the viewport.
    static constexpr int kMeasureAhead = 200;
    // Under a flood of changes, at most one update per this many ms.
    static constexpr int kFrameMs = 16;

    static inline const QString kLoadingOlderText = QStringLiteral("Loading older messages\u2026");
    static inline const QString kStartPrefix = QStringLiteral("Start of #");
    static inline const QString kNewMessagesText = QStringLiteral("New messages \u2193");
    // Room above and below the top row's text.
    static constexpr int kTopRowPadding = 4;
    // The new-messages control's distance from the viewport's bottom edge.
    static constexpr int kControlMargin = 12;

    explicit ChatList(QWidget* parent = nullptr);
    ~ChatList() override;

    // Asks for older items when the view is scrolled exactly to the oldest
    // row; bound to the store's scroll controller.
    void _scrollActions();

    // Applies store changes that wait for the next frame, now.
    void applyPendingChanges();

    const ChatListState& state() const { return _state; }
    // The rendering of the current channel's item with this index, or null.
    ChatItemTest* viewOf(qint64 index) const;
    // The row widget showing the item with this index, or null when the row
    // is out of view.
    DisplayChat* rowWidget(qint64 index) const;
    EditingChat* editor() const { return _editor; }
    // The "New messages ↓" control (hidden unless messages arrived below).
    FilledButton* newMessagesButton() const { return _newMessages; }
    // What the row above the oldest item says, or nothing.
    QString topRowText() const;
    // Scrolls to the newest row.
    void jumpToPresent();
    int renderingsHeld() const { return _views.size(); }

    // For the rows.
    ChatItemTest::PaintState paintStateOf(qint64 index) const;
    void selectFrom(qint64 index, int position);
    void selectTo(qint64 index, int position);
    void selectAllOf(qint64 index);
    void clearSelection();
    bool hasSelection() const;
    QString selectedText() const;
    void copySelection() const;
    void openLink(const QString& word);
    void openPicture(qint64 index);
    // Shows one step more of a long message ("Show more").
    void showMore(qint64 index);
    const ExpandedItems& expandedItems() const { return _expanded; }
    // The row whose "Edit" button shows (only one at a time), or none.
    void setEditButtonRow(qint64 index, bool shown);
    bool hasEditButton(qint64 index) const { return _editButtonRow == index; }
    // Whether the item is the user's own text message, the only kind edited.
    bool isOwnText(qint64 index) const;
    // Whether the user sent the item (any kind).
    bool isOwn(qint64 index) const;
    // Whether the server edited the item during this run.
    bool isEdited(qint64 index) const;
    // The "(edited)" mark's text and the room it takes right of the text.
    static QString editedMarkText() { return QStringLiteral("(edited)"); }
    static int editedMarkWidth(const QFont& font);
    // Whether the row is one of the user's sends the server has not
    // confirmed yet (PendingSends): drawn dimmed, with a line of its status
    // and actions under its rendering.
    static bool isPendingRow(qint64 index);
    // The height of that line.
    static int pendingLineHeight(const QFont& font);
    const QFont& rowFont() const { return _font; }

  signals:
    // The store's changes were applied to the rows (once per frame at most).
    void rowsUpdated();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Selection {
        bool active = false;
        qint64 index = 0;
        int anchor = 0;
        int focus = 0;
    };

    void _onStoreChanged();
    // The shown channel's item or pending send under this index, or null.
    const ChatItem* _itemAt(const QString& channel, qint64 index) const;
    ChatListState::Tail _tail() const;
    void _dropGoneViews();
    void _onStyleChanged();
    void _applyChanges();
    void _syncEditor();
    bool _isEditorRow(qint64 index) const;
    void _reestimate();
    // Measures the rows near the view, gives the visible ones widgets and
    // tells the scroll controller where the list is; scrolled: because the
    // user (or a jump) moved it.
    void _layoutRows(bool scrolled);
    void _measureNearView();
    // Renderings near the view with layout left over get one more part of
    // it per frame.
    bool _layoutPendingNearView() const;
    void _continuePendingLayouts();
    void _placeRows();
    void _syncScrollBar();
    void _onScrollBarMoved(int value);
    void _jumpTo(qint64 offset);
    void _syncTopRow();
    void _syncNewMessagesControl();
    QFont _topRowFont() const;

    int _rowWidth() const;
    int _contentWidth(qint64 index) const;
    ChatItemTest::Style _styleFor(qint64 index) const;
    int _estimate(const ChatItem& item) const;
    int _measure(int row);
    void _remeasure(qint64 index, bool layout);
    std::unique_ptr<ChatItemTest> _makeView(const ChatItem& item);
    void _pictureArrived(const ItemPictureLoader::Key& item,
                         const ItemPictureLoader::Update& update);

    ChatListState _state;
    ItemViewCache<ChatItemTest> _views;
    ItemPictureLoader _pictures;
    ExpandedItems _expanded;
    quint64 _seenRewrites = 0;
    bool _pendingChanged = false;     // renderings of confirmed sends may go
    std::vector<DisplayChat*> _pool;  // children of the viewport
    FilledButton* _newMessages;       // over the viewport's bottom
    QPointer<EditingChat> _editor;
    QString _editorChannel;
    qint64 _editorIndex = 0;

    QFont _font;
    QSize _windowSize;
    int _laidOutWidth = -1;
    Selection _selection;
    std::optional<qint64> _editButtonRow;  // the item whose row shows "Edit"

    QTimer _pending;
    QTimer _pendingLayouts;
    QElapsedTimer _sinceApplied;
    bool _movingScrollBar = false;
};
