/*
 * Shows one item at a time in a widget that is bound to other items as the list scrolls. Between
 * events it holds the item's index and the state of a press, and asks the list for the rendering
 * whenever it paints or handles the mouse, doing without when there is none. A press records what
 * it hit, moves extend a text selection, and the release acts if it lands on the same kind of
 * target. Selection and the choice of row with an "Edit" button belong to the list, while actions
 * on pending sends go to SocketHandler by index.
 */
#include "ui/display_chat_item.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "data/chat_handler.h"
#include "data/mention.h"
#include "data/pending_sends.h"
#include "data/seams.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "ui/chat_list.h"
#include "ui/editing_chat.h"
#include "ui/picture_saving.h"
#include "ui/styled_font.h"

namespace {

// Hidden explicitly, because Qt shows a parent's other children along with it. The parent owns the
// button.
QToolButton* makeActionButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);
    button->hide();
    return button;
}

// A pending send's rendering is drawn at this opacity until the server has it.
constexpr double kPendingOpacity = 0.5;

}  // namespace

DisplayChat::DisplayChat(ChatList& list, QWidget* parent)
    : QWidget(parent),
      _list(list),
      _editButton(new QToolButton(this)),
      _retryButton(makeActionButton(QStringLiteral("retryButton"), tr("Retry"), this)),
      _editSendButton(makeActionButton(QStringLiteral("editSendButton"), tr("Edit"), this)),
      _sendSmallerButton(
          makeActionButton(QStringLiteral("sendSmallerButton"), tr("Send smaller"), this)) {
    setObjectName(QStringLiteral("displayChat"));
    setMouseTracking(true);  // link cursor, and the "Edit" button on Windows
    // Keys belong to the list: the row never takes the focus itself but hands it over on a press.
    setFocusPolicy(Qt::NoFocus);
    _editButton->setObjectName(QStringLiteral("editButton"));
    _editButton->setText(QStringLiteral("Edit"));
    _editButton->setAutoRaise(true);
    _editButton->hide();
    connect(_editButton, &QToolButton::clicked, this, &DisplayChat::_editMessage);
    // Each acts on the row bound when it is clicked.
    connect(_retryButton, &QToolButton::clicked, this,
            [this] { SocketHandler::_instance().retrySend(_index); });
    connect(_editSendButton, &QToolButton::clicked, this,
            [this] { SocketHandler::_instance().editPendingSend(_index); });
    connect(_sendSmallerButton, &QToolButton::clicked, this,
            [this] { SocketHandler::_instance().sendSmaller(_index); });
}

// Counted up from the row's bottom edge, so the line moves with the height and its buttons are
// placed again on each resize.
int DisplayChat::_pendingLineTop() const {
    return height() - kPadding - ChatList::pendingLineHeight(_list.rowFont());
}

// Editing is offered exactly when retrying is, while sending smaller has its own condition. For a
// row that is not pending all three are hidden.
void DisplayChat::_bindPendingLine() {
    const bool pending = ChatList::isPendingRow(_index);
    const PendingSends& sends = PendingSends::_instance();
    const bool retry = pending && sends.canRetry(_index);
    const bool smaller = pending && sends.canSendSmaller(_index);
    for (QToolButton* button : {_retryButton, _editSendButton, _sendSmallerButton}) {
        button->setFont(_list.rowFont());
    }
    _sendSmallerButton->setVisible(smaller);
    _retryButton->setVisible(retry);
    _editSendButton->setVisible(retry);
    // Comes last, since placing needs the fonts for the widths and the visibility to know which
    // buttons to skip.
    _placePendingButtons();
}

// Fills the line from the right: Edit, then Retry, then Send smaller, with no gaps for hidden
// ones. Starting from 392, an Edit 40 wide lands at 352 and a Retry 50 wide at 302.
void DisplayChat::_placePendingButtons() {
    const int lineHeight = ChatList::pendingLineHeight(_list.rowFont());
    int right = width() - kGap;
    for (QToolButton* button : {_editSendButton, _retryButton, _sendSmallerButton}) {
        // Asks for the button's own hidden flag, as isVisible() would also be false while the row
        // itself is not on screen.
        if (button->isHidden()) {
            continue;
        }
        const int buttonWidth = button->sizeHint().width();
        right -= buttonWidth;
        button->setGeometry(right, _pendingLineTop(), buttonWidth, lineHeight);
    }
}

