// The call peer's pieces that need no call: the tone, the hearing, the
// messages and the command line.
'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const {
  parseArguments,
  ToneGenerator,
  Listener,
  analyse,
  tonePowers,
  parseGreeting,
  parseDescription,
  parseCandidate,
  offerMessage,
  answerMessage,
  candidateMessage,
} = require('../call_peer');

function tone(frequency, seconds, { amplitude = 0.3, sampleRate = 48000 } = {}) {
  const generator = new ToneGenerator(frequency, amplitude, sampleRate);
  const frames = [];
  for (let i = 0; i < Math.round((seconds * 100 * sampleRate) / 48000); i += 1) frames.push(generator.nextFrame());
  return frames;
}

function floats(frames) {
  const all = new Float32Array(frames.length * frames[0].length);
  frames.forEach((frame, i) => all.set(Float32Array.from(frame, (sample) => sample / 32768), i * frame.length));
  return all;
}

describe('the tone', () => {
  it('comes in 10 ms frames of 48 kHz with its phase carried over', () => {
    const frames = tone(1000, 0.02);
    assert.equal(frames.length, 2);
    assert.equal(frames[0].length, 480);
    // 1000 Hz: 48 samples a period, so sample 480 continues sample 479.
    const all = [...frames[0], ...frames[1]];
    for (let i = 1; i < all.length; i += 1) {
      assert.ok(Math.abs(all[i] - all[i - 1]) <= Math.ceil(0.3 * 32767 * Math.sin((2 * Math.PI) / 48)) + 1, `jump at ${i}`);
    }
    assert.equal(Math.max(...all), Math.round(0.3 * 32767));
  });
});

describe('the keyed tone', () => {
  it('sounds for the first 125 ms of every interval, silent between', () => {
    const generator = new ToneGenerator(1000, 0.3, 48000, 400);
    const frames = [];
    for (let i = 0; i < 80; i += 1) frames.push(generator.nextFrame());
    const loud = frames.map((frame) => frame.some((sample) => sample !== 0));
    // 10 ms frames: 0-120 ms sound (frame 12 holds 120-130 ms, half of it),
    // 130-400 ms silent, then again.
    assert.deepEqual(
      loud.slice(0, 14).map(Number),
      [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0],
    );
    assert.ok(loud.slice(13, 40).every((on) => !on));
    assert.ok(loud[40] && loud[52] && !loud[53]);
  });
});

describe('hearing', () => {
  for (const frequency of [100, 440, 660, 997, 1234.5, 2000]) {
    it(`finds ${frequency} Hz and its level`, () => {
      const { frequency: found, level } = analyse(floats(tone(frequency, 0.5)), 48000);
      assert.ok(Math.abs(found - frequency) <= 1, `${found}`);
      assert.ok(Math.abs(level - 0.3 / Math.SQRT2) < 0.002, `${level}`);
    });
  }

  it('finds a tone under noise and at another sample rate', () => {
    const samples = floats(tone(750, 0.5, { sampleRate: 16000, amplitude: 0.1 }));
    let seed = 1;
    for (let i = 0; i < samples.length; i += 1) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      samples[i] += ((seed / 2147483648) * 2 - 1) * 0.1;
    }
    const { frequency } = analyse(samples, 16000);
    assert.ok(Math.abs(frequency - 750) <= 2, `${frequency}`);
  });

  it('gives no frequency for silence', () => {
    assert.deepEqual(analyse(new Float32Array(24000), 48000), { frequency: null, level: 0 });
  });

  it('tells the power of each tone in a mix apart', () => {
    const mix = floats(tone(440, 0.5, { amplitude: 0.3 }));
    const other = floats(tone(660, 0.5, { amplitude: 0.03 }));
    for (let i = 0; i < mix.length; i += 1) mix[i] += other[i];
    const powers = tonePowers(mix, 48000, [440, 660, 1000]);
    const decibels = (power) => 10 * Math.log10(power);
    assert.ok(Math.abs(decibels(powers['440']) - decibels(0.3 ** 2 / 2)) < 0.5, JSON.stringify(powers));
    assert.ok(Math.abs(decibels(powers['660']) - decibels(0.03 ** 2 / 2)) < 0.5, JSON.stringify(powers));
    assert.ok(powers['1000'] < 1e-8, JSON.stringify(powers));
    assert.deepEqual(Object.keys(analyse(mix, 48000, [440, 660]).tones), ['440', '660']);
    assert.equal(analyse(mix, 48000).tones, undefined);
  });

  it('reports every half second of the first channel', () => {
    const blocks = [];
    const listener = new Listener((block) => blocks.push(block));
    // Stereo 48 kHz: 440 Hz left, 880 Hz right, in 10 ms frames.
    const left = tone(440, 1.2);
    const right = tone(880, 1.2);
    for (let f = 0; f < left.length; f += 1) {
      const samples = new Int16Array(960);
      for (let i = 0; i < 480; i += 1) {
        samples[2 * i] = left[f][i];
        samples[2 * i + 1] = right[f][i];
      }
      listener.push({ samples, sampleRate: 48000, bitsPerSample: 16, channelCount: 2, numberOfFrames: 480 });
    }
    assert.equal(blocks.length, 2);
    for (const block of blocks) assert.ok(Math.abs(block.frequency - 440) <= 1, JSON.stringify(block));
  });
});

