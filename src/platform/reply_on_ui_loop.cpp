#include "platform/reply_on_ui_loop.h"

#include <QCoreApplication>

ReplyOnUiLoop::ReplyOnUiLoop(QObject* context)
    : _context(context), _hasContext(context != nullptr), _loop(QCoreApplication::instance()) {}

void ReplyOnUiLoop::post(std::function<void()> call) const {
    if (_loop == nullptr || !call) {
        return;  // no event loop to answer on
    }
    // The guard is only copied here (an atomic reference count, safe on any
    // thread) and read on the UI thread.
    QMetaObject::invokeMethod(
        _loop,
        [context = _context, hasContext = _hasContext, call = std::move(call)] {
            if (hasContext && !context) {
                return;
            }
            call();
        },
        Qt::QueuedConnection);
}
