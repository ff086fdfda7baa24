'use strict';

// A token bucket: it holds up to `burst` tokens, gains `rate` tokens a
// second, and each take() spends one when there is one. A full bucket lets a
// burst through at once; after it, takes pass at the rate. A rate or burst of
// 0 means no limit: every take passes. `now` is the clock in milliseconds
// (injected by tests); it must never go back.

const monotonicNow = () => performance.now();

class TokenBucket {
  constructor({ rate, burst, now = monotonicNow }) {
    this.rate = rate;
    this.burst = burst;
    this.now = now;
    this.tokens = burst;
    this.updatedAt = now();
  }

  get unlimited() {
    return this.rate === 0 || this.burst === 0;
  }

  take() {
    if (this.unlimited) return true;
    const time = this.now();
    this.tokens = Math.min(this.burst, this.tokens + ((time - this.updatedAt) * this.rate) / 1000);
    this.updatedAt = time;
    if (this.tokens < 1) return false;
    this.tokens -= 1;
    return true;
  }
}

module.exports = { TokenBucket };
