/*
 * Lets the user rewrite, delete or leave alone one message in place. The draft lives in the text
 * field; which message it belongs to is kept by ChatHandler as the edit index. Confirm and delete
 * read that index, pass a request to SocketHandler, then clear the field and reset the index,
 * while cancel skips the request. For layout, heightChanged tells the owner that the height may
 * differ, and heightAtWidth answers how tall the editor is at a given width.
 */
#include "ui/editing_chat.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>

#include "data/chat_handler.h"
#include "data/seams.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "ui/growing_text_edit.h"
#include "ui/icons.h"
#include "ui/styled_font.h"

namespace {

// The parent owns the returned button, so no one has to delete it.
QToolButton* makeControl(const QString& name, const QIcon& icon, const QString& tip,
                         QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

EditingChat::EditingChat(const QString& userName, const QString& text, QWidget* parent)
    : QWidget(parent),
      _header(new QLabel(userName + QStringLiteral(": "), this)),
      _field(new GrowingTextEdit(kMaxLines, this)),
      _delete(makeControl(QStringLiteral("deleteEdit"), varnelIcon(VarnelIcon::Delete),
                          tr("Delete"), this)),
      _cancel(makeControl(QStringLiteral("cancelEdit"), varnelIcon(VarnelIcon::Cancel),
                          tr("Cancel"), this)),
      _confirm(makeControl(QStringLiteral("confirmEdit"), varnelIcon(VarnelIcon::Check), tr("Save"),
                           this)) {
    setObjectName(QStringLiteral("editingChat"));
    _header->setObjectName(QStringLiteral("editingChatHeader"));
    _header->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _field->setObjectName(QStringLiteral("editField"));
    // Plain text keeps any markup in the message as literal characters. The field's height signal
    // is connected further down, so filling it here is not passed on as heightChanged.
    _field->setPlainText(text);
    // Enter writes a line break; only the confirm control sends.
    _field->setTabChangesFocus(true);

    // heightAtWidth subtracts just the header's and the controls' widths from the row's. That
    // holds while this layout has no margins or spacing; adding some here means subtracting it
    // there too.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_header, 0, Qt::AlignTop);
    row->addWidget(_field, 1, Qt::AlignTop);

    // Side by side, the controls need 80 pixels besides the buttons: two margins and two gaps of
    // 20. Three buttons 24 wide would take 152 pixels from the field, but stacked they take 24.
    const bool stacked = seams().operatingSystem == OperatingSystem::Android;
    _controls = new QBoxLayout(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    QBoxLayout* controls = _controls;
    if (stacked) {
        controls->setContentsMargins(0, 0, 0, 0);
        controls->setSpacing(0);
    } else {
        controls->setContentsMargins(kControlSpacing, 0, kControlSpacing, 0);
        controls->setSpacing(kControlSpacing);
    }
    controls->addWidget(_delete);
    controls->addWidget(_cancel);
    controls->addWidget(_confirm);
    row->addLayout(controls);
    row->setAlignment(controls, Qt::AlignTop);

    connect(_confirm, &QToolButton::clicked, this, &EditingChat::_confirmEdit);
    connect(_delete, &QToolButton::clicked, this, &EditingChat::_deleteItem);
    connect(_cancel, &QToolButton::clicked, this, &EditingChat::_cancelEdit);
    connect(_field, &GrowingTextEdit::heightFitted, this, &EditingChat::heightChanged);
    applyTextStyle();
}

// Defined here because turning the pointer into a QTextEdit needs the full GrowingTextEdit class,
// which the header merely declares.
QTextEdit* EditingChat::field() const {
    return _field;
}

QString EditingChat::text() const {
    return _field->toPlainText();
}

void EditingChat::applyTextStyle() {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    const QFont font = styledFont(style.font, style.fontSize);
    _header->setFont(font);
    _field->setFont(font);
    _field->document()->setDefaultFont(font);
    // Icons follow the text: a font 19 pixels high gives icons of 19 by 19. This changes the width
    // of the controls, and so the room left for the field.
    const int icon = QFontMetrics(font).height();
    for (QToolButton* control : {_delete, _cancel, _confirm}) {
        control->setIconSize(QSize(icon, icon));
    }
    if (_field->fitToText()) {
        emit heightChanged();
    }
}

// Measures by really laying out and resizing the field, which is why it is not const. With a width
// of 400, a header of 60 and controls of 152, the field gets 188; a frame of 1 on each side leaves
// 186 for the text when no scroll bar shows.
int EditingChat::heightAtWidth(int width) {
    // The field's text wraps at the width the row leaves it; lay the text out
    // for that width now, the widget may not be shown yet.
    const int fieldWidth = width - _header->sizeHint().width() - _controls->sizeHint().width();
    const int scrollBar = _field->verticalScrollBar()->isVisible()
                              ? _field->verticalScrollBar()->sizeHint().width()
                              : 0;
    // The lower bound of 1 matters in a very narrow row: a text width of -1 tells QTextDocument
    // not to wrap at all.
    _field->document()->setTextWidth(
        std::max(1, fieldWidth - 2 * _field->frameWidth() - scrollBar));
    _field->fitToText();
    // The tallest part decides, so a one-line message still leaves room for stacked controls.
    return std::max(
        {_field->height(), _header->sizeHint().height(), _controls->sizeHint().height()});
}

// The index and the text must be read before the field is cleared and the index reset, or the
// request would carry neither. The text is sent as typed, without trimming.
void EditingChat::_confirmEdit() {
    ChatHandler& chat = ChatHandler::_instance();
    SocketHandler::_instance().submitEdit(chat.editIndex(), _field->toPlainText());
    _field->clear();
    chat.changeEditIndex(ChatHandler::kNoEdit);
}

void EditingChat::_deleteItem() {
    ChatHandler& chat = ChatHandler::_instance();
    SocketHandler::_instance().requestDelete(chat.editIndex());
    _field->clear();
    chat.changeEditIndex(ChatHandler::kNoEdit);
}

// Nothing goes to the server, so the message keeps its text.
void EditingChat::_cancelEdit() {
    _field->clear();
    ChatHandler::_instance().changeEditIndex(ChatHandler::kNoEdit);
}
