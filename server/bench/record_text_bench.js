#!/usr/bin/env node
'use strict';

// Time the record parser on large records, in nanoseconds per character of
// the record. Not part of the tests: timings depend on the machine.
//
//   node server/bench/record_text_bench.js
//
// Texts longer than the text limit and pictures of any size are what a
// client may send at worst; the figures should stay flat as records grow.

const { parseRecord, MAX_TEXT_LENGTH } = require('../lib/record_text');

const MB = 1000 * 1000;
const rec = (content, type) =>
  `{itemIndex: -1, userName: "user7", channel: "Default", content: ${content}, type: ${type}}`;

const CASES = [
  ['plain text', (size) => rec(`"${'x'.repeat(size)}"`, 't')],
  ['\\" pairs', (size) => rec(`"${'\\"'.repeat(size / 2)}"`, 't')],
  ['picture', (size) => rec(`[${'255, '.repeat(size / 5 - 1)}255]`, 'i')],
];
const SIZES = [1 * MB, 40 * MB];
const AT_LIMIT = [
  ['plain text at the limit', rec(`"${'x'.repeat(MAX_TEXT_LENGTH)}"`, 't')],
  ['\\" pairs at the limit', rec(`"${'\\"'.repeat(MAX_TEXT_LENGTH)}"`, 't')],
  ['\\" pairs one over', rec(`"${'\\"'.repeat(MAX_TEXT_LENGTH - 1)}xx"`, 't')],
];

// The fastest of several runs: the others mostly measure the machine.
function nsPerChar(record) {
  const runs = record.length > 10 * MB ? 3 : 20;
  let best = Infinity;
  let result;
  for (let run = 0; run < runs; run += 1) {
    const start = process.hrtime.bigint();
    result = parseRecord(record, 'user7');
    best = Math.min(best, Number(process.hrtime.bigint() - start));
  }
  return { ns: best / record.length, us: best / 1000, accepted: result !== null };
}

function report(label, record) {
  const { ns, us, accepted } = nsPerChar(record);
  const size = record.length >= MB ? `${(record.length / MB).toFixed(1)} MB` : `${record.length} chars`;
  process.stdout.write(`${label.padEnd(26)} ${size.padStart(12)}  ${ns.toFixed(3).padStart(9)} ns/char ${us.toFixed(1).padStart(9)} us  ${accepted ? 'accepted' : 'refused'}\n`);
}

for (const [label, record] of AT_LIMIT) report(label, record);
for (const [label, make] of CASES) {
  for (const size of SIZES) report(label, make(size));
}
