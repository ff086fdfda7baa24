#include "ui/window_size.h"

QSize firstWindowSize(QSize available) {
    if (available.isEmpty()) {
        return kPreferredWindowSize;  // no screen to ask: a headless start
    }
    return kPreferredWindowSize.boundedTo(available);
}

QRect firstWindowGeometry(const QRect& available, const QMargins& frame) {
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize client = firstWindowSize(available.size() - frameSize);
    QRect framed(QPoint(0, 0), client + frameSize);
    framed.moveCenter(available.center());
    return framed.marginsRemoved(frame);
}

QSize minimumWindowSize(QSize available) {
    if (available.isEmpty()) {
        return kMinimumWindowSize;
    }
    return kMinimumWindowSize.boundedTo(available);
}

std::optional<QRect> restoredWindowGeometry(const QRect& kept, const QList<QRect>& availableAreas,
                                            const QMargins& frame) {
    if (kept.width() < kMinimumWindowSize.width() || kept.height() < kMinimumWindowSize.height()) {
        return std::nullopt;
    }
    const QRect framed = kept.marginsAdded(frame);
    for (const QRect& available : availableAreas) {
        if (available.contains(framed)) {
            return kept;
        }
    }
    return std::nullopt;
}

QRect secondWindowGeometry(const QRect& client, const QRect& available, const QMargins& frame) {
    QRect moved = client.translated(kSecondWindowOffset);
    if (available.isEmpty()) {
        return moved;
    }
    const QRect framed = moved.marginsAdded(frame);
    if (framed.right() > available.right()) {
        moved.moveLeft(client.left() - kSecondWindowOffset.x());
    }
    if (framed.bottom() > available.bottom()) {
        moved.moveTop(client.top() - kSecondWindowOffset.y());
    }
    // Back inside where the first window filled the area: then the offset
    // goes towards the top left corner only as far as there is room.
    const QRect again = moved.marginsAdded(frame);
    if (again.left() < available.left()) {
        moved.moveLeft(available.left() + frame.left());
    }
    if (again.top() < available.top()) {
        moved.moveTop(available.top() + frame.top());
    }
    return moved;
}
