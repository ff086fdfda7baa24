#include "ui/new_channel_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "data/chat_handler.h"
#include "ui/input_prompt.h"

namespace {

// The same veil as the picture view's: the window stays visible, dimmed.
const QColor kVeil(0, 0, 0, 190);
constexpr int kWindowMargin = 16;

}  // namespace

NewChannelDialog* NewChannelDialog::open(QWidget* window) {
    auto* dialog = new NewChannelDialog(window);
    dialog->setGeometry(window->rect());
    dialog->show();
    dialog->raise();
    // Ready to type at once; Escape still reaches the prompt from the field.
    dialog->_prompt->controller()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

bool NewChannelDialog::isAcceptedName(const QString& name) {
    // QString counts UTF-16 code units, as the server does.
    return !name.isEmpty() && name.size() <= kMaxNameLength;
}

NewChannelDialog::NewChannelDialog(QWidget* window)
    : QWidget(window), _box(new QWidget(this)), _focusBefore(window->focusWidget()) {
    setObjectName(QStringLiteral("newChannelDialog"));
    // Clicks end here and never reach the window beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);

    _box->setObjectName(QStringLiteral("newChannelBox"));
    _prompt = new InputPrompt(
        tr("New Channel"),
        [](PromptPage& page) {
            // The text as typed: no trimming.
            const QString name = page.text();
            if (!isAcceptedName(name)) {
                return;  // stays open, as it is
            }
            ChatHandler::_instance().initNewChannel(name);
            page.closePage();
        },
        _box);
    auto* column = new QVBoxLayout(_box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_prompt);
    connect(_prompt, &InputPrompt::pageClosed, this, &NewChannelDialog::closeDialog);

    // The dialog covers the window whatever size it takes.
    window->installEventFilter(this);
}

void NewChannelDialog::closeDialog() {
    if (_closing) {
        return;
    }
    _closing = true;
    // Focus goes back first: hiding the focused field would hand the focus
    // to the next widget in the chain instead.
    if (_focusBefore) {
        _focusBefore->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* focused = window()->focusWidget();
               focused != nullptr && (focused == this || isAncestorOf(focused))) {
        focused->clearFocus();
    }
    hide();
    emit closed();
    deleteLater();
}

void NewChannelDialog::_placeBox() {
    const QSize available = size() - QSize(2 * kWindowMargin, 2 * kWindowMargin);
    const QSize boxSize = kBoxSize.boundedTo(available).expandedTo(QSize(1, 1));
    _box->setGeometry(
        QRect(QPoint((width() - boxSize.width()) / 2, (height() - boxSize.height()) / 2), boxSize));
}

bool NewChannelDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void NewChannelDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kVeil);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(_box->geometry()), kBoxRadius, kBoxRadius);
    painter.fillPath(box, palette().color(QPalette::Window));
}

void NewChannelDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeBox();
}

void NewChannelDialog::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void NewChannelDialog::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void NewChannelDialog::wheelEvent(QWheelEvent* event) {
    event->accept();
}

void NewChannelDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        _prompt->closePage();
    }
    // No key reaches the window beneath while the dialog is open.
    event->accept();
}

bool NewChannelDialog::focusNextPrevChild(bool next) {
    if (_closing) {
        return QWidget::focusNextPrevChild(next);
    }
    // Tab goes round the dialog's own controls, never to the window beneath.
    QWidget* start = QApplication::focusWidget();
    if (start == nullptr || !(start == this || isAncestorOf(start))) {
        start = this;
    }
    for (QWidget* candidate = next ? start->nextInFocusChain() : start->previousInFocusChain();
         candidate != start;
         candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain()) {
        const bool inside = candidate == this || isAncestorOf(candidate);
        if (inside && candidate->isVisibleTo(this) && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}
