/*
 * Keeps the time of the latest arrival in one atomic tick count; arrivals overwrite it and the
 * questions compare it with the present, so no lock is needed.
 */
#include "rtc/gst_media_watchdog.h"

GstMediaWatchdog::GstMediaWatchdog(std::chrono::milliseconds limit) : _limit(limit) {}

void GstMediaWatchdog::mediaArrived() {
    mediaArrived(Clock::now());
}

void GstMediaWatchdog::mediaArrived(Clock::time_point now) {
    // Never 0, which means "nothing yet".
    const std::int64_t ticks = now.time_since_epoch().count();
    _last.store(ticks != 0 ? ticks : 1, std::memory_order_relaxed);
}

bool GstMediaWatchdog::hasFlowed() const {
    return _last.load(std::memory_order_relaxed) != 0;
}

bool GstMediaWatchdog::silent() const {
    return silent(Clock::now());
}

bool GstMediaWatchdog::silent(Clock::time_point now) const {
    const std::int64_t last = _last.load(std::memory_order_relaxed);
    if (last == 0) {
        return false;
    }
    // Strictly longer: at a limit of 2000 ms, a gap of exactly 2000 ms is not silent yet.
    return now - Clock::time_point(Clock::duration(last)) > _limit;
}
