/*
 * Keeps the list's latest position; scrolledTo compares before storing and signals afterwards, so
 * slots read the new values.
 */
#include "data/scroll_controller.h"

void ScrollController::report(qint64 offset, qint64 maxOffset) {
    _offset = offset;
    _maxOffset = maxOffset;
}

void ScrollController::scrolledTo(qint64 offset, qint64 maxOffset) {
    const bool moved = offset != _offset;
    report(offset, maxOffset);
    if (moved) {
        emit positionChanged();
    }
}
