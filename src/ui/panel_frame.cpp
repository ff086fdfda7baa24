/*
 * Draws the side panels' border, keeps their content clear of it, and gives headers and rows fonts
 * scaled from the chat's current style. The margins are fitted at construction and again on every
 * resize, before the frame is painted around them.
 */
#include "ui/panel_frame.h"

#include <QLabel>
#include <QPainter>

#include "data/text_style_handler.h"
#include "ui/dark_scheme.h"
#include "ui/panel_header.h"
#include "ui/styled_font.h"

QFont panelRowFont() {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    return styledFont(style.font, style.fontSize * kPanelRowScale);
}

QLabel* makePanelHeader(const QString& text, QWidget* parent) {
    auto* header = new PanelHeader(text, parent);
    header->setAccessibleName(text);
    stylePanelHeader(header);
    return header;
}

void stylePanelHeader(QLabel* header) {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    QFont font = styledFont(style.font, style.fontSize * kPanelHeaderScale);
    font.setUnderline(true);
    header->setFont(font);
}

PanelFrame::PanelFrame(QWidget* parent) : QWidget(parent) {
    _fitMargins();
}

void PanelFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _fitMargins();
}

void PanelFrame::_fitMargins() {
    // In a narrow panel (a small window) the space inside the border gives
    // way to the content.
    const int inset = kBorderWidth + (width() < kNarrowWidth ? kNarrowInnerMargin : kInnerMargin);
    // The four margins are set together, so the left one stands for all. A width of 119 gives 5 +
    // 3 = 8, a width of 120 gives 5 + 8 = 13.
    if (contentsMargins().left() != inset) {
        setContentsMargins(inset, inset, inset, inset);
    }
}

void PanelFrame::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QPen line(accentColor(), kBorderWidth);
    // Square corners, and the whole width of the line inside the panel.
    line.setJoinStyle(Qt::MiterJoin);
    painter.setPen(line);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the rectangle's edge, so moving it in by half of 5, that is 2.5, keeps
    // the outer half from being clipped.
    const qreal half = kBorderWidth / 2.0;
    painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}
