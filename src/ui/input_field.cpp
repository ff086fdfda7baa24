/*
 * Joins the composer's widgets to InputFieldState, which holds the attachment and does the
 * sending. Keys and clicks become calls on the state, and its signals come back to show a preview,
 * append pasted text or restore text that was not sent. PendingSends supplies the notice line and
 * the sends handed back, TextStyleHandler the font. _lastText is shared by the methods that write
 * to the field, so that _onTextChanged() can tell the user's edits from the composer's own.
 */
#include "ui/input_field.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyleHints>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <optional>

#include "data/chat_handler.h"
#include "data/client_typing_handler.h"
#include "data/pending_sends.h"
#include "data/seams.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "ui/attachment_preview.h"
#include "ui/dark_scheme.h"
#include "ui/filled_button.h"
#include "ui/growing_text_edit.h"
#include "ui/icons.h"
#include "ui/input_field_state.h"
#include "ui/picture_intake.h"
#include "ui/styled_font.h"
#include "ui/typing_status.h"

namespace {

// Half the button's size serves as corner radius, which makes the square a circle: 50 wide gives a
// radius of 25 and an icon of 25x25.
FilledButton* makeRoundButton(const QString& name, VarnelIcon icon, const QString& label,
                              QWidget* parent) {
    auto* button = new FilledButton(parent);
    button->setObjectName(name);
    button->setIcon(varnelIcon(icon));
    button->setIconSize(QSize(InputField::kButtonSize / 2, InputField::kButtonSize / 2));
    button->setPadding(0, 0);
    button->setFill(accentColor(), accentColor().lighter(120));
    button->setCornerRadius(InputField::kButtonSize / 2);
    button->setFixedSize(InputField::kButtonSize, InputField::kButtonSize);
    button->setToolTip(label);
    button->setAccessibleName(label);
    return button;
}

}  // namespace

// Members are initialised in the order the class declares them. _state has to stay ahead of
// _intake, whose constructor is given *_state.
InputField::InputField(QWidget* parent)
    : QWidget(parent),
      _state(new InputFieldState(this)),
      _attach(makeRoundButton(
          QStringLiteral("attachButton"), VarnelIcon::Plus,
          tr("Paste from the clipboard (hold or right-click: choose a picture)"), this)),
      _notice(new QLabel(this)),
      _preview(new AttachmentPreview(this)),
      _field(new GrowingTextEdit(kMaxLines, this)),
      _typing(new TypingStatus(0, this)),
      _send(makeRoundButton(QStringLiteral("sendButton"), VarnelIcon::Send, tr("Send"), this)),
      _intake(new PictureIntake(*_state, this)) {
    setObjectName(QStringLiteral("inputField"));
    _field->setObjectName(QStringLiteral("composerField"));
    _field->setAccessibleName(tr("Message"));
    _field->setTabChangesFocus(true);
    _field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _field->setMinimumWidth(1);  // the composer's width sets it, never the other way
    _preview->hide();
    _notice->setObjectName(QStringLiteral("composerNotice"));
    _notice->setWordWrap(true);
    _notice->setTextFormat(Qt::PlainText);
    // The ignored width hint keeps a long notice from widening the composer: it wraps in the width
    // the column already has.
    _notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _notice->setContentsMargins(kFieldLeft, 2, 0, 2);
    QPalette noticePalette = _notice->palette();
    noticePalette.setColor(QPalette::WindowText, QColor(0xFFFFB4A9));  // a refusal, readable
    _notice->setPalette(noticePalette);
    _notice->hide();

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_notice);
    column->addWidget(_preview, 0, Qt::AlignLeft);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(kFieldLeft, 0, 0, 0);
    // Left-aligned: the field takes the room up to its width, the rest stays
    // empty (on Android the field is narrower than the room).
    fieldRow->addWidget(_field, 1);
    fieldRow->addStretch(0);
    column->addLayout(fieldRow);
    // The typing line's room above its box is the field's space below.
    column->addWidget(_typing, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout(this);
    // The round buttons are drawn to their edges: the row keeps them clear
    // of the composer's bottom and top (the window's edge, the list above)
    // and of its right side (the user panel's border) as of its left.
    row->setContentsMargins(0, kButtonClearance, kButtonMargin, kButtonClearance);
    row->setSpacing(0);
    row->addSpacing(kButtonMargin);
    row->addWidget(_attach);
    row->addSpacing(kButtonGap);
    row->addLayout(column, 1);
    row->addSpacing(kButtonGap);
    row->addWidget(_send);

    // Without the filter on Android, Enter and Up go straight to the field, so neither key branch
    // of eventFilter() runs there.
    if (seams().operatingSystem != OperatingSystem::Android) {
        _field->installEventFilter(this);
    }
    _intake->watchPasteKeys(_field);
    // A text field takes its drops in its viewport.
    _intake->watchDrops(_field->viewport());
    connect(_field, &QTextEdit::textChanged, this, &InputField::_onTextChanged);
    connect(_send, &QAbstractButton::clicked, this, &InputField::_testMessage);

    // One press runs through pressed, perhaps the timeout, then released and clicked. A release
    // before the interval stops the timer and the click pastes; after it, the picker has already
    // been opened and _onAttachClicked() skips the paste.
    _longPress.setSingleShot(true);
    _longPress.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(&_longPress, &QTimer::timeout, this, [this] {
        _longPressed = true;
        _selectImage();
    });
    connect(_attach, &QAbstractButton::pressed, this, &InputField::_onAttachPressed);
    connect(_attach, &QAbstractButton::released, &_longPress, &QTimer::stop);
    connect(_attach, &QAbstractButton::clicked, this, &InputField::_onAttachClicked);
    _attach->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_attach, &QWidget::customContextMenuRequested, this, &InputField::_selectImage);

    connect(_state, &InputFieldState::attachmentChanged, this, &InputField::_showAttachment);
    connect(_state, &InputFieldState::textPasted, this, &InputField::_appendToField);
    connect(_state, &InputFieldState::textReturned, this, &InputField::_returnText);
    PendingSends& pending = PendingSends::_instance();
    pending.subscribe(this, [this] { _showNotice(); });
    pending.subscribeReturned(this, [this] { _takeReturnedSend(); });
    // Called once by hand, so a notice that already stands when the composer is made is shown as
    // well.
    _showNotice();
    connect(_preview, &AttachmentPreview::cancelled, _state, &InputFieldState::cancelAttachment);

    TextStyleHandler::_instance().subscribe(this, [this] { _applyTextStyle(); });
    _applyTextStyle();
}

