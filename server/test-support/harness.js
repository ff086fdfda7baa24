'use strict';

// Helpers for the server's tests (kept outside test/ so that the test runner
// does not take this file for a test). The server runs as its own process,
// as clients meet it; peers are socket.io 2 clients. The server runs the
// socket.io that VARNEL_TEST_SOCKET_IO names (2 or 4), by default its own
// default, 4.

const { spawn } = require('child_process');
const path = require('path');
const ioClient = require('socket.io-client');

const SERVER = path.join(__dirname, '..', 'index.js');

// Every server process still running, so that a test file can end the ones
// a failed test left behind (one that never came up cannot be stopped
// otherwise, and would keep the test process alive).
const running = new Set();

function stopProcess(child, signal = 'SIGTERM') {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    child.once('exit', done);
    child.kill(signal);
  });
}

function stopAllServers() {
  return Promise.all([...running].map((child) => stopProcess(child)));
}

const STORE_OPTIONS = ['--data', '--postgres', '--memory'];

// The server's limits on how fast one connection may send and how many
// connections one address may hold, all lifted: for tests that send far more
// than a person would to look at something else.
const UNLIMITED = ['--message-rate', '0', '--picture-rate', '0', '--typing-rate', '0', '--connections-per-address', '0'];

// Starts `node index.js --port 0 --call-port 0` (plus `args`, and --memory
// unless they choose a store) and resolves
// once it printed its chat port and, with `calls`, its call port.
// Its output stays readable: waitFor(pattern, stream) resolves with the match
// once the whole output so far on "stdout" or "stderr" matches, and rejects
// if the process ends without it ever matching. Its stderr is
// passed on to the test's unless `echoStderr` is false.
function startServer({ args = [], calls = false, echoStderr = true } = {}) {
  return new Promise((resolve, reject) => {
    const store = args.some((arg) => STORE_OPTIONS.includes(arg)) ? [] : ['--memory'];
    const version = process.env.VARNEL_TEST_SOCKET_IO;
    const socketIo = version ? ['--socket-io', version] : [];
    const child = spawn(process.execPath, [SERVER, '--port', '0', '--call-port', '0', ...socketIo, ...store, ...args],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    running.add(child);
    child.once('exit', () => running.delete(child));
    const output = { stdout: '', stderr: '' };
    let waiters = [];
    let ended = false;
    const check = () => {
      waiters = waiters.filter(({ pattern, stream, done }) => {
        const match = pattern.exec(output[stream]);
        if (match) done(match);
        return !match;
      });
    };
    const server = {
      output,
      alive: () => child.exitCode === null && child.signalCode === null,
      waitFor: (pattern, stream = 'stdout') => new Promise((done, fail) => {
        waiters.push({ pattern, stream, done, fail });
        check();
        if (ended) fail(new Error(`server ended without printing ${pattern}: ${JSON.stringify(output)}`));
      }),
      stop: () => stopProcess(child),
      // As abrupt as a crash.
      kill: () => stopProcess(child, 'SIGKILL'),
    };
    for (const stream of ['stdout', 'stderr']) {
      child[stream].setEncoding('utf8');
      child[stream].on('data', (chunk) => {
        output[stream] += chunk;
        if (stream === 'stderr' && echoStderr) process.stderr.write(chunk);
        check();
      });
    }
    const chat = server.waitFor(/^listening (\d+)$/m);
    const call = calls ? server.waitFor(/^call listening (\d+)$/m) : Promise.resolve(null);
    if (calls) {
      server.waitFor(/^no calls: .*$/m, 'stderr')
        .then(([line]) => reject(new Error(`server without calls: ${line}`)), () => {});
    }
    Promise.all([chat, call]).then(([chatMatch, callMatch]) => {
      server.url = `http://127.0.0.1:${chatMatch[1]}`;
      if (callMatch) {
        server.callPort = Number(callMatch[1]);
        server.callUrl = `http://127.0.0.1:${callMatch[1]}`;
      }
      resolve(server);
    }, reject);
    child.once('error', reject);
    // "close" comes after the last output, unlike "exit".
    child.once('close', (code, signal) => {
      ended = true;
      for (const { pattern, fail } of waiters) {
        fail(new Error(`server ended (${code ?? signal}) without printing ${pattern}: ${JSON.stringify(output)}`));
      }
      waiters = [];
      reject(new Error(`server exited with ${code ?? signal} before listening`));
    });
  });
}

// A client that keeps every event it receives, in order, and acknowledges
// events that ask for it (as the real client does for pictures).
class Peer {
  static connect(url) {
    const socket = ioClient(url, { transports: ['websocket'], reconnection: false, forceNew: true });
    const peer = new Peer(socket);
    return new Promise((resolve, reject) => {
      socket.once('connect', () => resolve(peer));
      socket.once('connect_error', reject);
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.events = [];
    this.waiting = null;
    socket.onevent = (packet) => {
      const [event, ...args] = packet.data || [];
      const ackRequested = packet.id !== undefined && packet.id !== null;
      if (ackRequested) socket.ack(packet.id)();
      this.events.push({ event, args, ackRequested });
      if (this.waiting) this.waiting();
    };
  }

  emit(event, ...args) {
    this.socket.emit(event, ...args);
  }

  // The next event received (the test's own timeout guards against a hang).
  async next() {
    while (this.events.length === 0) await new Promise((resolve) => { this.waiting = resolve; });
    this.waiting = null;
    return this.events.shift();
  }

  // Takes the next event, which must be `event`, and returns its first argument.
  async expect(event) {
    const received = await this.next();
    if (received.event !== event) {
      throw new Error(`expected "${event}", got "${received.event}" ${JSON.stringify(received.args).slice(0, 200)}`);
    }
    return received.args[0];
  }

  async named(name) {
    this.emit('usernameSet', name);
    await this.expect('usernameSend');
    await this.expect('userListSend');
    return this;
  }

  close() {
    this.socket.close();
  }
}

// The record text a client sends: content is a string (text), bytes (picture)
// or null (request); names go unescaped, a text escapes only '"'.
function record(itemIndex, userName, channel, content) {
  let body;
  let type;
  if (content === null) [body, type] = ['null', 'r'];
  else if (typeof content === 'string') [body, type] = [`"${content.replaceAll('"', '\\"')}"`, 't'];
  else [body, type] = [`[${[...content].join(', ')}]`, 'i'];
  return `{itemIndex: ${itemIndex}, userName: "${userName}", channel: "${channel}", content: ${body}, type: ${type}}`;
}

module.exports = { startServer, stopAllServers, Peer, record, UNLIMITED };
