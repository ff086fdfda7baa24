#include "net/reconnect_backoff.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// 2^62 · min is still far beyond any cap; past it the base no longer grows.
constexpr int kMaxExponent = 62;
}  // namespace

ReconnectBackoff::ReconnectBackoff(int minMs, int maxMs, double jitter,
                                   std::function<double()> random)
    : _minMs(minMs), _maxMs(maxMs), _jitter(jitter), _random(std::move(random)) {}

int ReconnectBackoff::nextDelay() {
    const int n = _attempts;
    if (_attempts < kMaxExponent) {
        ++_attempts;
    }
    return delayFor(n, _random());
}

int ReconnectBackoff::delayFor(int n, double r) const {
    r = std::clamp(r, 0.0, 1.0);
    const double base = std::ldexp(static_cast<double>(_minMs), std::clamp(n, 0, kMaxExponent));
    double delay = base;
    if (_jitter > 0) {
        const double deviation = std::floor(r * _jitter * base);
        // The reference client moves down on an even tenth of r, up on an odd one.
        const bool down = static_cast<long long>(std::floor(r * 10)) % 2 == 0;
        delay = down ? base - deviation : base + deviation;
    }
    return static_cast<int>(std::min(delay, static_cast<double>(_maxMs)));
}