// Binding the same index again, as a refresh may do, leaves a press or a selection drag going.
// Another index resets the flags, so a release cannot open the new item's picture or expand its
// text.
void DisplayChat::bind(qint64 index) {
    if (index != _index) {
        _pressedLink = -1;
        _picturePressed = false;
        _showMorePressed = false;
        _selecting = false;
    }
    // Must be set before _bindPendingLine(), which reads it.
    _index = index;
    const bool buttonShown = _list.hasEditButton(index);
    const TextStyleHandler& style = TextStyleHandler::_instance();
    // The edited mark is drawn in the button's font too.
    _editButton->setFont(styledFont(style.font, style.fontSize));
    if (buttonShown) {
        _editButton->adjustSize();
        _placeEditButton();
    }
    _editButton->setVisible(buttonShown);
    _bindPendingLine();
}

QColor DisplayChat::ownRowFill(const QPalette& palette) {
    // The text colour, barely: a tint that keeps every contrast of the text.
    QColor tint = palette.color(QPalette::Text);
    // 14 of 255 is about 5 percent opacity.
    tint.setAlpha(14);
    return tint;
}

// Picks between two ways to edit: on Windows the button follows the mouse from row to row,
// elsewhere a double click starts editing.
bool DisplayChat::_followsMouse() const {
    return seams().operatingSystem == OperatingSystem::Windows;
}

// Runs on each mouse move over the row, so it leaves early once the button is already here.
void DisplayChat::_showEditButton() {
    if (!_list.isOwnText(_index) || _list.hasEditButton(_index)) {
        return;
    }
    _list.setEditButtonRow(_index, true);
}

// Checks ownership first: leaving this row must not take the button from another row that has it
// by now.
void DisplayChat::_hideEditButton() {
    if (_list.hasEditButton(_index)) {
        _list.setEditButtonRow(_index, false);
    }
}

// Checked here again because a double click gets here from whichever row it hits, including other
// people's messages and pictures.
void DisplayChat::_editMessage() {
    if (_list.isOwnText(_index)) {
        ChatHandler::_instance().changeEditIndex(_index);
    }
}

// The 16 pixels are room around the word, so a text 24 wide gives a button of 40. Painting uses
// the same width to move the edited mark aside, which keeps the two from overlapping.
int DisplayChat::editButtonWidth(const QFont& font) {
    return QFontMetrics(font).horizontalAdvance(QStringLiteral("Edit")) + 16;
}

void DisplayChat::_placeEditButton() {
    const int buttonWidth = editButtonWidth(_editButton->font());
    _editButton->setGeometry(width() - kGap - buttonWidth, contentOrigin().y(), buttonWidth,
                             _editButton->sizeHint().height());
}

void DisplayChat::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeEditButton();
    _placePendingButtons();
}

// A message by the user is not highlighted even if it contains their own name. The tint's alpha of
// 0x40 is about a quarter, so the row's background shows through.
void DisplayChat::_paintMention(QPainter& painter) const {
    const ChatHandler& chats = ChatHandler::_instance();
    const ChatItem* item = chats.getItem(chats.currentChannel(), _index);
    const QString& me = SocketHandler::_instance().username;
    if (item == nullptr || item->type != ChatItem::kText || item->userName == me ||
        !namesUser(item->content.toString(), me)) {
        return;
    }
    // A tint of the accent under the whole row, and a bar at its start.
    painter.fillRect(rect(), QColor(0x44, 0x63, 0xB3, 0x40));
    painter.fillRect(QRect(0, 0, 4, height()), QColor(0x6E, 0x8C, 0xFC));
}

