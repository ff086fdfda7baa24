#include "ui/modal_overlay.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

namespace {

// Dark enough for what the overlay shows to stand out, light enough for the
// window to show through.
const QColor kVeil(0, 0, 0, 190);

}  // namespace

ModalOverlay::ModalOverlay(QWidget* window) : QWidget(window), _focusBefore(window->focusWidget()) {
    setFocusPolicy(Qt::StrongFocus);
    // Clicks end here and never reach the window beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    // The overlay covers the window whatever size it takes.
    window->installEventFilter(this);
}

void ModalOverlay::present() {
    setGeometry(parentWidget()->rect());
    show();
    raise();
}

void ModalOverlay::closeOverlay() {
    if (_closing) {
        return;
    }
    _closing = true;
    // Focus goes back first: hiding a focused overlay would hand it to the
    // next widget in the chain instead.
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

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter(this).fillRect(rect(), kVeil);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void ModalOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void ModalOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void ModalOverlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}

void ModalOverlay::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        dismiss();
    }
    // No key reaches the window beneath while the overlay is open.
    event->accept();
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    if (_closing) {
        return QWidget::focusNextPrevChild(next);
    }
    // Tab goes round the overlay's own controls, never to the window beneath.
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