describe('messages', () => {
  it('are written as compact JSON with their keys in order', () => {
    assert.equal(offerMessage(4, 3, 'v=0\r\n'), '{"id":4,"fromID":3,"sdp":"v=0\\r\\n"}');
    assert.equal(answerMessage(3, 4, 'v=0\r\n'), '{"id":3,"fromID":4,"sdp":"v=0\\r\\n"}');
    assert.equal(
      candidateMessage(4, 3, { candidate: 'candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host', sdpMid: '0', sdpMLineIndex: 0 }),
      '{"id":4,"fromID":3,"candidate":{"candidate":"candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host","sdpMid":"0","sdpMlineIndex":0}}',
    );
  });

  it('are read from text', () => {
    assert.deepEqual(parseGreeting('{"id":3,"ids":[1,2]}'), { id: 3, ids: [1, 2] });
    assert.deepEqual(parseGreeting('{"id":1,"ids":[]}'), { id: 1, ids: [] });
    assert.deepEqual(parseDescription('{"fromID":2,"sdp":"v=0\\r\\n","id":3}'), { fromID: 2, sdp: 'v=0\r\n' });
    assert.deepEqual(parseCandidate('{"fromID":2,"candidate":{"candidate":"candidate:x","sdpMid":"0","sdpMlineIndex":1}}'), {
      fromID: 2,
      candidate: { candidate: 'candidate:x', sdpMid: '0', sdpMLineIndex: 1 },
    });
    // What is missing or null is left out: libwebrtc refuses a null.
    assert.deepEqual(parseCandidate('{"fromID":2,"candidate":{"candidate":"candidate:x","sdpMlineIndex":0}}').candidate, {
      candidate: 'candidate:x',
      sdpMLineIndex: 0,
    });
    assert.deepEqual(parseCandidate('{"fromID":2,"candidate":{"candidate":"candidate:x","sdpMid":"1","sdpMlineIndex":null}}').candidate, {
      candidate: 'candidate:x',
      sdpMid: '1',
    });
  });

  it('are refused when malformed', () => {
    const bad = [
      [parseGreeting, { id: 1, ids: [] }],
      [parseGreeting, '{"id":1}'],
      [parseGreeting, '{"id":1.5,"ids":[]}'],
      [parseGreeting, '{"id":1,"ids":["2"]}'],
      [parseGreeting, '"text"'],
      [parseDescription, '{"fromID":2}'],
      [parseDescription, '{"fromID":2,"sdp":""}'],
      [parseDescription, '{"fromID":null,"sdp":"v=0"}'],
      [parseDescription, '{'],
      [parseCandidate, '{"fromID":2,"candidate":null}'],
      [parseCandidate, '{"fromID":2,"candidate":["candidate:x"]}'],
      [parseCandidate, '{"fromID":2,"candidate":{"candidate":"candidate:x"}}'],
      [parseCandidate, '{"fromID":2,"candidate":{"candidate":"candidate:x","sdpMid":"0","sdpMlineIndex":-0.5}}'],
    ];
    for (const [parse, argument] of bad) assert.throws(() => parse(argument), undefined, `${parse.name} ${JSON.stringify(argument)}`);
  });
});

describe('the command line', () => {
  it('takes the server, the frequency and a name', () => {
    assert.deepEqual(parseArguments(['--server', 'ws://127.0.0.1:5/', '--frequency', '440', '--name', 'x']), {
      server: 'ws://127.0.0.1:5/',
      frequency: 440,
      name: 'x',
    });
    assert.equal(parseArguments(['--frequency', '12.5', '--server', 'ws://h:1/']).name, null);
  });

  it('takes a keyed tone and the frequencies to measure', () => {
    const options = parseArguments(['--server', 'ws://h:1/', '--frequency', '660', '--keyed', '290', '--measure', '440,660']);
    assert.equal(options.keyedMs, 290);
    assert.deepEqual(options.measure, [440, 660]);
  });

  it('refuses what it cannot use', () => {
    for (const argv of [
      [],
      ['--server', 'ws://h:1/'],
      ['--frequency', '440'],
      ['--server', 'ws://h:1/', '--frequency', 'loud'],
      ['--server', 'ws://h:1/', '--frequency', '0'],
      ['--server', 'ws://h:1/', '--frequency', '30000'],
      ['--server', 'h:1', '--frequency', '440'],
      ['--server', 'ws://h:1/', '--frequency', '440', '--volume', '3'],
      ['--server', 'ws://h:1/', '--frequency'],
      ['--server', 'ws://h:1/', '--frequency', '440', '--keyed', '100'],
      ['--server', 'ws://h:1/', '--frequency', '440', '--keyed', 'often'],
      ['--server', 'ws://h:1/', '--frequency', '440', '--measure', '440,,660'],
      ['--server', 'ws://h:1/', '--frequency', '440', '--measure', '0'],
    ]) {
      assert.throws(() => parseArguments(argv), undefined, argv.join(' '));
    }
  });
});
