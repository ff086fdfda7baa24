#include "ui/editing_chat.h"

#include <QBoxLayout>
#include <QKeyEvent>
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
                           this)),
      _question(new QLabel(tr("Delete this message?"), this)),
      _confirmDelete(makeControl(QStringLiteral("confirmDelete"), varnelIcon(VarnelIcon::Delete),
                                 tr("Delete"), this)),
      _keep(makeControl(QStringLiteral("keepMessage"), varnelIcon(VarnelIcon::Cancel),
                        tr("Keep the message"), this)) {
    setObjectName(QStringLiteral("editingChat"));
    _header->setObjectName(QStringLiteral("editingChatHeader"));
    _header->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _field->setObjectName(QStringLiteral("editField"));
    _field->setPlainText(text);
    // Enter writes a line break; only the confirm control (or Ctrl+Enter)
    // sends.
    _field->setTabChangesFocus(true);
    _field->installEventFilter(this);
    // A click on a control keeps the focus in the field (and away from the
    // list around the editor), so Escape and Ctrl+Enter keep working.
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(_field);
    _question->setObjectName(QStringLiteral("deleteQuestion"));
    _question->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _question->setTextFormat(Qt::PlainText);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_header, 0, Qt::AlignTop);
    row->addWidget(_field, 1, Qt::AlignTop);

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
    // In the delete control's place, once it is hidden: the question's text
    // starts the row (the column) exactly where the delete control stood.
    controls->addWidget(_question);
    controls->addWidget(_confirmDelete);
    controls->addWidget(_keep);
    row->addLayout(controls);
    row->setAlignment(controls, Qt::AlignTop);

    connect(_confirm, &QToolButton::clicked, this, [this] { _apply(_state.confirm()); });
    connect(_delete, &QToolButton::clicked, this, [this] { _apply(_state.requestDelete()); });
    connect(_cancel, &QToolButton::clicked, this, [this] { _apply(_state.cancel()); });
    connect(_confirmDelete, &QToolButton::clicked, this,
            [this] { _apply(_state.confirmDelete()); });
    connect(_keep, &QToolButton::clicked, this, [this] { _apply(_state.cancel()); });
    connect(_field, &GrowingTextEdit::heightFitted, this, &EditingChat::heightChanged);
    applyTextStyle();
    _showStep();
}

void EditingChat::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opened by a double click on the message: what the user types next
    // belongs to the edit.
    if (!_focusedOnce) {
        _focusedOnce = true;
        _field->setFocus(Qt::OtherFocusReason);
        _field->moveCursor(QTextCursor::End);
    }
}

bool EditingChat::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field && event->type() == QEvent::KeyPress &&
        _handleKey(static_cast<const QKeyEvent&>(*event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void EditingChat::keyPressEvent(QKeyEvent* event) {
    // Keys a focused control left alone.
    if (!_handleKey(*event)) {
        QWidget::keyPressEvent(event);
    }
}

bool EditingChat::_handleKey(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Escape) {
        _apply(_state.cancel());
        return true;
    }
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    if (enter && (key.modifiers() & Qt::ControlModifier)) {
        _apply(_state.confirm());
        return true;
    }
    return false;
}

void EditingChat::_apply(EditingChatState::Outcome outcome) {
    switch (outcome) {
        case EditingChatState::Outcome::Nothing:
            _showStep();
            break;
        case EditingChatState::Outcome::SubmitEdit:
            _confirmEdit();
            break;
        case EditingChatState::Outcome::Delete:
            _deleteItem();
            break;
        case EditingChatState::Outcome::EndEditing:
            _cancelEdit();
            break;
    }
}

void EditingChat::_showStep() {
    const bool asking = _state.step() == EditingChatState::Step::AskingToDelete;
    if (_shownStep && *_shownStep == _state.step()) {
        return;
    }
    const bool first = !_shownStep;
    _shownStep = _state.step();
    // The field keeps the focus, so Escape and Ctrl+Enter answer the
    // question too.
    if (asking && focusWidget() != _field) {
        _field->setFocus(Qt::OtherFocusReason);
    }
    for (QWidget* control : {_delete, _cancel, _confirm}) {
        control->setVisible(!asking);
    }
    for (QWidget* control : {static_cast<QWidget*>(_question),
                             static_cast<QWidget*>(_confirmDelete), static_cast<QWidget*>(_keep)}) {
        control->setVisible(asking);
    }
    // At once, not on the next turn of the event loop: the second click of
    // a double click may already be waiting there, and must find the
    // question in the delete control's place.
    layout()->activate();
    if (!first) {
        emit heightChanged();
    }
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
    const int icon = QFontMetrics(font).height();
    _question->setFont(font);
    for (QToolButton* control : {_delete, _cancel, _confirm, _confirmDelete, _keep}) {
        control->setIconSize(QSize(icon, icon));
    }
    // At least the delete control's size, so the question covers the whole
    // of its place in a row as in a column.
    _question->setMinimumSize(_delete->sizeHint());
    _tallest = 0;  // a new font: the height starts again
    if (_field->fitToText()) {
        emit heightChanged();
    }
}

int EditingChat::heightAtWidth(int width) {
    // The field's text wraps at the width the row leaves it; lay the text out
    // for that width now, the widget may not be shown yet.
    const int fieldWidth = width - _header->sizeHint().width() - _controls->sizeHint().width();
    const int scrollBar = _field->verticalScrollBar()->isVisible()
                              ? _field->verticalScrollBar()->sizeHint().width()
                              : 0;
    _field->document()->setTextWidth(
        std::max(1, fieldWidth - 2 * _field->frameWidth() - scrollBar));
    _field->fitToText();
    const int needed =
        std::max({_field->height(), _header->sizeHint().height(), _controls->sizeHint().height()});
    // While the editor is open its row never shrinks at one width: a removed
    // line break would otherwise move the controls under the pointer (the
    // list keeps the bottom, or the first row in view, in place).
    if (width != _tallestWidth) {
        _tallestWidth = width;
        _tallest = 0;
    }
    _tallest = std::max(_tallest, needed);
    return _tallest;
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