// Paints in layers, each over the last: the tint of own rows, the edited mark, the mention
// highlight, the rendering, and for a pending send its status line.
void DisplayChat::paintEvent(QPaintEvent* event) {
    const ChatItemTest* view = _list.viewOf(_index);
    if (view == nullptr) {
        return;
    }
    QPainter painter(this);
    // The rendering draws only what reaches into this.
    painter.setClipRect(event->rect());
    if (_list.isOwn(_index)) {
        // The user's own rows stand apart, faintly: below the divider.
        painter.fillRect(rect().adjusted(0, kDividerHeight, 0, 0), ownRowFill(palette()));
    }
    if (_list.isEdited(_index)) {
        const QFont font = _editButton->font();
        const int markWidth = ChatList::editedMarkWidth(font);
        // The mark ends at the right gap, or further left by the button's width while "Edit"
        // shows.
        const int right =
            width() - kGap - (_list.hasEditButton(_index) ? editButtonWidth(font) : 0);
        // Saved and restored so that the mark's font and pen do not carry over into the rendering.
        painter.save();
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(
            QRect(right - markWidth, contentOrigin().y(), markWidth, QFontMetrics(font).height()),
            Qt::AlignRight | Qt::AlignTop, ChatList::editedMarkText());
        painter.restore();
    }
    _paintMention(painter);
    // The list supplies what it knows of the item, and the row adds its own press, which the list
    // does not hold.
    ChatItemTest::PaintState state = _list.paintStateOf(_index);
    state.pressedLink = _pressedLink;
    state.picturePressed = _picturePressed;
    const bool pending = ChatList::isPendingRow(_index);
    if (pending) {
        // Set this late so that only the rendering is dimmed, not the row's tint beneath it.
        painter.setOpacity(kPendingOpacity);
    }
    view->paint(painter, contentOrigin(), state);
    if (!pending) {
        return;
    }
    // The status, in the row's font, left of whichever actions apply.
    painter.setOpacity(1.0);
    painter.setFont(_list.rowFont());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    int textRight = width() - kGap;
    // Finds the left edge of the leftmost button shown. With Retry at 302 and Edit at 352 the text
    // may reach 302, less 8 for spacing, so the line is 294 wide.
    for (const QToolButton* button : {_retryButton, _editSendButton, _sendSmallerButton}) {
        if (!button->isHidden()) {
            textRight = std::min(textRight, button->x());
        }
    }
    const QRect line(0, _pendingLineTop(), std::max(0, textRight - 8),
                     ChatList::pendingLineHeight(_list.rowFont()));
    const QString status = PendingSends::_instance().statusText(_index);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(status, Qt::ElideRight, line.width()));
}

