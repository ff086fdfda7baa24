#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Notices a remote participant that stopped sending: once media has flowed,
// a silence longer than the given limit. mediaArrived() may be called from
// any thread (GStreamer's streaming threads), the questions from any other.
class GstMediaWatchdog {
  public:
    using Clock = std::chrono::steady_clock;

    explicit GstMediaWatchdog(std::chrono::milliseconds limit);

    void mediaArrived();
    void mediaArrived(Clock::time_point now);

    // Whether any media has arrived yet.
    bool hasFlowed() const;
    // Media had flowed and none has arrived for longer than the limit.
    bool silent() const;
    bool silent(Clock::time_point now) const;

  private:
    const std::chrono::milliseconds _limit;
    // Clock ticks of the latest arrival; 0 until the first.
    std::atomic<std::int64_t> _last{0};
};
