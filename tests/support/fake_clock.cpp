#include "support/fake_clock.h"

#include <algorithm>

void FakeClock::singleShot(int ms, std::function<void()> callback) {
    _timers.append({_now + ms, _nextOrder++, std::move(callback)});
}

void FakeClock::advance(qint64 ms) {
    const qint64 target = _now + ms;
    for (;;) {
        const auto next =
            std::min_element(_timers.begin(), _timers.end(), [](const Timer& a, const Timer& b) {
                return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
            });
        if (next == _timers.end() || next->dueMs > target) {
            break;
        }
        _now = next->dueMs;
        std::function<void()> callback = std::move(next->callback);
        _timers.erase(next);
        callback();  // may start new timers
    }
    _now = target;
}
