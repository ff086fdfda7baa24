/*
 * Paints a closed combo box in layers: the flat fill, then the style's label and arrow recoloured
 * to suit it, then the focus ring. The setters store a value and repaint; choosing an item and the
 * popup remain QComboBox's.
 */
#include "ui/filled_combo_box.h"

#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "ui/surface_colors.h"

FilledComboBox::FilledComboBox(QWidget* parent) : QComboBox(parent) {}

void FilledComboBox::setFill(const QColor& fill) {
    _fill = fill;
    update();
}

void FilledComboBox::setCornerRadius(int radius) {
    _radius = radius;
    update();
}

void FilledComboBox::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled box ignores its own fill, and the content colour is then picked against this
    // replacement.
    const QColor fill = isEnabled() ? _fill : palette().color(QPalette::Disabled, QPalette::Button);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), _radius, _radius);
    painter.fillPath(shape, fill);

    // The style still places and draws the label and the arrow, in the
    // colour that reads on this fill.
    const QColor content = contentColorOn(fill, palette(), isEnabled());
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Styles differ in which role they read for the label and the arrow, so all three get the same
    // colour.
    for (const QPalette::ColorRole role :
         {QPalette::ButtonText, QPalette::Text, QPalette::WindowText}) {
        option.palette.setColor(role, content);
    }
    painter.setPen(content);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    // Copied after the recolouring, so the arrow inherits the palette and state; only its
    // rectangle is narrowed.
    QStyleOption arrow(option);
    arrow.rect =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);

    // Marked only when the focus came from the keyboard, as FilledButton.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(content, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), _radius, _radius);
    }
}
