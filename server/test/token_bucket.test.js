'use strict';

// The token bucket on a clock the test moves: which takes pass at which time.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { TokenBucket } = require('../lib/token_bucket');

// Each step: move the clock to `at` (ms) and take `takes` times; `passed` is
// how many of those takes must pass.
const CASES = [
  {
    name: 'a full bucket lets the burst through at once, then nothing',
    rate: 5, burst: 20,
    steps: [{ at: 0, takes: 25, passed: 20 }, { at: 199, takes: 1, passed: 0 }],
  },
  {
    name: 'after the burst takes pass at the rate',
    rate: 5, burst: 20,
    steps: [{ at: 0, takes: 20, passed: 20 }, { at: 200, takes: 2, passed: 1 }, { at: 400, takes: 1, passed: 1 },
      { at: 1400, takes: 6, passed: 5 }],
  },
  {
    name: 'an idle bucket refills to its burst and no further',
    rate: 5, burst: 20,
    steps: [{ at: 0, takes: 20, passed: 20 }, { at: 60000, takes: 25, passed: 20 }],
  },
  {
    name: 'fractions of a token add up',
    rate: 1, burst: 3,
    steps: [{ at: 0, takes: 3, passed: 3 }, { at: 500, takes: 1, passed: 0 }, { at: 999, takes: 1, passed: 0 },
      { at: 1000, takes: 1, passed: 1 }],
  },
  {
    name: 'refused takes cost nothing',
    rate: 2, burst: 2,
    steps: [{ at: 0, takes: 2, passed: 2 }, { at: 250, takes: 100, passed: 0 }, { at: 500, takes: 1, passed: 1 }],
  },
  {
    name: 'a rate of 0 means no limit',
    rate: 0, burst: 20,
    steps: [{ at: 0, takes: 10000, passed: 10000 }],
  },
  {
    name: 'a burst of 0 means no limit',
    rate: 5, burst: 0,
    steps: [{ at: 0, takes: 10000, passed: 10000 }],
  },
];

describe('token bucket', () => {
  for (const { name, rate, burst, steps } of CASES) {
    it(name, () => {
      let time = 0;
      const bucket = new TokenBucket({ rate, burst, now: () => time });
      for (const { at, takes, passed } of steps) {
        time = at;
        let count = 0;
        for (let i = 0; i < takes; i += 1) if (bucket.take()) count += 1;
        assert.equal(count, passed, `at ${at} ms, ${takes} takes`);
      }
    });
  }
});
