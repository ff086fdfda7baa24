// What the call peer's tests run: peer processes, the reference call server,
// and a small relay that speaks the call protocol and can be made to
// misbehave. (Outside test/, where node's test runner would take it for a
// test file.)
'use strict';

const { spawn } = require('child_process');
const http = require('http');
const path = require('path');
const readline = require('readline');
const socketIo = require('socket.io');

const PEER = path.join(__dirname, '..', 'call_peer.js');
const REFERENCE_SERVER = path.join(__dirname, '..', '..', '..', '..', 'server', 'index.js');

// Generous: a timeout here only turns a hang into a failure with output.
const WAIT_MS = 60000;

// One call_peer.js process and the JSON lines it printed.
class PeerProcess {
  constructor(serverUrl, frequency, name, extraArguments = []) {
    this.frequency = frequency;
    this.name = name;
    this.events = [];
    this.stderr = '';
    this.waiters = [];
    this.child = spawn(
      process.execPath,
      [PEER, '--server', serverUrl, '--frequency', String(frequency), '--name', name, ...extraArguments],
      { stdio: ['pipe', 'pipe', 'pipe'] },
    );
    this.child.stdin.on('error', () => {}); // writes after its exit
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.exit = { code, signal };
        resolve(this.exit);
        this.wake();
      });
    });
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      let event;
      try {
        event = JSON.parse(line);
      } catch (error) {
        event = { event: 'unparsable', line };
      }
      this.events.push(event);
      this.wake();
    });
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
  }

  wake() {
    for (const waiter of [...this.waiters]) waiter();
  }

  // The first event (from index `from` on) that matches, waiting for it.
  waitFor(matches, what, { from = 0, timeoutMs = WAIT_MS } = {}) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = this.events.slice(from).find(matches);
        if (found) {
          done();
          resolve(found);
        } else if (this.exit) {
          done();
          reject(new Error(`${this.name} exited (${JSON.stringify(this.exit)}) before ${what}\n${this.transcript()}`));
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`${this.name}: no ${what} within ${timeoutMs} ms\n${this.transcript()}`));
      }, timeoutMs);
      const done = () => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((waiter) => waiter !== check);
      };
      this.waiters.push(check);
      check();
    });
  }

  joined() {
    return this.waitFor((event) => event.event === 'joined', 'joined');
  }

  // The second audible block heard from `peer`: the first may have begun
  // before the sound did.
  async hearsSteadily(peer) {
    const audible = (event) => event.event === 'hears' && event.peer === peer && event.level >= 0.001;
    const first = await this.waitFor(audible, `sound from ${peer}`);
    return this.waitFor(audible, `steady sound from ${peer}`, { from: this.events.indexOf(first) + 1 });
  }

  gone(peer) {
    return this.waitFor((event) => event.event === 'gone' && event.peer === peer, `${peer} gone`);
  }

  errors() {
    return this.events.filter((event) => event.event === 'error' || event.event === 'unparsable');
  }

  command(text) {
    this.child.stdin.write(`${text}\n`);
  }

  kill(signal) {
    if (!this.exit) this.child.kill(signal);
    return this.exited;
  }

  transcript() {
    const lines = this.events.filter((event) => event.event !== 'hears').map((event) => JSON.stringify(event));
    const heard = this.events.filter((event) => event.event === 'hears').slice(-6).map((event) => JSON.stringify(event));
    return [`--- ${this.name} events (but hears) ---`, ...lines, '--- last hears ---', ...heard, '--- stderr ---', this.stderr.slice(-4000)].join('\n');
  }
}

// A call signalling server in a few lines: ids from 1, "serverResponse" to
// a newcomer, messages passed on to the participant named by "id" with
// "fromID" set. Every message received is recorded in `passed`, and each
// one sent in `delivered`. With holdDescriptions, an offer or answer waits
// until the first candidate from the same sender to the same receiver has
// been passed on, and then half a second more, so that candidates arrive
// well before the description they belong to (libwebrtc itself orders a
// candidate added in the same turn as the description after it).
const HOLD_AFTER_CANDIDATE_MS = 500;

class Relay {
  constructor({ holdDescriptions = false } = {}) {
    this.holdDescriptions = holdDescriptions;
    this.sockets = new Map();
    this.order = [];
    this.nextId = 1;
    this.passed = [];
    this.delivered = [];
    this.held = new Map();
    this.candidatePassed = new Set();
  }

  start() {
    this.httpServer = http.createServer();
    this.io = socketIo(this.httpServer, { serveClient: false });
    this.io.on('connection', (socket) => this.welcome(socket));
    return new Promise((resolve) => {
      this.httpServer.listen(0, '127.0.0.1', () => {
        this.url = `ws://127.0.0.1:${this.httpServer.address().port}/`;
        resolve(this);
      });
    });
  }

  welcome(socket) {
    const id = this.nextId;
    this.nextId += 1;
    socket.emit('serverResponse', JSON.stringify({ id, ids: [...this.order] }));
    this.order.push(id);
    this.sockets.set(id, socket);
    for (const event of ['offer', 'answer', 'candidate']) {
      socket.on(event, (text) => this.pass(id, event, text));
    }
    socket.on('disconnect', () => {
      this.sockets.delete(id);
      this.order = this.order.filter((other) => other !== id);
    });
  }

  pass(fromID, event, text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (error) {
      this.passed.push({ fromID, event, text, unparsable: true });
      return;
    }
    this.passed.push({ fromID, event, text, message });
    const to = message.id;
    const forward = { ...message, fromID };
    delete forward.id;
    const pair = `${fromID}>${to}`;
    if (this.holdDescriptions && event !== 'candidate' && (!this.candidatePassed.has(pair) || this.held.has(pair))) {
      this.held.set(pair, [...(this.held.get(pair) || []), [event, forward]]);
      return;
    }
    this.send(to, event, JSON.stringify(forward));
    if (event === 'candidate' && !this.candidatePassed.has(pair)) {
      this.candidatePassed.add(pair);
      setTimeout(() => {
        for (const [heldEvent, heldMessage] of this.held.get(pair) || []) this.send(to, heldEvent, JSON.stringify(heldMessage));
        this.held.delete(pair);
      }, HOLD_AFTER_CANDIDATE_MS);
    }
  }

  // Sends anything at all to one participant.
  send(to, event, ...argumentsToSend) {
    const socket = this.sockets.get(to);
    if (!socket) return;
    this.delivered.push({ to, event });
    socket.emit(event, ...argumentsToSend);
  }

  stop() {
    this.io.close();
    this.httpServer.close();
  }
}

// The project's own server (server/index.js) with its call port.
class ReferenceServer {
  start() {
    this.child = spawn(process.execPath, [REFERENCE_SERVER, '--host', '127.0.0.1', '--port', '0', '--call-port', '0', '--memory'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the reference server did not start:\n${output}`)), WAIT_MS);
      const read = (chunk) => {
        output += chunk;
        const found = /^call listening (\d+)$/m.exec(output);
        if (found) {
          clearTimeout(timer);
          this.url = `ws://127.0.0.1:${found[1]}/`;
          resolve(this);
        }
      };
      this.child.stdout.on('data', read);
      this.child.stderr.on('data', read);
      this.child.on('exit', (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`the reference server exited (${code ?? signal}):\n${output}`));
      });
    });
  }

  stop() {
    this.child.kill('SIGTERM');
  }
}

function near(value, target, fraction) {
  return typeof value === 'number' && Math.abs(value - target) <= target * fraction;
}

module.exports = { PeerProcess, Relay, ReferenceServer, near, WAIT_MS };