void DisplayChat::mousePressEvent(QMouseEvent* event) {
    _list.setFocus(Qt::MouseFocusReason);
    ChatItemTest* view = _list.viewOf(_index);
    // Other buttons leave before the selection is cleared, so a right click keeps the text that
    // its menu offers to copy.
    if (view == nullptr || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The rendering counts from its own top left corner, so the content origin is taken off here
    // and in the other handlers.
    const ChatItemTest::Hit hit = view->hitTest(event->position().toPoint() - contentOrigin());
    _list.clearSelection();
    switch (hit.kind) {
        case ChatItemTest::Hit::Kind::Link:
            // The number tells painting which link to draw pressed; the word is what the release
            // compares.
            _pressedLink = hit.linkNumber;
            _pressedWord = hit.link;
            break;
        case ChatItemTest::Hit::Kind::Picture:
            _picturePressed = true;
            break;
        case ChatItemTest::Hit::Kind::ShowMore:
            _showMorePressed = true;
            break;
        default:
            _selecting = true;
            _list.selectFrom(_index,
                             view->positionAt(event->position().toPoint() - contentOrigin()));
            break;
    }
    update();
}

void DisplayChat::mouseMoveEvent(QMouseEvent* event) {
    ChatItemTest* view = _list.viewOf(_index);
    if (view == nullptr) {
        return;
    }
    const QPoint point = event->position().toPoint() - contentOrigin();
    // While the button is down Qt sends the moves to the row where the press began, so a drag
    // stays within one item's text. The button is checked too, so that mere hovering cannot extend
    // a selection.
    if (_selecting && (event->buttons() & Qt::LeftButton)) {
        _list.selectTo(_index, view->positionAt(point));
        update();
        return;
    }
    const ChatItemTest::Hit hit = view->hitTest(point);
    setCursor(hit.kind == ChatItemTest::Hit::Kind::Link ||
                      hit.kind == ChatItemTest::Hit::Kind::Picture ||
                      hit.kind == ChatItemTest::Hit::Kind::ShowMore
                  ? Qt::PointingHandCursor
                  : Qt::IBeamCursor);
    if (_followsMouse()) {
        _showEditButton();
    }
}

// The press is copied and reset before anything can return, so no release leaves it behind, not
// even one without a rendering or with another button.
void DisplayChat::mouseReleaseEvent(QMouseEvent* event) {
    ChatItemTest* view = _list.viewOf(_index);
    const bool wasLink = !_pressedWord.isEmpty();
    const QString word = _pressedWord;
    const bool wasPicture = _picturePressed;
    const bool wasShowMore = _showMorePressed;
    _pressedLink = -1;
    _pressedWord.clear();
    _picturePressed = false;
    _showMorePressed = false;
    _selecting = false;
    update();
    if (view == nullptr || event->button() != Qt::LeftButton) {
        return;
    }
    // A press counts where it is released, as with any button.
    const ChatItemTest::Hit hit = view->hitTest(event->position().toPoint() - contentOrigin());
    // Links are compared by word: dragging off to a different link cancels the click, as does
    // releasing on plain text.
    if (wasLink && hit.kind == ChatItemTest::Hit::Kind::Link && hit.link == word) {
        _list.openLink(word);
    } else if (wasPicture && hit.kind == ChatItemTest::Hit::Kind::Picture) {
        _list.openPicture(_index);
    } else if (wasShowMore && hit.kind == ChatItemTest::Hit::Kind::ShowMore) {
        _list.showMore(_index);
    }
}

// On Windows the event goes to Qt's default handler, which treats it as another press, so a quick
// second click on a link still works.
void DisplayChat::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !_followsMouse()) {
        _editMessage();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void DisplayChat::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (_followsMouse()) {
        _hideEditButton();
    }
}

void DisplayChat::contextMenuEvent(QContextMenuEvent* event) {
    // Not exec(): the row may be recycled or go while the menu is open, and
    // nothing waits in a loop of its own. The menu goes with the row.
    auto* menu = new QMenu(this);
    // Closing deletes the menu; being a child of the row covers the case where the row goes first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const qint64 index = _index;  // the row may show another item once the menu closes
    ChatItemTest* view = _list.viewOf(_index);
    const ChatItemTest::Hit hit =
        view != nullptr ? view->hitTest(event->pos() - contentOrigin()) : ChatItemTest::Hit{};
    if (hit.kind == ChatItemTest::Hit::Kind::Link) {
        const QString word = hit.link;
        // The word is captured by value, as the rendering it came from may be gone when the action
        // is chosen.
        menu->addAction(tr("Open link"), this, [this, word] { _list.openLink(word); });
        menu->addAction(tr("Copy link"), this, [word] { seams().clipboard->setText(word); });
        menu->addSeparator();
    } else if (hit.kind == ChatItemTest::Hit::Kind::Picture && !view->pictureFailedToLoad()) {
        // The bytes as received, shared rather than copied.
        const QByteArray bytes = view->sentImageBytes();
        menu->addAction(tr("Save picture as…"), this,
                        [this, bytes] { savePictureAs(this, bytes); });
        menu->addSeparator();
    }
    // Copying makes the text, which may be megabytes: only when chosen.
    const bool ownSelection = _list.hasSelection();
    QAction* copy =
        menu->addAction(tr("&Copy"), QKeySequence::Copy, this, [this] { _list.copySelection(); });
    // Decided once, when the menu opens, from the list's selection, which need not be in the row
    // clicked.
    copy->setEnabled(ownSelection);
    // Selects in the item that was under the click, even if the row has since been bound to
    // another.
    menu->addAction(tr("Select All"), QKeySequence::SelectAll, this, [this, index] {
        _list.selectAllOf(index);
        update();
    });
    menu->popup(event->globalPos());
    event->accept();
}
