#include "ui/frame_scheduler.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

FrameScheduler::FrameScheduler(QWidget* window) : QObject(window), _window(window) {
    window->installEventFilter(this);
    _watchWindowHandle();
}

void FrameScheduler::runAfterNextFrame(std::function<void()> action) {
    _waiting.push_back(std::move(action));
    // Ask for a frame; a hidden window draws one when it is shown.
    if (_window && _window->isVisible()) {
        _window->update();
    }
}

bool FrameScheduler::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
            if (watched == _window) {
                _watchWindowHandle();
            }
            break;
        case QEvent::UpdateRequest:  // a repaint of the widgets is being drawn
        case QEvent::Paint:
            if (watched == _window) {
                _frameDrawn();
            }
            break;
        case QEvent::Expose:  // the window is drawn without an update request
            if (watched == _watchedHandle) {
                _frameDrawn();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void FrameScheduler::_watchWindowHandle() {
    QWindow* handle = _window ? _window->windowHandle() : nullptr;
    if (handle == nullptr || handle == _watchedHandle) {
        return;
    }
    if (_watchedHandle) {
        _watchedHandle->removeEventFilter(this);
    }
    _watchedHandle = handle;
    handle->installEventFilter(this);
}

void FrameScheduler::_frameDrawn() {
    if (_waiting.empty()) {
        return;
    }
    // Only what was waiting for this frame; later requests wait for the next.
    for (auto& action : _waiting) {
        _due.push_back(std::move(action));
    }
    _waiting.clear();
    if (!_runQueued) {
        _runQueued = true;
        // The filter sees the event before it is handled: run once it is.
        QTimer::singleShot(0, this, &FrameScheduler::_runDue);
    }
}

void FrameScheduler::_runDue() {
    _runQueued = false;
    std::vector<std::function<void()>> due;
    due.swap(_due);
    for (auto& action : due) {
        action();
    }
}