QTextEdit* InputField::field() const {
    return _field;
}

QAbstractButton* InputField::attachButton() const {
    return _attach;
}

QAbstractButton* InputField::sendButton() const {
    return _send;
}

void InputField::acceptPictureDropsOn(QWidget* area) {
    _intake->watchDrops(area);
}

bool InputField::_isStaticImage(const QString& path) {
    return InputFieldState::_isStaticImage(path);
}

// The text is read and the field emptied before send(), so a text handed back through
// textReturned, even during the call, lands in an empty field instead of being wiped afterwards.
void InputField::_testMessage() {
    const QString text = _field->toPlainText();
    _setFieldText(QString());
    _state->send(text);
}

void InputField::_pasteImage() {
    _state->pasteFromClipboard();
}

void InputField::_selectImage() {
    _state->pickImage();
}

// Serves two watched objects: the top-level window, for its resizes, and the field, for its keys.
// Returning true swallows the key; everything else passes on.
bool InputField::eventFilter(QObject* watched, QEvent* event) {
    // A window that only grows taller may leave the composer's own size alone, and then
    // resizeEvent() would not run.
    if (watched == _watchedWindow && event->type() == QEvent::Resize) {
        _fitWidths();  // the preview's height follows the window's
    }
    if (watched == _field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (InputFieldState::keySends(key->key(), key->modifiers(), _field->toPlainText())) {
            // The field never sees this Enter: sending empties it, and its
            // line break would only be taken out again.
            _testMessage();
            return true;
        }
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier &&
            _field->document()->isEmpty()) {
            // As in other chat clients: Up in an empty composer edits the
            // user's newest text message of the channel.
            ChatHandler& chat = ChatHandler::_instance();
            const std::optional<qint64> newest =
                chat.newestTextOf(chat.currentChannel(), SocketHandler::_instance().username);
            // With no message to edit, Up falls through to the field like any other key.
            if (newest) {
                chat.changeEditIndex(*newest);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Runs on every textChanged, which Qt also emits for changes of format. Typing "a" in an empty
// field differs from _lastText and is announced; a new font leaves the text equal and is not. A
// lone line feed is announced and then cleared, and the nested call from that clearing finds "" on
// both sides and returns.
void InputField::_onTextChanged() {
    const QString text = _field->toPlainText();
    if (text == _lastText) {
        return;  // a change of format, or the composer's own edit
    }
    _lastText = text;
    ClientTypingHandler::_instance().thisClientTyping();
    if (InputFieldState::isLoneLineFeed(text)) {
        _setFieldText(QString());
    }
}

void InputField::_setFieldText(const QString& text) {
    // Set first, so the textChanged raised inside setPlainText() finds the text it expects. Set
    // again afterwards from the field, because the document may give the text back in another
    // form: a carriage return with line feed comes back as one line feed.
    _lastText = text;
    _field->setPlainText(text);
    _lastText = _field->toPlainText();
}

void InputField::_appendToField(const QString& text) {
    // At the end, whatever the caret's place; the caret stays where it is.
    QTextCursor end(_field->document());
    end.movePosition(QTextCursor::End);
    // The expected result is recorded before the insertion: "ab" in the field and "cd" pasted give
    // "abcd", which _onTextChanged() then takes for the composer's own edit. Inserting through a
    // cursor also keeps the undo history, which setPlainText() would reset.
    _lastText = _field->toPlainText() + text;
    end.insertText(text);
    _lastText = _field->toPlainText();
}

void InputField::_showNotice() {
    const QString& notice = PendingSends::_instance().notice();
    if (notice != _notice->text()) {
        _notice->setText(notice);
    }
    _notice->setVisible(!notice.isEmpty());
}

void InputField::_returnText(const QString& text) {
    const QString written = _field->toPlainText();
    // If "hello" comes back after "wor" was typed, the field holds "hello", a line break and
    // "wor". The caret then goes to the end, where the user was likely writing.
    _setFieldText(written.isEmpty() ? text : text + QLatin1Char('\n') + written);
    _field->moveCursor(QTextCursor::End);
}

void InputField::_takeReturnedSend() {
    // Null means there is nothing to take back; the field and the focus then stay as they are.
    const std::shared_ptr<const ChatItem> send = PendingSends::_instance().takeReturned();
    if (!send) {
        return;
    }
    // The type decides how content is read: as bytes for a picture, which becomes an attachment
    // again, and as text for the rest, which returns to the field.
    if (send->type == ChatItem::kImage) {
        _state->attachReturned(send->content.toByteArray());
    } else {
        _returnText(send->content.toString());
    }
    _field->setFocus();
}

void InputField::_showAttachment() {
    if (_state->imageAttached()) {
        _preview->setPicture(_state->preview(), _state->naturalSize());
        _preview->show();
    } else {
        _preview->hide();
    }
    _fitWidths();
}

void InputField::_fitWidths() {
    const int inset =
        seams().operatingSystem == OperatingSystem::Android ? kAndroidFieldInset : kFieldInset;
    const int fieldWidth = std::max(1, width() - inset);
    _field->setMaximumWidth(fieldWidth);
    _typing->setLineWidth(std::max(0, width() - kFieldInset));
    const int windowHeight = window() != nullptr ? window()->height() : height();
    _preview->setBounds(QSize(std::max(1, width() - kFieldInset),
                              std::max(1, int(windowHeight * kPreviewHeightShare))));
}

void InputField::_applyTextStyle() {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    const QFont font = styledFont(style.font, style.fontSize);
    _field->setFont(font);
    _field->document()->setDefaultFont(font);
    // Comes last because the height is measured from the laid-out text, so both fonts must be in
    // place first.
    _field->fitToText();
}

void InputField::_onAttachPressed() {
    // Cleared at each press, not only at the click: a long press released outside the button
    // brings no click, and a flag left over would swallow the next one.
    _longPressed = false;
    _longPress.start();
}

void InputField::_onAttachClicked() {
    _longPress.stop();
    if (_longPressed) {
        _longPressed = false;  // the long press has picked already
        return;
    }
    _pasteImage();
}

void InputField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _fitWidths();
}

void InputField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (screen() != nullptr) {
        _state->setPreviewBound(screen()->size());
    }
    // The composer can be moved to another top-level window, so the filter follows it at each
    // show. _watchedWindow is a QPointer and turns null when that window is destroyed, which makes
    // the removal below skip it.
    if (window() != _watchedWindow) {
        if (_watchedWindow) {
            _watchedWindow->removeEventFilter(this);
        }
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    _fitWidths();
    // Focus is taken at the first show only; later shows leave it where the user put it.
    if (!_shownOnce) {
        _shownOnce = true;
        _field->setFocus();
    }
}
