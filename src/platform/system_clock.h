#pragma once

#include <QElapsedTimer>
#include <QObject>

#include "platform/clock.h"

// The real clock: QElapsedTimer and QTimer.
class SystemClock final : public Clock {
  public:
    SystemClock();

    qint64 nowMs() const override { return _elapsed.elapsed(); }
    void singleShot(int ms, std::function<void()> callback) override;
    std::unique_ptr<ClockTimer> makeTimer(std::function<void()> callback) override;

  private:
    QElapsedTimer _elapsed;
    QObject _timerContext;  // pending timers end with the clock
};
