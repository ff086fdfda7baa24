/*
 * Draws a push button by hand: a rounded fill, an outline and a centred label. The fill's alpha
 * decides the look, since an opaque or partly opaque fill gets white text and a fully transparent
 * one the palette's text colour.
 */
#include "rtc/call_button.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace {

constexpr int kPaddingX = 16;
constexpr int kPaddingY = 8;
constexpr int kRadius = 6;

}  // namespace

CallButton::CallButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The application's default text style, not the chat's font settings.
    setFont(QApplication::font());
}

void CallButton::setFill(const QColor& fill) {
    // An unchanged colour causes no repaint.
    if (fill != _fill) {
        _fill = fill;
        update();
    }
}

QSize CallButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // A label 60 pixels wide in a font 17 high gives 60 + 2 * 16 = 92 by 17 + 2 * 8 = 33.
    return {metrics.horizontalAdvance(text()) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY};
}

void CallButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres a one-pixel outline on whole pixels, which keeps its straight
    // edges sharp under antialiasing.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = _fill;
    if (isDown() && fill.alpha() > 0) {
        // A factor of 120 divides the brightness by 1.2, so 240 becomes 200 while pressed.
        fill = fill.darker(120);
    }
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(area, kRadius, kRadius);
    }
    // A transparent button still shows where it is.
    QPen outline(palette().color(QPalette::Mid));
    outline.setWidth(hasFocus() ? 2 : 1);
    if (hasFocus()) {
        outline.setColor(palette().color(QPalette::WindowText));
    }
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area, kRadius, kRadius);
    painter.setPen(fill.alpha() > 0 ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
