/*
 * Paints a combo box as one flat rounded fill, while the style still supplies the geometry, the
 * label and the arrow. Both size hints turn a text width into a whole width through widthForText,
 * and painting elides the label to the room the style leaves it. Changing the colour or corners
 * only repaints; changing the reserved width asks the layout to measure again.
 */
#include "ui/filled_combo_box.h"

#include <QAbstractItemView>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

#include "ui/surface_colors.h"

FilledComboBox::FilledComboBox(QWidget* parent) : QComboBox(parent) {
    // The open list elides as the label does, keeping both ends of a name.
    view()->setTextElideMode(Qt::ElideMiddle);
}

void FilledComboBox::setFill(const QColor& fill) {
    _fill = fill;
    update();
}

void FilledComboBox::setCornerRadius(int radius) {
    _radius = radius;
    update();
}

void FilledComboBox::setReservedTextWidth(int width) {
    if (width != _reservedTextWidth) {
        _reservedTextWidth = width;
        updateGeometry();
    }
}

int FilledComboBox::widthForText(int textWidth) const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style adds its own frame and arrow room around a label of this size, so the result
    // follows the style in use.
    const QSize label(textWidth, fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, label, this).width();
}

int FilledComboBox::widestEntry(const QFontMetrics& metrics) const {
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    }
    return widest;
}

QString FilledComboBox::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect label =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, label.width());
}

QSize FilledComboBox::sizeHint() const {
    // With a widest entry of 120 pixels and 150 reserved, the label gets 150; an empty list leaves
    // just the reservation.
    const int text = std::max(widestEntry(fontMetrics()), _reservedTextWidth);
    return {widthForText(text), QComboBox::sizeHint().height()};
}

QSize FilledComboBox::minimumSizeHint() const {
    // At least one character, since minimumContentsLength() is 0 by default.
    const int characters = std::max(1, minimumContentsLength());
    return {widthForText(fontMetrics().horizontalAdvance(QLatin1Char('x')) * characters),
            QComboBox::minimumSizeHint().height()};
}

void FilledComboBox::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = isEnabled() ? _fill : palette().color(QPalette::Disabled, QPalette::Button);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), _radius, _radius);
    painter.fillPath(shape, fill);

    // The style still places and draws the label and the arrow, in the
    // colour that reads on this fill.
    const QColor content = contentColorOn(fill, palette(), isEnabled());
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Styles differ in which role they take the text colour from, so all three are set.
    for (const QPalette::ColorRole role :
         {QPalette::ButtonText, QPalette::Text, QPalette::WindowText}) {
        option.palette.setColor(role, content);
    }
    // The style would cut the label off at the arrow.
    option.currentText = shownText();
    painter.setPen(content);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    // A plain copy keeps the palette and state, while its rectangle shrinks to the arrow's own
    // area.
    QStyleOption arrow(option);
    arrow.rect =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);

    // Marked only when the focus came from the keyboard, as FilledButton.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(content, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel pen straddles its path, so an inset of 2 keeps the ring inside the widget
        // with a pixel of fill around it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), _radius, _radius);
    }
}
