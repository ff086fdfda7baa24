/*
 * Paints a dot of fixed size whose look follows one flag; setSpeaking() asks for a repaint only
 * when that flag changes.
 */
#include "rtc/speaking_indicator.h"

#include <QPainter>

SpeakingIndicator::SpeakingIndicator(QColor accent, QWidget* parent)
    : QWidget(parent), _accent(std::move(accent)) {
    setFixedSize(kSize, kSize);
}

void SpeakingIndicator::setSpeaking(bool speaking) {
    if (speaking == _speaking) {
        return;
    }
    _speaking = speaking;
    update();
}

void SpeakingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 10×10 area shrinks to 8×8 at (1, 1), leaving room for the outline, whose pen straddles
    // the edge.
    const QRectF dot = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (_speaking) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_accent);
    } else {
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(dot);
}
