/*
 * Wraps, measures and paints a header's text itself instead of leaving that to QLabel.
 * heightForWidth and paintEvent both take their lines from linesFor, so the height asked for
 * matches what is drawn as long as both use the same width inside the margins.
 */
#include "ui/panel_header.h"

#include <QPainter>
#include <algorithm>

PanelHeader::PanelHeader(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList PanelHeader::linesFor(int width) const {
    const QFontMetrics metrics(font());
    // Margins wider than the panel would make the width zero or negative; at least one pixel is
    // kept for measuring.
    const int room = std::max(1, width);
    QStringList lines;
    QString line;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(longer) <= room) {
            line = longer;
            continue;
        }
        if (!line.isEmpty()) {
            lines.append(line);
        }
        // The word that did not fit opens the next line, shortened if it is too wide even alone.
        line = metrics.horizontalAdvance(word) <= room
                   ? word
                   : metrics.elidedText(word, Qt::ElideRight, room);
    }
    // Empty text still yields one empty line, so the header keeps the height of one line.
    if (!line.isEmpty() || lines.isEmpty()) {
        lines.append(line);
    }
    return lines;
}

int PanelHeader::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int lines = int(linesFor(width - margins.left() - margins.right()).size());
    return lines * fontMetrics().height() + margins.top() + margins.bottom();
}

QSize PanelHeader::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize PanelHeader::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().height() + margins.top() + margins.bottom()};
}

void PanelHeader::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    const QStringList lines = linesFor(area.width());
    const int lineHeight = fontMetrics().height();
    // Lines taller than the area start at its top instead of above it.
    int top = area.top() + std::max(0, (area.height() - int(lines.size()) * lineHeight) / 2);
    for (const QString& line : lines) {
        painter.drawText(QRect(area.left(), top, area.width(), lineHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, line);
        top += lineHeight;
    }
}
