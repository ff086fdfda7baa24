/*
 * Cuts the preferred and the minimum size to the available room, or keeps them whole when that
 * room is empty.
 */
#include "ui/window_size.h"

QSize firstWindowSize(QSize available) {
    if (available.isEmpty()) {
        return kPreferredWindowSize;  // no screen to ask: a headless start
    }
    return kPreferredWindowSize.boundedTo(available);
}

QRect firstWindowGeometry(const QRect& available, const QMargins& frame) {
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // With 1366×768 available and a 30-high title bar, the client gets 1280×738.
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
