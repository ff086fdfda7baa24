#pragma once

#include <QList>
#include <functional>

#include "platform/clock.h"

// A clock the test moves by hand. Timers fire inside advance(), in the order
// they fall due (and, at the same moment, in the order they were started).
class FakeClock final : public Clock {
  public:
    qint64 nowMs() const override { return _now; }
    void singleShot(int ms, std::function<void()> callback) override;

    void advance(qint64 ms);
    int pendingTimers() const { return static_cast<int>(_timers.size()); }

  private:
    struct Timer {
        qint64 dueMs;
        quint64 order;
        std::function<void()> callback;
    };
    qint64 _now = 0;
    quint64 _nextOrder = 0;
    QList<Timer> _timers;
};
