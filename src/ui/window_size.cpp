/*
 * Plain rectangle arithmetic for sizing and placing windows: nothing here asks the desktop or
 * keeps state, so callers pass in the screen areas and the frame margins. Where a frame matters,
 * its margins are added to the client size, the framed rectangle is fitted or centred, and the
 * result is given back as a client area.
 */
#include "ui/window_size.h"

#include <algorithm>

QSize firstWindowSize(QSize available) {
    if (available.isEmpty()) {
        return kPreferredWindowSize;  // no screen to ask: a headless start
    }
    return kPreferredWindowSize.boundedTo(available);
}

QRect firstWindowGeometry(const QRect& available, const QMargins& frame) {
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // On a 1280 × 720 area with margins 4, 32, 4, 4 the frame takes 8 × 36, so the client gets
    // 1272 × 684 and the framed window fills the area.
    const QSize client = firstWindowSize(available.size() - frameSize);
    QRect framed(QPoint(0, 0), client + frameSize);
    framed.moveCenter(available.center());
    return framed.marginsRemoved(frame);
}

QRect areaForWindows(const QRect& screen, const QRect& available, bool panelsUntold) {
    if (!panelsUntold || available != screen || available.isEmpty()) {
        return available;  // the desktop told where its panels are
    }
    // The quarter caps the strip on areas lower than 192: a height of 100 gives up 25, one of 1080
    // gives up 48.
    return available.adjusted(0, 0, 0, -std::min(kUntoldPanelsHeight, available.height() / 4));
}

QSize minimumWindowSize(QSize available) {
    if (available.isEmpty()) {
        return kMinimumWindowSize;
    }
    return kMinimumWindowSize.boundedTo(available);
}

std::optional<QRect> restoredWindowGeometry(const QRect& kept, const QRect& keptFrame,
                                            const QList<QRect>& availableAreas) {
    if (kept.width() < kMinimumWindowSize.width() || kept.height() < kMinimumWindowSize.height() ||
        !keptFrame.contains(kept)) {
        return std::nullopt;
    }
    for (const QRect& available : availableAreas) {
        if (available.contains(keptFrame)) {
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
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Room for the moved frame: from the moved top left to the area's edge.
    const QSize room(available.right() + 1 - (moved.left() - frame.left()) - frameSize.width(),
                     available.bottom() + 1 - (moved.top() - frame.top()) - frameSize.height());
    // The minimum is applied last and wins over the room, so close to the bottom right corner the
    // window may still reach past the area.
    moved.setSize(moved.size().boundedTo(room).expandedTo(
        kMinimumWindowSize.boundedTo(available.size() - frameSize)));
    return moved;
}

QRect fittedWindowGeometry(const QRect& client, const QRect& available, const QMargins& frame) {
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Cut to size before it is moved: std::clamp needs a lower bound no greater than the upper
    // one, which holds only once the framed window is no larger than the area.
    QRect framed(client.topLeft() - QPoint(frame.left(), frame.top()),
                 client.size().boundedTo(available.size() - frameSize) + frameSize);
    framed.moveLeft(
        std::clamp(framed.left(), available.left(), available.right() + 1 - framed.width()));
    framed.moveTop(
        std::clamp(framed.top(), available.top(), available.bottom() + 1 - framed.height()));
    return framed.marginsRemoved(frame);
}
