#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Notices a remote participant whose connection stopped answering: once it
// has answered at all, nothing from it (no RTP packet, no RTCP report) for
// longer than the given limit. A participant who merely stops talking (muted,
// discontinuous transmission, a stalled microphone) still sends RTCP reports
// every few seconds and is not taken for gone. answered() may be called from
// any thread (GStreamer's streaming threads), the questions from any other.
class GstLivenessWatch {
  public:
    using Clock = std::chrono::steady_clock;

    explicit GstLivenessWatch(std::chrono::milliseconds limit);

    // Something arrived from the participant, or its connection was
    // established.
    void answered();
    void answered(Clock::time_point now);

    // Whether it has answered at all yet.
    bool hasAnswered() const;
    // It had answered, and nothing has come for longer than the limit.
    bool gone() const;
    bool gone(Clock::time_point now) const;

  private:
    const std::chrono::milliseconds _limit;
    // Clock ticks of the latest answer; 0 until the first.
    std::atomic<std::int64_t> _last{0};
};
