#pragma once

#include <functional>

// Delays between reconnection attempts, as the reference Socket.IO client
// computes them: base = min · 2^n for the n-th attempt since the last
// success, moved down or up by a random share of up to `jitter` of itself,
// then capped at max. n is bounded so the base can never overflow.
class ReconnectBackoff {
  public:
    // random() must return a value in [0, 1).
    ReconnectBackoff(int minMs, int maxMs, double jitter, std::function<double()> random);

    // The delay before the next attempt; counts that attempt.
    int nextDelay();
    // Attempts counted since the last reset.
    int attempts() const { return _attempts; }
    void reset() { _attempts = 0; }

    // The delay for attempt n with the random draw r, without side effects.
    int delayFor(int n, double r) const;

  private:
    int _minMs;
    int _maxMs;
    double _jitter;
    std::function<double()> _random;
    int _attempts = 0;
};
