#pragma once

#include <functional>
#include <list>
#include <memory>

#include "platform/clock.h"

// A clock the test moves by hand. Timers fire inside advance(), in the order
// they fall due (and, at the same moment, in the order they were started).
class FakeClock final : public Clock {
  public:
    FakeClock();

    qint64 nowMs() const override;
    void singleShot(int ms, std::function<void()> callback) override;
    std::unique_ptr<ClockTimer> makeTimer(std::function<void()> callback) override;

    void advance(qint64 ms);
    // Timers waiting to fire (single shots and running timers).
    int pendingTimers() const;

    struct Schedule;

  private:
    // Shared with the timers, which may outlive the clock.
    std::shared_ptr<Schedule> _schedule;
};
