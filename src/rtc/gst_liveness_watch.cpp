/*
 * Keeps one number, the time of the latest answer, and compares it with the present; relaxed order
 * is enough, as no other data is published through it.
 */
#include "rtc/gst_liveness_watch.h"

GstLivenessWatch::GstLivenessWatch(std::chrono::milliseconds limit) : _limit(limit) {}

void GstLivenessWatch::answered() {
    answered(Clock::now());
}

void GstLivenessWatch::answered(Clock::time_point now) {
    // Never 0, which means "nothing yet".
    const std::int64_t ticks = now.time_since_epoch().count();
    _last.store(ticks != 0 ? ticks : 1, std::memory_order_relaxed);
}

bool GstLivenessWatch::hasAnswered() const {
    return _last.load(std::memory_order_relaxed) != 0;
}

bool GstLivenessWatch::gone() const {
    return gone(Clock::now());
}

bool GstLivenessWatch::gone(Clock::time_point now) const {
    const std::int64_t last = _last.load(std::memory_order_relaxed);
    if (last == 0) {
        return false;
    }
    // With a limit of 5 s, exactly 5 s of silence is not yet gone.
    return now - Clock::time_point(Clock::duration(last)) > _limit;
}
