#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

class ChatList;
class QPainter;
class QToolButton;

// One row of the message list: the item's rendering, then the item's edit
// slot (the "Edit" button or nothing), then a 15-pixel gap. Rows are
// recycled: the list binds a row to whichever item it shows now, by channel
// and index, and the row asks the list for that item's rendering each time it
// paints or is clicked.
//
// The user's own rows have a faint fill of their own; an item the server
// edited during this run shows "(edited)" at the right of its first line.
//
// Editing starts with a double click anywhere in the row, or on Windows with
// the "Edit" button that follows the mouse.
class DisplayChat : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDividerHeight = 1;
    static constexpr int kPadding = 6;
    static constexpr int kGap = 15;
    // The height a row adds to its item's rendering.
    static constexpr int kChromeHeight = kDividerHeight + 2 * kPadding;

    DisplayChat(ChatList& list, QWidget* parent);

    void bind(qint64 index);
    qint64 index() const { return _index; }
    QToolButton* editButton() const { return _editButton; }
    // A pending send's actions, shown on its status line when they apply.
    QToolButton* retryButton() const { return _retryButton; }
    QToolButton* editSendButton() const { return _editSendButton; }
    QToolButton* sendSmallerButton() const { return _sendSmallerButton; }
    // How wide the "Edit" button is in this font; the row's text leaves it
    // that much room.
    static int editButtonWidth(const QFont& font);
    // Where the rendering's top-left corner lies in the row.
    static QPoint contentOrigin() { return {0, kDividerHeight + kPadding}; }
    // The fill of the user's own rows.
    static QColor ownRowFill(const QPalette& palette);

    // Windows: the "Edit" button for the user's own text messages.
    void _showEditButton();
    void _hideEditButton();
    // Asks the store to edit this item, if it is the user's own text.
    void _editMessage();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    bool _followsMouse() const;
    void _placeEditButton();
    // Marks the row of a message that names the user (data/mention.h).
    void _paintMention(QPainter& painter) const;
    // The status line of a pending send: its buttons for the row now bound.
    void _bindPendingLine();
    void _placePendingButtons();
    int _pendingLineTop() const;

    ChatList& _list;
    qint64 _index = 0;
    QToolButton* _editButton;
    QToolButton* _retryButton;
    QToolButton* _editSendButton;
    QToolButton* _sendSmallerButton;
    int _pressedLink = -1;
    QString _pressedWord;
    bool _picturePressed = false;
    bool _showMorePressed = false;
    bool _selecting = false;
};
