/*
 * Keeps hand-moved time as one list of pending entries, fed by single shots and timers alike.
 * Calling advance() repeatedly takes the earliest entry, moves the time to it and runs it until
 * nothing more is due. Timers reach the list through the shared schedule, not through the clock.
 */
#include "support/fake_clock.h"

#include <algorithm>

struct FakeClock::Schedule {
    struct Entry {
        qint64 dueMs;
        quint64 order;
        quint64 id;  // of the timer; 0 for single shots
        std::function<void()> callback;
    };
    qint64 now = 0;
    quint64 nextOrder = 0;
    // Starts at 1 because 0 marks single shots, so cancelling a timer never removes one of those.
    quint64 nextTimerId = 1;
    std::list<Entry> entries;

    void cancel(quint64 id) {
        entries.remove_if([id](const Entry& entry) { return entry.id == id; });
    }
    bool has(quint64 id) const {
        return std::any_of(entries.begin(), entries.end(),
                           [id](const Entry& entry) { return entry.id == id; });
    }
};

namespace {

// Has at most one entry in the schedule, since starting stops it first. It fires once per start; a
// repeating timer must be started again.
class FakeClockTimer final : public ClockTimer {
  public:
    FakeClockTimer(std::shared_ptr<FakeClock::Schedule> schedule, std::function<void()> callback)
        : _schedule(std::move(schedule)),
          _id(_schedule->nextTimerId++),
          _callback(std::make_shared<std::function<void()>>(std::move(callback))) {}
    ~FakeClockTimer() override { stop(); }

    void start(qint64 ms) override {
        stop();
        // The entry holds the callback weakly: a timer destroyed by its own
        // callback's owner leaves nothing behind to call.
        std::weak_ptr<std::function<void()>> callback = _callback;
        _schedule->entries.push_back({_schedule->now + ms, _schedule->nextOrder++, _id, [callback] {
                                          if (auto alive = callback.lock()) {
                                              (*alive)();
                                          }
                                      }});
    }
    void stop() override { _schedule->cancel(_id); }
    bool isActive() const override { return _schedule->has(_id); }

  private:
    std::shared_ptr<FakeClock::Schedule> _schedule;
    quint64 _id;
    // The only lasting strong reference. The entry locks it for the length of the call, so a
    // callback may destroy its own timer while running.
    std::shared_ptr<std::function<void()>> _callback;
};

}  // namespace

FakeClock::FakeClock() : _schedule(std::make_shared<Schedule>()) {}

qint64 FakeClock::nowMs() const {
    return _schedule->now;
}

void FakeClock::singleShot(int ms, std::function<void()> callback) {
    _schedule->entries.push_back(
        {_schedule->now + ms, _schedule->nextOrder++, 0, std::move(callback)});
}

std::unique_ptr<ClockTimer> FakeClock::makeTimer(std::function<void()> callback) {
    return std::make_unique<FakeClockTimer>(_schedule, std::move(callback));
}

int FakeClock::pendingTimers() const {
    return static_cast<int>(_schedule->entries.size());
}

// Entries added by callbacks count too: from 0, advance(100) runs a timer that restarts itself for
// 30 ms at 30, 60 and 90, then leaves the time at 100. A callback that keeps restarting with 0 ms
// would never let this return.
void FakeClock::advance(qint64 ms) {
    const qint64 target = _schedule->now + ms;
    for (;;) {
        auto& entries = _schedule->entries;
        const auto next = std::min_element(
            entries.begin(), entries.end(), [](const Schedule::Entry& a, const Schedule::Entry& b) {
                return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
            });
        if (next == entries.end() || next->dueMs > target) {
            break;
        }
        // Set before the call, so the callback reads its own due time and anything it starts
        // counts from there.
        _schedule->now = next->dueMs;
        std::function<void()> callback = std::move(next->callback);
        // Erased before the call, so the timer already reads as inactive inside its callback and
        // changes to the list cannot touch this entry.
        entries.erase(next);
        callback();  // may start, stop or destroy timers
    }
    _schedule->now = target;
}
