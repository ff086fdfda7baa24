#include "platform/system_clock.h"

#include <QTimer>

SystemClock::SystemClock() {
    _elapsed.start();
}

void SystemClock::singleShot(int ms, std::function<void()> callback) {
    QTimer::singleShot(ms, &_timerContext, std::move(callback));
}
