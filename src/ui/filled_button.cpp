/*
 * Measures, paints and handles input for a button without using the style's button drawing.
 * contentSize() is the shared measure: the size hints add padding to it, and painting centres by
 * it. Setters that alter the size also notify the layout, while those for colour, corners and
 * alignment just repaint. Clicking itself is left to QAbstractButton, with Enter and Return added.
 */
#include "ui/filled_button.h"

#include <QEvent>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/surface_colors.h"

FilledButton::FilledButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // A default-constructed QColor is invalid yet reports an alpha of 255, which would pass the
    // alpha test in paintEvent. Starting transparent keeps an unconfigured button unfilled.
    setFill(Qt::transparent);
}

// Both colours are replaced together: calling this with one colour drops a hovered colour set
// earlier.
void FilledButton::setFill(const QColor& fill, const QColor& hovered) {
    _fill = fill;
    _hoveredFill = hovered;
    update();
}

void FilledButton::setCornerRadius(int radius) {
    _radius = radius;
    update();
}

void FilledButton::setContentAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

void FilledButton::setIconSpacing(int spacing) {
    _iconSpacing = spacing;
    updateGeometry();
    update();
}

void FilledButton::setPadding(int horizontal, int vertical) {
    _paddingX = horizontal;
    _paddingY = vertical;
    updateGeometry();
    update();
}

QColor FilledButton::currentFill() const {
    return _hovered && _hoveredFill.isValid() ? _hoveredFill : _fill;
}

// Spacing counts only when there is both an icon and text. A 16 by 16 icon, text 40 wide and 15
// high and a spacing of 5 give 61 by 16; with the default padding of 8 and 4 the hint becomes 77
// by 24.
QSize FilledButton::contentSize() const {
    const bool hasIcon = !icon().isNull();
    const bool hasText = !text().isEmpty();
    const QFontMetrics metrics = fontMetrics();
    const int iconWidth = hasIcon ? iconSize().width() : 0;
    const int textWidth = hasText ? metrics.horizontalAdvance(text()) : 0;
    const int spacing = hasIcon && hasText ? _iconSpacing : 0;
    const int height = std::max(hasIcon ? iconSize().height() : 0, hasText ? metrics.height() : 0);
    return {iconWidth + spacing + textWidth, height};
}

QSize FilledButton::sizeHint() const {
    return contentSize() + QSize(2 * _paddingX, 2 * _paddingY);
}

// Equal to the hint, so a layout does not squeeze the button below its content.
QSize FilledButton::minimumSizeHint() const {
    return sizeHint();
}

void FilledButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();  // the text's size, and with it the button's, changed
    }
}

void FilledButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = currentFill();
    if (fill.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), _radius, _radius);
        painter.fillPath(shape, fill);
    }

    // Chosen from the fill showing now, so text and focus ring can change colour along with the
    // hover.
    const QColor content = contentColorOn(fill, palette(), isEnabled());
    const QSize size = contentSize();
    // x is the left edge of whatever is drawn next. In a button 100 wide, content of 61 starts at
    // (100 - 61) / 2 = 19; after a 16-pixel icon and a spacing of 5, the text starts at 40. At a
    // width of 60 the padding of 8 wins.
    int x = _paddingX;
    if (_alignment & Qt::AlignHCenter) {
        // Centred while it fits; a content wider than the button keeps its
        // start in view and is cut at the right.
        x = std::max(_paddingX, (width() - size.width()) / 2);
    }
    if (!icon().isNull()) {
        const QRect iconRect(QPoint(x, (height() - iconSize().height()) / 2), iconSize());
        icon().paint(&painter, iconRect, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += iconSize().width() + (text().isEmpty() ? 0 : _iconSpacing);
    }
    if (!text().isEmpty()) {
        painter.setPen(content);
        painter.setFont(font());
        const QRect textRect(x, 0, std::max(0, width() - x), height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

    // Only a focus that came from the keyboard is marked, as the style marks
    // its own controls: a clicked button needs no ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // A 2-pixel pen straddles its path, so with the inset of 2 the ring covers 1 to 3 pixels
        // from the edge and is not clipped.
        QPen ring(content, 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), _radius, _radius);
    }
}

void FilledButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FilledButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FilledButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad modifier, so that one is ignored. With Ctrl,
    // Shift or Alt held the key goes to the base class, as Space does. Accepting the event keeps
    // it from reaching the parent.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
