/*
 * Implements the clock on Qt timers: one-off calls are tied to the clock's own context object,
 * while timers from makeTimer belong to the caller and may outlive the clock.
 */
#include "platform/system_clock.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

class QtClockTimer final : public ClockTimer {
  public:
    explicit QtClockTimer(std::function<void()> callback) {
        _timer.setSingleShot(true);
        // Reconnection delays and heartbeats are checked against their
        // bounds: a coarse timer may be 5 % late.
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, std::move(callback));
    }

    void start(qint64 ms) override {
        // QTimer takes an int here, so -5 becomes 0 and 3,000,000,000 becomes 2,147,483,647.
        // Starting an active timer restarts it.
        _timer.start(static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

  private:
    QTimer _timer;
};

}  // namespace

SystemClock::SystemClock() {
    // nowMs() counts from this moment, so its values only compare within one clock.
    _elapsed.start();
}

void SystemClock::singleShot(int ms, std::function<void()> callback) {
    QTimer::singleShot(ms, &_timerContext, std::move(callback));
}

std::unique_ptr<ClockTimer> SystemClock::makeTimer(std::function<void()> callback) {
    return std::make_unique<QtClockTimer>(std::move(callback));
}
