#include "ui/connection_line.h"

#include <QPainter>

#include "ui/connection_line_state.h"

ConnectionLine::ConnectionLine(QWidget* parent)
    : QWidget(parent), _state(new ConnectionLineState(this)) {
    setObjectName(QStringLiteral("connectionLine"));
    // Clicks pass through to the bar, which does nothing with them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Screen readers announce the line's changes through its name.
    const auto follow = [this] {
        setAccessibleName(_state->text());
        setAccessibleDescription(_state->details());
        update();
    };
    connect(_state, &ConnectionLineState::changed, this, follow);
    follow();
}

QString ConnectionLine::shownText() const {
    return fontMetrics().elidedText(_state->text(), Qt::ElideMiddle, width());
}

QSize ConnectionLine::sizeHint() const {
    return {fontMetrics().horizontalAdvance(_state->text()), fontMetrics().height()};
}

void ConnectionLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, shownText());
}
