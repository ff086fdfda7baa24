/*
 * Turns the list of typing users into runs of text, measures them and paints them on one line that
 * can be scrolled sideways. A change in the typing store or the text style rebuilds the runs and
 * their total width. Wheel, drag, rebuild and a new line width all go through scrollTo, which
 * keeps the offset within the content.
 */
#include "ui/typing_status.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "data/text_style_handler.h"
#include "data/typing_handler.h"
#include "ui/styled_font.h"

// A separator goes before each entry but the first, so two users give three runs and no users give
// an empty list.
QList<TypingStatus::Run> TypingStatus::runsFor(const QStringList& typingUsers) {
    QList<Run> runs;
    for (const QString& user : typingUsers) {
        if (!runs.isEmpty()) {
            runs.append({kSeparator, true});
        }
        runs.append({user + kTyping, false});
    }
    return runs;
}

TypingStatus::TypingStatus(int width, QWidget* parent) : QWidget(parent), _lineWidth(width) {
    setObjectName(QStringLiteral("typingStatus"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    TypingHandler::_instance().subscribe(this, [this] { _refresh(); });
    TextStyleHandler::_instance().subscribe(this, [this] { _refresh(); });
    _refresh();
}

void TypingStatus::setLineWidth(int width) {
    if (width != _lineWidth) {
        _lineWidth = width;
        updateGeometry();
        // The same offset is clamped again, since a wider line leaves less to scroll.
        scrollTo(_offset);
    }
}

QFont TypingStatus::entryFont() const {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    QFont font = styledFont(style.font, style.fontSize * kTextSizeFactor);
    font.setItalic(true);
    return font;
}

QFont TypingStatus::separatorFont() const {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    QFont font = styledFont(style.font, style.fontSize * kTextSizeFactor);
    font.setWeight(QFont::Black);
    return font;
}

int TypingStatus::inkDescent() const {
    // A font's descent is what its designer declared; the bundled fonts'
    // tails of g, j, p, q and y reach further, and italics further still.
    int descent = 0;
    // QRect::bottom() is the last row inside the rectangle, so the + 1 turns it into a count of
    // pixels below the baseline.
    for (const QFont& font : {entryFont(), separatorFont()}) {
        const QFontMetrics metrics(font);
        descent = std::max({descent, metrics.descent(),
                            metrics.tightBoundingRect(QStringLiteral("gjpqy")).bottom() + 1});
    }
    return descent;
}

int TypingStatus::_roomAbove() const {
    // Enough for the letters standing above the box, at least the space the
    // field keeps below it.
    const QFontMetrics metrics(entryFont());
    const int box = int(std::lround(TextStyleHandler::_instance().fontSize * kLineHeightFactor));
    // Text height less box height is what stands above the box: an ascent of 11 and a descent of 4
    // over a box of 8 need 7, so kRoomAbove (10) wins.
    return std::max(kRoomAbove, metrics.ascent() + inkDescent() - std::max(0, box));
}

QRect TypingStatus::lineBox() const {
    const double size = TextStyleHandler::_instance().fontSize * kLineHeightFactor;
    const int height = std::max(0, int(std::lround(std::isfinite(size) ? size : 0.0)));
    return {0, _roomAbove(), _lineWidth, height};
}

QSize TypingStatus::sizeHint() const {
    const QRect box = lineBox();
    return {_lineWidth, box.bottom() + 1};
}

void TypingStatus::_refresh() {
    _runs = runsFor(TypingHandler::_instance().typingUsers());
    const QFontMetrics entries(entryFont());
    const QFontMetrics separators(separatorFont());
    // Each run is measured in the font it is painted with, so the scroll limit matches the drawn
    // text.
    _contentWidth = 0;
    for (const Run& run : _runs) {
        _contentWidth += (run.separator ? separators : entries).horizontalAdvance(run.text);
    }
    updateGeometry();
    scrollTo(_offset);
    update();
}

void TypingStatus::scrollTo(int offset) {
    const int room = std::max(0, _lineWidth - kIndent);
    _offset = std::clamp(offset, 0, std::max(0, _contentWidth - room));
    update();
}

void TypingStatus::paintEvent(QPaintEvent*) {
    if (_runs.isEmpty()) {
        return;
    }
    QPainter painter(this);
    const QRect box = lineBox();
    const QFont entry = entryFont();
    const QFont separator = separatorFont();
    // The text's lowest ink sits on the box's bottom edge, and the text
    // stands up out of the box.
    const int baseline = box.bottom() + 1 - inkDescent();
    // Scrolled text is cut at the indent, while the clip starts at the widget's top so that
    // letters may rise above the box.
    painter.setClipRect(QRect(kIndent, 0, std::max(0, _lineWidth - kIndent), height()));
    int x = kIndent - _offset;
    for (const Run& run : _runs) {
        painter.setFont(run.separator ? separator : entry);
        painter.setPen(run.separator ? QColor::fromRgba(kSeparatorRgb)
                                     : palette().color(QPalette::WindowText));
        painter.drawText(x, baseline, run.text);
        x += painter.fontMetrics().horizontalAdvance(run.text);
    }
}

void TypingStatus::wheelEvent(QWheelEvent* event) {
    const QPoint steps = event->angleDelta();
    const int delta = steps.x() != 0 ? steps.x() : steps.y();
    // When nothing can scroll, the event is ignored so that it can pass to the parent widget.
    if (delta == 0 || _contentWidth <= _lineWidth - kIndent) {
        event->ignore();
        return;
    }
    // A common wheel notch is 120 units, which moves the text 30 pixels; a positive delta goes
    // back towards the start.
    scrollTo(_offset - delta / 4);
    event->accept();
}

void TypingStatus::mousePressEvent(QMouseEvent* event) {
    // Remembers the grabbed point in content coordinates: a press at 200 with offset 50 stores
    // 250, and dragging to 180 then scrolls to 70, which keeps that point under the pointer until
    // a limit is reached.
    _dragFrom = int(event->position().x()) + _offset;
    event->accept();
}

void TypingStatus::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons().testFlag(Qt::LeftButton)) {
        scrollTo(_dragFrom - int(event->position().x()));
    }
}
