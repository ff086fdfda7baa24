#!/usr/bin/env node
// A voice call participant on libwebrtc (through @roamhq/wrtc), for testing the
// client's own call code against an independent WebRTC implementation.
//
//   node call_peer.js --server ws://127.0.0.1:<port>/ --frequency <Hz> [--name label]
//                     [--keyed <ms>] [--measure <Hz>,<Hz>...]
//
// It joins the call on the given call signalling server, sends a continuous
// sine tone of the given frequency to every other participant, and reports
// what it hears from each of them as JSON lines on stdout:
//
//   {"event":"joined","id":3,"peers":[1,2]}
//   {"event":"connected","peer":4}
//   {"event":"hears","peer":4,"frequency":660,"level":0.21}   (every ~0.5 s)
//   {"event":"gone","peer":4,"reason":"disconnected"}
//   {"event":"firstSound","peer":4,"t":12345.6}   (once per peer)
//   {"event":"error","message":"..."}
//
// "frequency" is the dominant frequency between 100 and 2000 Hz (null while
// the audio is silent) and "level" the RMS level of the received audio, 1
// being a full-scale square wave. With --keyed the tone sounds for 125 ms at
// the start of every <ms>, like syllables (a steady tone is what noise
// suppression removes). With --measure every "hears" line also carries
// "tones": {"<Hz>": power} for each frequency listed, the mean power of that
// frequency alone in the block's 20 ms pieces (a full-scale sine being 0.5),
// so that sounds mixed in one stream are told apart. With --name every line also carries
// "name". A peer is gone when its connection ends (the connection state turns
// disconnected, failed or closed, or its DTLS transport closes, as it does at
// once when the other side closes its connection), or when no audible sound
// came from it for 8 s after some had. Diagnostics (state changes) go to
// stderr. "firstSound" is the first audible 10 ms of a peer, stamped
// with the machine's monotonic clock in ms (the clock other processes of the
// machine read as CLOCK_MONOTONIC).
//
// Commands come as JSON lines on stdin: {"do":"leave"} closes everything and
// exits with status 0. SIGTERM and SIGINT do the same. {"do":"pause"} stops
// sending sound (no audio frames reach libwebrtc, so no RTP goes out, while
// the connections and their RTCP go on), answered {"event":"paused"};
// {"do":"resume"} sends the tone again, answered {"event":"resumed"}. Malformed messages,
// from the server or on stdin, are reported as errors and otherwise ignored.
//
// The signalling: socket.io 2 over WebSocket. The server greets with
// "serverResponse" {"id": own id, "ids": [ids already in the call]}; the
// newcomer offers to each of those in turn ("offer" {"id","fromID","sdp"}),
// they answer ("answer" {"id","fromID","sdp"}), and both sides trickle
// "candidate" {"id","fromID","candidate":{"candidate","sdpMid","sdpMlineIndex"}}.
// Every payload is one text argument holding compact JSON. The server passes
// each message on only to the participant named by "id", with "fromID" set by
// itself.
'use strict';

const readline = require('readline');

const SAMPLE_RATE = 48000;
const FRAME_MS = 10;
const FRAME_SAMPLES = (SAMPLE_RATE * FRAME_MS) / 1000;
const TONE_AMPLITUDE = 0.3;
// Frames sent at once at most when the timer fell behind; further behind than
// that the tone skips ahead rather than bursting.
const MAX_CATCH_UP_FRAMES = 20;

const REPORT_SECONDS = 0.5;
const SILENCE_LEVEL = 0.001;
const SILENT_GONE_MS = 8000;
const WATCH_INTERVAL_MS = 500;
const LOWEST_FREQUENCY = 100;
const HIGHEST_FREQUENCY = 2000;
// Candidates held for a participant not met yet, before its offer arrives.
const MAX_HELD_CANDIDATES = 256;

const KEYED_TONE_MS = 125;
const TONE_PIECE_MS = 20;

