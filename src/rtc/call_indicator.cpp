/*
 * Shows the running call as a clickable pill whose content comes from the shared CallRoster. Each
 * changed() of the roster runs follow(), which rebuilds the label, sets the visibility and asks
 * for a repaint. The label in turn gives both the width and the painted text.
 */
#include "rtc/call_indicator.h"

#include <QPainter>

#include "rtc/call_roster.h"

CallIndicator::CallIndicator(QColor accent, std::function<void()> openPanel, QWidget* parent)
    : QAbstractButton(parent), _accent(std::move(accent)) {
    setObjectName(QStringLiteral("callIndicator"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [openPanel = std::move(openPanel)] {
        if (openPanel) {
            openPanel();
        }
    });
    connect(&CallRoster::_instance(), &CallRoster::changed, this, &CallIndicator::follow);
    // changed() tells only of later changes, so a widget built during a call needs this first pass
    // for its label.
    follow();
}

void CallIndicator::follow() {
    const CallRoster& roster = CallRoster::_instance();
    QString label = tr("In call");
    const int others = roster.participants();
    label += QStringLiteral(" · ") + (others == 1 ? tr("1 other") : tr("%1 others").arg(others));
    // One state at most is named: with two others, muted and deafened together read "In call · 2
    // others · deafened".
    if (roster.microphone() == CallRoster::Microphone::Unavailable) {
        label += QStringLiteral(" · ") + tr("no microphone");
    } else if (roster.deafened()) {
        label += QStringLiteral(" · ") + tr("deafened");
    } else if (roster.muted()) {
        label += QStringLiteral(" · ") + tr("muted");
    }
    // The roster also reports speech and volume changes, which leave the label as it is and need
    // no new layout.
    if (label != text()) {
        setText(label);
        setAccessibleName(label + QStringLiteral(". ") + tr("Open the call"));
        setToolTip(tr("Open the call"));
        updateGeometry();
    }
    setVisible(roster.inCall() && roster.panelsShown() == 0);
    update();
}

QSize CallIndicator::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * metrics.height(), 2 * metrics.height()};
}

void CallIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the focus outline, whose two-pixel pen is centred on the pill's
    // edge.
    const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 2) : Qt::NoPen);
    painter.setBrush(_accent);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
