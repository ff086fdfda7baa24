/*
 * Records the position the list reports and follows one paging request at a time: pageRequested()
 * opens it, pagePictureArrived() marks it, and pageClosed() or requestDropped() ends it. A page
 * with neither text nor pictures marks its channel's start.
 */
#include "data/scroll_controller.h"

void ScrollController::report(qint64 offset, qint64 maxOffset) {
    _offset = offset;
    _maxOffset = maxOffset;
}

void ScrollController::scrolledTo(qint64 offset, qint64 maxOffset) {
    // Compared before report() overwrites _offset; a change of maxOffset alone emits nothing.
    const bool moved = offset != _offset;
    report(offset, maxOffset);
    if (moved) {
        emit positionChanged();
    }
}

void ScrollController::pageRequested(const QString& channel) {
    _outstanding = true;
    // Cleared per request, or an earlier page's picture would hide an empty page.
    _pageHeldPictures = false;
    _requestedChannel = channel;
    emit pagingChanged();
}

void ScrollController::pagePictureArrived() {
    if (_outstanding) {
        _pageHeldPictures = true;
    }
}

void ScrollController::pageClosed(bool noText) {
    if (!_outstanding) {
        return;  // the backlog of a new connection, asked for by nobody here
    }
    _outstanding = false;
    // A page of pictures only closes with an empty array too.
    if (noText && !_pageHeldPictures) {
        _starts.insert(_requestedChannel);
    }
    emit pagingChanged();
}

void ScrollController::requestDropped() {
    if (_outstanding) {
        _outstanding = false;
        emit pagingChanged();
    }
}

void ScrollController::forgetStarts() {
    if (!_starts.isEmpty()) {
        _starts.clear();
        emit pagingChanged();
    }
}
