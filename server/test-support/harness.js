'use strict';

// Helpers for the server's tests (kept outside test/ so that the test runner
// does not take this file for a test). The server runs as its own process,
// as clients meet it; peers are socket.io 2 clients.

const { spawn } = require('child_process');
const path = require('path');
const ioClient = require('socket.io-client');

const SERVER = path.join(__dirname, '..', 'index.js');

// Starts `node index.js --port 0` and resolves once it printed its port.
function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [SERVER, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    const onData = (chunk) => {
      output += chunk;
      const match = /^listening (\d+)$/m.exec(output);
      if (!match) return;
      resolve({
        url: `http://127.0.0.1:${match[1]}`,
        alive: () => child.exitCode === null && child.signalCode === null,
        stop: () => new Promise((done) => {
          if (child.exitCode !== null || child.signalCode !== null) return done();
          child.once('exit', done);
          child.kill('SIGTERM');
        }),
      });
    };
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', onData);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`server exited with ${code} before listening`)));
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

module.exports = { startServer, Peer, record };