const USAGE =
  'usage: node call_peer.js --server ws://HOST:PORT/ --frequency HZ [--name LABEL] [--keyed MS] [--measure HZ,HZ...]';

function parseArguments(argv) {
  const options = { server: null, frequency: null, name: null };
  for (let i = 0; i < argv.length; i += 1) {
    const key = argv[i];
    if (!['--server', '--frequency', '--name', '--keyed', '--measure'].includes(key)) {
      throw new Error(`unknown option ${key}\n${USAGE}`);
    }
    if (i + 1 >= argv.length) throw new Error(`${key} needs a value\n${USAGE}`);
    const value = argv[(i += 1)];
    if (key === '--server') options.server = value;
    else if (key === '--name') options.name = value;
    else if (key === '--keyed') {
      const interval = Number(value);
      if (!/^\d+$/.test(value) || interval <= KEYED_TONE_MS) {
        throw new Error(`--keyed must be a whole number of ms above ${KEYED_TONE_MS}, not ${value}`);
      }
      options.keyedMs = interval;
    } else if (key === '--measure') {
      const tones = value.split(',').map(Number);
      if (!value.split(',').every((tone) => /^\d+(\.\d+)?$/.test(tone)) || !tones.every((tone) => tone > 0 && tone < SAMPLE_RATE / 2)) {
        throw new Error(`--measure must list frequencies in Hz, not ${value}`);
      }
      options.measure = tones;
    } else {
      const frequency = Number(value);
      if (!/^\d+(\.\d+)?$/.test(value) || !(frequency > 0) || frequency >= SAMPLE_RATE / 2) {
        throw new Error(`--frequency must be a number of Hz below ${SAMPLE_RATE / 2}, not ${value}`);
      }
      options.frequency = frequency;
    }
  }
  if (!options.server) throw new Error(`--server is missing\n${USAGE}`);
  if (!/^(ws|http)s?:\/\//.test(options.server)) throw new Error(`--server must be a ws:// address, not ${options.server}`);
  if (options.frequency === null) throw new Error(`--frequency is missing\n${USAGE}`);
  return options;
}

// --- The tone --------------------------------------------------------------

// Makes consecutive 10 ms frames of a sine tone, keeping its phase from one
// frame to the next.
// With keyedMs, the tone sounds only for the first 125 ms of every keyedMs.
class ToneGenerator {
  constructor(frequency, amplitude = TONE_AMPLITUDE, sampleRate = SAMPLE_RATE, keyedMs = 0) {
    this.step = (2 * Math.PI * frequency) / sampleRate;
    this.amplitude = amplitude * 32767;
    this.phase = 0;
    this.interval = Math.round((keyedMs * sampleRate) / 1000);
    this.sounding = Math.round((KEYED_TONE_MS * sampleRate) / 1000);
    this.sample = 0;
  }

  nextFrame() {
    const samples = new Int16Array(FRAME_SAMPLES);
    for (let i = 0; i < FRAME_SAMPLES; i += 1) {
      const on = this.interval === 0 || this.sample % this.interval < this.sounding;
      samples[i] = on ? Math.round(this.amplitude * Math.sin(this.phase)) : 0;
      this.phase += this.step;
      this.sample += 1;
    }
    this.phase %= 2 * Math.PI;
    return samples;
  }
}

// Feeds the tone into an RTCAudioSource in real time: a timer checks how
// many frames are due since the start and sends those.
class TonePlayer {
  constructor(source, frequency, keyedMs = 0) {
    this.source = source;
    this.generator = new ToneGenerator(frequency, TONE_AMPLITUDE, SAMPLE_RATE, keyedMs);
    this.timer = null;
  }

  start() {
    this.startedAt = process.hrtime.bigint();
    this.sent = 0;
    this.timer = setInterval(() => this.tick(), FRAME_MS);
  }

  tick() {
    const elapsedMs = Number(process.hrtime.bigint() - this.startedAt) / 1e6;
    const due = Math.floor(elapsedMs / FRAME_MS) + 1;
    if (due - this.sent > MAX_CATCH_UP_FRAMES) this.sent = due - MAX_CATCH_UP_FRAMES;
    while (this.sent < due) {
      this.source.onData({
        samples: this.generator.nextFrame(),
        sampleRate: SAMPLE_RATE,
        bitsPerSample: 16,
        channelCount: 1,
        numberOfFrames: FRAME_SAMPLES,
      });
      this.sent += 1;
    }
  }

  stop() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  get playing() {
    return this.timer !== null;
  }
}

// The machine's monotonic clock in ms (libuv reads CLOCK_MONOTONIC).
function monotonicMs() {
  return Number(process.hrtime.bigint()) / 1e6;
}

// --- Hearing ---------------------------------------------------------------

const hannWindows = new Map();
function hannWindow(length) {
  let window = hannWindows.get(length);
  if (!window) {
    window = new Float64Array(length);
    for (let i = 0; i < length; i += 1) window[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (length - 1));
    hannWindows.set(length, window);
  }
  return window;
}

// Power of one frequency in samples[start, start + length), Hann-windowed.
function goertzelPower(samples, start, length, frequency, sampleRate) {
  const window = hannWindow(length);
  const coefficient = 2 * Math.cos((2 * Math.PI * frequency) / sampleRate);
  let previous = 0;
  let beforePrevious = 0;
  for (let i = 0; i < length; i += 1) {
    const current = samples[start + i] * window[i] + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

function rmsLevel(samples) {
  let sum = 0;
  for (let i = 0; i < samples.length; i += 1) sum += samples[i] * samples[i];
  return samples.length ? Math.sqrt(sum / samples.length) : 0;
}

// The dominant frequency between 100 and 2000 Hz: a coarse scan in 10 Hz
// steps over the last ~85 ms (its ±2-bin main lobe, ±23 Hz, is wider than the
// step, so no tone falls between two steps), then a scan in 0.5 Hz steps
// around the best one over the whole block.
function dominantFrequency(samples, sampleRate) {
  const coarseLength = Math.min(samples.length, Math.round(sampleRate * 0.085));
  if (coarseLength < 64) return null;
  const coarseStart = samples.length - coarseLength;
  let best = LOWEST_FREQUENCY;
  let bestPower = -1;
  for (let f = LOWEST_FREQUENCY; f <= HIGHEST_FREQUENCY; f += 10) {
    const power = goertzelPower(samples, coarseStart, coarseLength, f, sampleRate);
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  let fine = best;
  let finePower = -1;
  for (let f = Math.max(LOWEST_FREQUENCY - 10, best - 15); f <= best + 15; f += 0.5) {
    const power = goertzelPower(samples, 0, samples.length, f, sampleRate);
    if (power > finePower) {
      finePower = power;
      fine = f;
    }
  }
  return fine;
}

// The mean power of each frequency alone in a block, over its 20 ms pieces,
// keyed by the frequency. Hann-windowed (and scaled back by the window's
// mean), so that a loud tone 200 Hz away leaks nothing measurable into a
// quiet one: a sine of amplitude a over a whole piece gives a^2 / 2.
function tonePowers(samples, sampleRate, frequencies) {
  const piece = Math.round((sampleRate * TONE_PIECE_MS) / 1000);
  const pieces = Math.floor(samples.length / piece);
  const gain = piece / 2; // the sum of the window
  const powers = {};
  for (const frequency of frequencies) {
    let sum = 0;
    for (let p = 0; p < pieces; p += 1) {
      const amplitude = (2 * Math.sqrt(Math.max(goertzelPower(samples, p * piece, piece, frequency, sampleRate), 0))) / gain;
      sum += (amplitude * amplitude) / 2;
    }
    powers[String(frequency)] = pieces > 0 ? sum / pieces : 0;
  }
  return powers;
}

// What a block of received audio (floats, 1 = full scale) sounds like; with
// frequencies to measure, also the power of each.
function analyse(samples, sampleRate, measure = []) {
  const level = rmsLevel(samples);
  const frequency = level >= SILENCE_LEVEL ? dominantFrequency(samples, sampleRate) : null;
  if (measure.length === 0) return { frequency, level };
  return { frequency, level, tones: tonePowers(samples, sampleRate, measure) };
}

// Collects the audio of one remote track in blocks of 0.5 s and calls
// onBlock({frequency, level}) for each; onFirstSound() once, at the first
// audible chunk as RTCAudioSink hands them over (10 ms each).
class Listener {
  constructor(onBlock, onFirstSound = () => {}, measure = []) {
    this.onBlock = onBlock;
    this.onFirstSound = onFirstSound;
    this.measure = measure;
    this.sounded = false;
    this.sampleRate = 0;
    this.block = null;
    this.filled = 0;
  }

  // data as RTCAudioSink gives it: interleaved 16-bit samples; only the
  // first channel is heard.
  push(data) {
    const { samples, sampleRate } = data;
    const channels = data.channelCount || 1;
    const frames = data.numberOfFrames || Math.floor(samples.length / channels);
    if (!sampleRate || !samples) return;
    if (sampleRate !== this.sampleRate) {
      this.sampleRate = sampleRate;
      this.block = new Float32Array(Math.round(sampleRate * REPORT_SECONDS));
      this.filled = 0;
    }
    if (!this.sounded) {
      let squares = 0;
      for (let frame = 0; frame < frames; frame += 1) squares += (samples[frame * channels] / 32768) ** 2;
      if (frames > 0 && Math.sqrt(squares / frames) >= SILENCE_LEVEL) {
        this.sounded = true;
        this.onFirstSound();
      }
    }
    for (let frame = 0; frame < frames; frame += 1) {
      this.block[this.filled] = samples[frame * channels] / 32768;
      this.filled += 1;
      if (this.filled === this.block.length) {
        this.filled = 0;
        this.onBlock(analyse(this.block, this.sampleRate, this.measure));
      }
    }
  }
}

// --- Messages --------------------------------------------------------------

function isId(value) {
  return Number.isSafeInteger(value);
}

// Parses one message's argument, which must be text holding a JSON object.
function parseMessage(argument) {
  if (typeof argument !== 'string') throw new Error(`not text but ${argument === null ? 'null' : typeof argument}`);
  let message;
  try {
    message = JSON.parse(argument);
  } catch (error) {
    throw new Error('not JSON');
  }
  if (message === null || typeof message !== 'object' || Array.isArray(message)) throw new Error('not a JSON object');
  return message;
}

function parseGreeting(argument) {
  const message = parseMessage(argument);
  if (!isId(message.id)) throw new Error('"id" is not an integer');
  if (!Array.isArray(message.ids) || !message.ids.every(isId)) throw new Error('"ids" is not a list of integers');
  return { id: message.id, ids: message.ids };
}

function parseDescription(argument) {
  const message = parseMessage(argument);
  if (!isId(message.fromID)) throw new Error('"fromID" is not an integer');
  if (typeof message.sdp !== 'string' || message.sdp === '') throw new Error('"sdp" is not text');
  return { fromID: message.fromID, sdp: message.sdp };
}

function parseCandidate(argument) {
  const message = parseMessage(argument);
  if (!isId(message.fromID)) throw new Error('"fromID" is not an integer');
  const c = message.candidate;
  if (c === null || typeof c !== 'object' || Array.isArray(c)) throw new Error('"candidate" is not an object');
  if (typeof c.candidate !== 'string') throw new Error('"candidate.candidate" is not text');
  if (c.sdpMid !== undefined && c.sdpMid !== null && typeof c.sdpMid !== 'string') throw new Error('"candidate.sdpMid" is not text');
  if (c.sdpMlineIndex !== undefined && c.sdpMlineIndex !== null && !isId(c.sdpMlineIndex)) {
    throw new Error('"candidate.sdpMlineIndex" is not an integer');
  }
  if ((c.sdpMid === undefined || c.sdpMid === null) && !isId(c.sdpMlineIndex)) {
    throw new Error('"candidate" has neither "sdpMid" nor "sdpMlineIndex"');
  }
  // libwebrtc takes a missing sdpMid or sdpMLineIndex, but no null one.
  const candidate = { candidate: c.candidate };
  if (typeof c.sdpMid === 'string') candidate.sdpMid = c.sdpMid;
  if (isId(c.sdpMlineIndex)) candidate.sdpMLineIndex = c.sdpMlineIndex;
  return { fromID: message.fromID, candidate };
}

// The outgoing messages, keys in this order.
function offerMessage(peer, own, sdp) {
  return JSON.stringify({ id: peer, fromID: own, sdp });
}

function answerMessage(peer, own, sdp) {
  return JSON.stringify({ id: peer, fromID: own, sdp });
}

function candidateMessage(peer, own, candidate) {
  return JSON.stringify({
    id: peer,
    fromID: own,
    candidate: { candidate: candidate.candidate, sdpMid: candidate.sdpMid, sdpMlineIndex: candidate.sdpMLineIndex },
  });
}

// --- The call --------------------------------------------------------------

// One other participant: its peer connection, the candidates held until the
// remote description is set, and the listener on its audio.
class Peer {
  constructor(call, id) {
    const { RTCPeerConnection } = call.wrtc;
    this.call = call;
    this.id = id;
    this.pc = new RTCPeerConnection({});
    this.queue = Promise.resolve();
    this.remoteDescribed = false;
    this.heldRemote = [];
    this.localSent = false;
    this.heldLocal = [];
    this.sink = null;
    this.connected = false;
    this.heardAt = null;
    this.closed = false;

    this.pc.onicecandidate = (event) => this.localCandidate(event.candidate);
    this.pc.onconnectionstatechange = () => this.connectionChanged();
    this.pc.oniceconnectionstatechange = () => this.call.note(`peer ${id}: ice ${this.pc.iceConnectionState}`);
    this.pc.onsignalingstatechange = () => this.call.note(`peer ${id}: signalling ${this.pc.signalingState}`);
    this.pc.ontrack = (event) => this.remoteTrack(event.track);
  }

  // Runs the description steps for this peer one after the other.
  enqueue(step, what) {
    this.queue = this.queue
      .then(() => (this.closed ? undefined : step()))
      .catch((error) => {
        if (!this.closed) this.call.report({ event: 'error', peer: this.id, message: `${what}: ${error.message || error}` });
      });
    return this.queue;
  }

  sendTrack() {
    this.pc.addTrack(this.call.track, this.call.stream);
  }

  offer() {
    return this.enqueue(async () => {
      this.sendTrack();
      const offer = await this.pc.createOffer({ offerToReceiveAudio: true, offerToReceiveVideo: true });
      await this.pc.setLocalDescription(offer);
      this.call.send('offer', offerMessage(this.id, this.call.id, this.pc.localDescription.sdp));
      this.localDescriptionSent();
    }, 'offer');
  }

  acceptOffer(sdp) {
    return this.enqueue(async () => {
      try {
        await this.pc.setRemoteDescription({ type: 'offer', sdp });
      } catch (error) {
        if (this.remoteDescribed) throw error;
        // An offer that opened nothing leaves no participant behind.
        this.call.report({ event: 'error', peer: this.id, message: `answering the offer: ${error.message || error}` });
        this.call.discard(this);
        return;
      }
      this.remoteDescriptionSet();
      if (!this.pc.getSenders().some((sender) => sender.track)) this.sendTrack();
      const answer = await this.pc.createAnswer();
      await this.pc.setLocalDescription(answer);
      this.call.send('answer', answerMessage(this.id, this.call.id, this.pc.localDescription.sdp));
      this.localDescriptionSent();
    }, 'answering the offer');
  }

  acceptAnswer(sdp) {
    return this.enqueue(async () => {
      if (this.pc.signalingState !== 'have-local-offer') {
        throw new Error(`unexpected answer in signalling state ${this.pc.signalingState}`);
      }
      await this.pc.setRemoteDescription({ type: 'answer', sdp });
      this.remoteDescriptionSet();
    }, 'taking the answer');
  }

  remoteCandidate(candidate) {
    if (candidate.candidate === '') return; // the end of the candidates
    if (this.remoteDescribed) this.addCandidate(candidate);
    else this.heldRemote.push(candidate);
  }

  remoteDescriptionSet() {
    this.remoteDescribed = true;
    const held = this.heldRemote;
    this.heldRemote = [];
    for (const candidate of held) this.addCandidate(candidate);
  }

  addCandidate(candidate) {
    this.pc.addIceCandidate(candidate).catch((error) => {
      if (!this.closed) {
        this.call.report({ event: 'error', peer: this.id, message: `candidate ${candidate.candidate}: ${error.message || error}` });
      }
    });
  }

  localCandidate(candidate) {
    if (!candidate || !candidate.candidate || this.closed) return;
    if (this.localSent) this.call.send('candidate', candidateMessage(this.id, this.call.id, candidate));
    else this.heldLocal.push(candidate);
  }

  localDescriptionSent() {
    this.localSent = true;
    const held = this.heldLocal;
    this.heldLocal = [];
    for (const candidate of held) this.call.send('candidate', candidateMessage(this.id, this.call.id, candidate));
  }

  connectionChanged() {
    if (this.closed) return;
    const state = this.pc.connectionState;
    this.call.note(`peer ${this.id}: connection ${state}`);
    if (state === 'connected' && !this.connected) {
      this.connected = true;
      this.call.report({ event: 'connected', peer: this.id });
    } else if (state === 'disconnected' || state === 'failed' || state === 'closed') {
      this.call.peerGone(this, state);
    } else {
      this.checkTransport();
    }
  }

  // A participant that closes its connection sends a DTLS close alert: the
  // transport closes at once, but libwebrtc neither fires its statechange
  // nor changes the connection state (ICE only notices seconds later, if at
  // all), so the transport's state is looked at on every connection event
  // and by the call's watch.
  checkTransport() {
    if (this.closed) return;
    const transports = [...this.pc.getSenders(), ...this.pc.getReceivers()].map((end) => end.transport).filter(Boolean);
    const ended = transports.find((transport) => transport.state === 'closed' || transport.state === 'failed');
    if (ended) this.call.peerGone(this, `transport ${ended.state}`);
  }

  remoteTrack(track) {
    if (this.closed || track.kind !== 'audio') return;
    if (this.sink) this.sink.stop();
    const { RTCAudioSink } = this.call.wrtc.nonstandard;
    const listener = new Listener(
      (heard) => this.heard(heard),
      () => {
        if (!this.closed) this.call.report({ event: 'firstSound', peer: this.id, t: monotonicMs() });
      },
      this.call.measure,
    );
    this.sink = new RTCAudioSink(track);
    this.sink.ondata = (data) => {
      if (!this.closed) listener.push(data);
    };
  }

  heard({ frequency, level, tones }) {
    if (this.closed) return;
    if (level >= SILENCE_LEVEL) this.heardAt = Date.now();
    const line = {
      event: 'hears',
      peer: this.id,
      frequency: frequency === null ? null : Math.round(frequency),
      level: Math.round(level * 1000) / 1000,
    };
    if (tones) line.tones = tones;
    this.call.report(line);
  }

  silentTooLong(now) {
    return this.heardAt !== null && now - this.heardAt > SILENT_GONE_MS;
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    if (this.sink) this.sink.stop();
    this.sink = null;
    this.pc.onicecandidate = null;
    this.pc.onconnectionstatechange = null;
    this.pc.oniceconnectionstatechange = null;
    this.pc.onsignalingstatechange = null;
    this.pc.ontrack = null;
    this.pc.close();
  }
}

class Call {
  constructor({ wrtc, io, server, frequency, keyedMs = 0, measure = [], name, write, writeNote = () => {}, onExit }) {
    this.wrtc = wrtc;
    this.io = io;
    this.server = server;
    this.frequency = frequency;
    this.keyedMs = keyedMs;
    this.measure = measure;
    this.name = name;
    this.write = write;
    this.writeNote = writeNote;
    this.onExit = onExit;
    this.id = null;
    this.peers = new Map();
    this.gone = new Set();
    this.heldForStrangers = new Map();
    this.leaving = false;
  }

  report(line) {
    this.write(`${JSON.stringify(this.name === null ? line : { ...line, name: this.name })}\n`);
  }

  // Diagnostics for a person reading along, on stderr.
  note(text) {
    this.writeNote(`${this.name === null ? '' : `${this.name}: `}${text}\n`);
  }

  start() {
    const { RTCAudioSource } = this.wrtc.nonstandard;
    this.source = new RTCAudioSource();
    this.track = this.source.createTrack();
    this.stream = new this.wrtc.MediaStream([this.track]);
    this.tone = new TonePlayer(this.source, this.frequency, this.keyedMs);
    this.tone.start();
    this.watch = setInterval(() => this.watchSilence(), WATCH_INTERVAL_MS);

    this.socket = this.io(this.server, { transports: ['websocket'], reconnection: false, forceNew: true });
    this.socket.on('serverResponse', (argument) => this.guard('serverResponse', () => this.greeted(argument)));
    this.socket.on('offer', (argument) => this.guard('offer', () => this.offered(argument)));
    this.socket.on('answer', (argument) => this.guard('answer', () => this.answered(argument)));
    this.socket.on('candidate', (argument) => this.guard('candidate', () => this.candidate(argument)));
    this.socket.on('connect_error', (error) => {
      this.report({ event: 'error', message: `cannot reach the call server: ${error.message || error}` });
      this.leave(1);
    });
    this.socket.on('disconnect', (reason) => {
      if (!this.leaving) this.report({ event: 'error', message: `call server connection lost: ${reason}` });
    });
  }

  guard(event, handle) {
    try {
      handle();
    } catch (error) {
      this.report({ event: 'error', message: `ignored ${event}: ${error.message}` });
    }
  }

  send(event, text) {
    if (!this.leaving) this.socket.emit(event, text);
  }

  greeted(argument) {
    if (this.id !== null) throw new Error('already in the call');
    const { id, ids } = parseGreeting(argument);
    this.id = id;
    const others = ids.filter((peer) => peer !== id);
    this.report({ event: 'joined', id, peers: others });
    // One offer after the other, in join order.
    let chain = Promise.resolve();
    for (const peerId of others) {
      chain = chain.then(() => {
        if (this.leaving || this.peers.has(peerId)) return undefined;
        return this.addPeer(peerId).offer();
      });
    }
  }

  addPeer(peerId) {
    const peer = new Peer(this, peerId);
    this.peers.set(peerId, peer);
    this.gone.delete(peerId);
    const held = this.heldForStrangers.get(peerId) || [];
    this.heldForStrangers.delete(peerId);
    for (const candidate of held) peer.remoteCandidate(candidate);
    return peer;
  }

  offered(argument) {
    if (this.id === null) throw new Error('not in the call yet');
    const { fromID, sdp } = parseDescription(argument);
    if (fromID === this.id) throw new Error('from this participant itself');
    let peer = this.peers.get(fromID);
    if (peer && peer.pc.signalingState !== 'stable') {
      // Both sides offered: theirs wins, on a new connection.
      this.report({ event: 'error', peer: fromID, message: `offer in signalling state ${peer.pc.signalingState}; starting over` });
      peer.close();
      this.peers.delete(fromID);
      peer = null;
    }
    if (!peer) peer = this.addPeer(fromID);
    peer.acceptOffer(sdp);
  }

  answered(argument) {
    if (this.id === null) throw new Error('not in the call yet');
    const { fromID, sdp } = parseDescription(argument);
    const peer = this.peers.get(fromID);
    if (!peer) throw new Error(`no offer was made to ${fromID}`);
    peer.acceptAnswer(sdp);
  }

  candidate(argument) {
    if (this.id === null) throw new Error('not in the call yet');
    const { fromID, candidate } = parseCandidate(argument);
    const peer = this.peers.get(fromID);
    if (peer) {
      peer.remoteCandidate(candidate);
      return;
    }
    if (this.gone.has(fromID)) return;
    // Not met yet: kept for when its offer comes.
    const held = this.heldForStrangers.get(fromID) || [];
    if (held.length >= MAX_HELD_CANDIDATES) throw new Error(`too many candidates from ${fromID} before its offer`);
    held.push(candidate);
    this.heldForStrangers.set(fromID, held);
  }

  discard(peer) {
    if (this.peers.get(peer.id) === peer) this.peers.delete(peer.id);
    peer.close();
  }

  peerGone(peer, reason) {
    if (this.peers.get(peer.id) !== peer) return;
    this.peers.delete(peer.id);
    this.gone.add(peer.id);
    peer.close();
    this.report({ event: 'gone', peer: peer.id, reason });
  }

  watchSilence() {
    const now = Date.now();
    for (const peer of [...this.peers.values()]) {
      if (peer.silentTooLong(now)) this.peerGone(peer, 'silent');
      else peer.checkTransport();
    }
  }

  command(line) {
    if (line.trim() === '') return;
    let command;
    try {
      command = JSON.parse(line);
    } catch (error) {
      this.report({ event: 'error', message: 'ignored command: not JSON' });
      return;
    }
    if (command && command.do === 'leave') this.leave(0);
    else if (command && command.do === 'pause') this.pause();
    else if (command && command.do === 'resume') this.resume();
    else this.report({ event: 'error', message: `ignored command: ${line.trim().slice(0, 200)}` });
  }

  pause() {
    if (this.leaving) return;
    this.tone.stop();
    this.report({ event: 'paused' });
  }

  resume() {
    if (this.leaving) return;
    if (!this.tone.playing) this.tone.start();
    this.report({ event: 'resumed' });
  }

  leave(status) {
    if (this.leaving) return;
    this.leaving = true;
    if (this.tone) this.tone.stop();
    clearInterval(this.watch);
    for (const peer of this.peers.values()) peer.close();
    this.peers.clear();
    if (this.track) this.track.stop();
    if (this.socket) this.socket.close();
    if (status === 0) this.report({ event: 'left' });
    this.onExit(status);
  }
}

function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    process.exit(2);
  }
  const call = new Call({
    wrtc: require('@roamhq/wrtc'),
    io: require('socket.io-client'),
    ...options,
    write: (text) => process.stdout.write(text),
    writeNote: (text) => process.stderr.write(text),
    onExit: (status) => process.exit(status),
  });
  // A fault of this program's own: reported, then the process ends.
  const fatal = (error) => {
    call.report({ event: 'error', message: `internal: ${(error && error.stack) || error}` });
    process.exit(1);
  };
  process.on('uncaughtException', fatal);
  process.on('unhandledRejection', fatal);
  process.on('SIGTERM', () => call.leave(0));
  process.on('SIGINT', () => call.leave(0));
  readline.createInterface({ input: process.stdin }).on('line', (line) => call.command(line));
  call.start();
}

module.exports = {
  parseArguments,
  ToneGenerator,
  Listener,
  analyse,
  tonePowers,
  dominantFrequency,
  rmsLevel,
  parseGreeting,
  parseDescription,
  parseCandidate,
  offerMessage,
  answerMessage,
  candidateMessage,
  SILENCE_LEVEL,
};

if (require.main === module) main();
