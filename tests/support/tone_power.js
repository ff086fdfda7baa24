#!/usr/bin/env node
'use strict';

// Usage: tone_power.js FILE RATE FREQUENCY...
// Reads raw signed 16-bit little-endian mono samples and prints, for each
// frequency, its power in the recording (Goertzel), space separated.
const fs = require('fs');

const [file, rateText, ...frequencies] = process.argv.slice(2);
const rate = Number(rateText);
const bytes = fs.readFileSync(file);
const samples = new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2));

function power(frequency) {
  const coefficient = 2 * Math.cos((2 * Math.PI * frequency) / rate);
  let previous = 0;
  let beforePrevious = 0;
  for (const sample of samples) {
    const current = sample / 32768 + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const value = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  return samples.length > 0 ? value / samples.length : 0;
}

console.log(frequencies.map((frequency) => power(Number(frequency)).toFixed(3)).join(' '));
