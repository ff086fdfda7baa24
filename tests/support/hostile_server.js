'use strict';

// A chat server that misbehaves on purpose, for the client's live tests.
//
//   node hostile_server.js [--port 0] [--scenario name]
//
// It speaks raw TCP: the WebSocket upgrade, its frames and the Engine.IO 3 /
// Socket.IO 2 handshake are written here by hand, because socket.io cannot
// send what a hostile server sends (headers that lie, endless fragments,
// bad UTF-8). Each connection plays the scenario named by the `scenario`
// query parameter of its address (`http://127.0.0.1:<port>/?scenario=x`
// becomes `/socket.io/?scenario=x&EIO=3&transport=websocket`), else the one
// of --scenario, else "well-behaved".
//
// A connection opens as a real server's does: the open packet, then "40";
// pings "2" are answered with "3". Once the client names itself
// ("usernameSet") it gets "usernameSend" and "userListSend", then the
// scenario: a chat message "<scenario> begins" (index 0), then the
// scenario's own frames.
//
// Everything is recorded on stdout, one JSON object a line, so a test can
// check the wire: "c" is the connection's number (from 1), "ev" what happened.
//   {"ev":"listening","port":n}              (also printed as "listening <n>")
//   {"c":1,"ev":"open","scenario":s,"target":"/socket.io/?..."}
//   {"c":1,"ev":"text","length":n,"text":s}  a text frame from the client, unmasked
//                                             and decoded (text cut to 500 characters)
//   {"c":1,"ev":"binary","length":n}
//   {"c":1,"ev":"ping"} / {"c":1,"ev":"pong"}
//   {"c":1,"ev":"close","code":n|null,"reason":s,"streamed":n}  the client's Close
//                                             frame; streamed: the bytes of endless
//                                             fragments written before it came
//   {"c":1,"ev":"sent","what":s,"index":n,"bytes":n,"sha256":hex}  a scenario's item:
//                                             the UTF-8 of a text, or a picture's bytes
//   {"c":1,"ev":"exhausted","bytes":n}       endless fragments stopped at their cap,
//                                             never refused by the client
//   {"c":1,"ev":"bad","what":s}              the client broke the protocol
//   {"c":1,"ev":"end"}                       the client ended its side of the TCP connection
//   {"c":1,"ev":"gone"}                      the TCP connection is closed
// After the client's Close frame the server sends nothing more and ends the
// TCP connection.

const net = require('net');
const crypto = require('crypto');

const kPingInterval = 25000;
const kPingTimeout = 20000;
const kFragmentBytes = 64 * 1024;
// Endless fragments stop here, so a client that never refuses them fails
// its test instead of filling the machine's memory.
const kMostFragmentBytes = 1024 * 1024 * 1024;
const kRecordedTextChars = 500;

const OP_CONTINUATION = 0x0;
const OP_TEXT = 0x1;
const OP_BINARY = 0x2;
const OP_CLOSE = 0x8;
const OP_PING = 0x9;
const OP_PONG = 0xa;

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

function record(fields) {
  process.stdout.write(`${JSON.stringify(fields)}\n`);
}

function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

// An unmasked server frame; length may lie (for the header scenario).
function frameHeader(opcode, length, { final = true } = {}) {
  const first = (final ? 0x80 : 0) | opcode;
  if (length < 126) return Buffer.from([first, length]);
  if (length < 0x10000) {
    const header = Buffer.alloc(4);
    header[0] = first;
    header[1] = 126;
    header.writeUInt16BE(length, 2);
    return header;
  }
  const header = Buffer.alloc(10);
  header[0] = first;
  header[1] = 127;
  header.writeBigUInt64BE(BigInt(length), 2);
  return header;
}

function frame(opcode, payload, options) {
  return Buffer.concat([frameHeader(opcode, payload.length, options), payload]);
}

function textFrame(text) {
  return frame(OP_TEXT, Buffer.from(text, 'utf8'));
}

function closeFrame(code, reason) {
  const payload = Buffer.alloc(2 + Buffer.byteLength(reason));
  payload.writeUInt16BE(code, 0);
  payload.write(reason, 2);
  return frame(OP_CLOSE, payload);
}

function item(index, content, type = 't') {
  return { itemIndex: index, userName: 'mallory', channel: 'Default', type, content };
}

function eventPacket(name, ...args) {
  return `42${JSON.stringify([name, ...args])}`;
}

// Cycles through words (some beyond ASCII) until the text has that many
// UTF-8 bytes; the last word may be cut, never inside a character.
function wordsOfBytes(size) {
  const words = ['lorem ', 'ipsum ', 'grüße ', 'dolor ', '日本語 ', 'sit ', 'amet, ', 'naïve '];
  const parts = [];
  let bytes = 0;
  for (let i = 0; bytes < size; i += 1) {
    const word = Buffer.from(words[i % words.length], 'utf8');
    const room = size - bytes;
    if (word.length <= room) {
      parts.push(word);
      bytes += word.length;
    } else {
      parts.push(Buffer.from('x'.repeat(room)));
      bytes += room;
    }
  }
  return Buffer.concat(parts).toString('utf8');
}

// A picture that would be ruinous to decode: a canvas of 10^10 pixels,
// filled by references to references.
const kSvg = Buffer.from(
  '<?xml version="1.0"?>\n' +
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" ' +
    'width="100000" height="100000" viewBox="0 0 100000 100000">\n' +
    '<defs><rect id="a" width="100000" height="100000" fill="red"/>\n' +
    '<g id="b"><use xlink:href="#a"/><use xlink:href="#a"/><use xlink:href="#a"/></g>\n' +
    '<g id="c"><use xlink:href="#b"/><use xlink:href="#b"/><use xlink:href="#b"/></g>\n' +
    '<g id="d"><use xlink:href="#c"/><use xlink:href="#c"/><use xlink:href="#c"/></g></defs>\n' +
    '<use xlink:href="#d"/>\n</svg>\n',
  'utf8',
);

// Each scenario runs once the client is named; `conn` sends and records.
const scenarios = {
  'well-behaved': () => {},

  'one-word-1mib': (conn) => conn.sendItem(1, 'x'.repeat(1024 * 1024)),

  'words-16mib': (conn) => conn.sendItem(1, wordsOfBytes(16 * 1024 * 1024)),

  // Pictures travel as binary attachments: a backlog picture asks for an
  // acknowledgement, a live one in a "chatMessage" does not.
  'svg-image': (conn) => {
    const placeholder = { _placeholder: true, num: 0 };
    conn.sendText(`451-0${JSON.stringify(['backlogImage', item(1, placeholder, 'i')])}`);
    conn.sendRaw(frame(OP_BINARY, Buffer.concat([Buffer.from([4]), kSvg])));
    conn.recordSent('backlogImage', 1, kSvg);
    conn.sendText(`451-${JSON.stringify(['chatMessage', item(2, placeholder, 'i')])}`);
    conn.sendRaw(frame(OP_BINARY, Buffer.concat([Buffer.from([4]), kSvg])));
    conn.recordSent('chatMessage', 2, kSvg);
  },

  // A text frame whose header claims 2^62 bytes; a few bytes follow and the
  // connection stays open.
  'frame-2-62': (conn) => {
    conn.sendRaw(Buffer.concat([frameHeader(OP_TEXT, 2 ** 62), Buffer.from('42["chatMessage",')]));
  },

  // A text message that never ends: 64 KiB fragments, sent as fast as the
  // client reads them, until it closes.
  'endless-fragments': (conn) => conn.streamFragments(),

  'close-1000': (conn) => conn.closeThenTalk(1000, 'done'),
  'close-4000': (conn) => conn.closeThenTalk(4000, 'go away'),

  // A message with bytes that are not UTF-8 (0xC3 0x28, 0xFF), then a good one.
  'bad-utf8': (conn) => {
    const packet = eventPacket('chatMessage', item(1, 'bad: @@'));
    const bytes = Buffer.from(packet, 'utf8');
    const at = bytes.indexOf('@@');
    bytes[at] = 0xc3;
    bytes[at + 1] = 0x28;
    conn.sendRaw(frame(OP_TEXT, Buffer.concat([bytes, Buffer.from([0xff])])));
    conn.sendItem(2, 'after bad utf-8');
  },

  // "\uFEFF1" is not the close packet "1": a client that drops a leading
  // byte order mark ends its session here. Then a message, and one whose
  // text starts with U+FEFF.
  'bom-close-packet': (conn) => {
    conn.sendText('\uFEFF1');
    conn.sendItem(1, 'still here');
    conn.sendItem(2, '\uFEFFstarts with a byte order mark');
  },
};

let connections = 0;

class Connection {
  constructor(socket, fallbackScenario) {
    this.socket = socket;
    this.id = (connections += 1);
    this.fallbackScenario = fallbackScenario;
    this.buffer = Buffer.alloc(0);
    this.upgraded = false;
    this.fragments = null; // [opcode, buffers] of a message being received
    this.closed = false; // the client's Close came; nothing more is sent
    this.named = false;
    this.streamed = 0; // bytes of endless fragments written so far

    socket.on('data', (data) => this.onData(data));
    socket.on('end', () => {
      this.record({ ev: 'end' });
      socket.end();
    });
    socket.on('close', () => {
      this.closed = true;
      this.record({ ev: 'gone' });
    });
    socket.on('error', () => {}); // a reset is recorded as "gone"
  }

  record(fields) {
    record({ c: this.id, ...fields });
  }

  sendRaw(bytes) {
    if (this.closed || this.socket.destroyed) return true;
    return this.socket.write(bytes);
  }

  sendText(text) {
    this.sendRaw(textFrame(text));
  }

  recordSent(what, index, bytes) {
    this.record({ ev: 'sent', what, index, bytes: bytes.length, sha256: sha256(bytes) });
  }

  sendItem(index, content) {
    this.sendText(eventPacket('chatMessage', item(index, content)));
    this.recordSent('chatMessage', index, Buffer.from(content, 'utf8'));
  }

  closeThenTalk(code, reason) {
    this.sendRaw(closeFrame(code, reason));
    // Nothing may be delivered after a Close frame, not even this.
    this.sendItem(1, 'after close');
  }

  streamFragments() {
    const payload = Buffer.alloc(kFragmentBytes, 'a');
    const first = frame(OP_TEXT, payload, { final: false });
    const next = frame(OP_CONTINUATION, payload, { final: false });
    const pump = () => {
      while (!this.closed) {
        if (this.streamed >= kMostFragmentBytes) {
          this.record({ ev: 'exhausted', bytes: this.streamed });
          return;
        }
        const more = this.sendRaw(this.streamed === 0 ? first : next);
        this.streamed += kFragmentBytes;
        if (!more) {
          this.socket.once('drain', pump);
          return;
        }
      }
    };
    pump();
  }

  onData(data) {
    this.buffer = this.buffer.length === 0 ? data : Buffer.concat([this.buffer, data]);
    if (!this.upgraded && !this.takeUpgrade()) return;
    this.readFrames();
  }

  takeUpgrade() {
    const end = this.buffer.indexOf('\r\n\r\n');
    if (end < 0) return false;
    const lines = this.buffer.subarray(0, end).toString('latin1').split('\r\n');
    this.buffer = this.buffer.subarray(end + 4);
    const [method, target] = lines[0].split(' ');
    const headers = {};
    for (const line of lines.slice(1)) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const query = new URL(target || '/', 'http://x').searchParams;
    const scenario = query.get('scenario') || this.fallbackScenario;
    const key = headers['sec-websocket-key'];
    if (method !== 'GET' || !key || !(scenario in scenarios) || query.get('EIO') !== '3') {
      this.record({ ev: 'bad', what: `refused upgrade: ${lines[0]} (scenario ${scenario})` });
      this.socket.end('HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      this.closed = true;
      return false;
    }
    this.scenario = scenario;
    const accept = crypto.createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
    this.socket.write(
      'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
        `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
    this.upgraded = true;
    this.record({ ev: 'open', scenario, target });
    const sid = crypto.randomBytes(10).toString('hex');
    this.sendText(`0${JSON.stringify({ sid, upgrades: [], pingInterval: kPingInterval, pingTimeout: kPingTimeout })}`);
    this.sendText('40');
    return true;
  }

  readFrames() {
    while (!this.closed) {
      const bytes = this.buffer;
      if (bytes.length < 2) return;
      const final = (bytes[0] & 0x80) !== 0;
      const opcode = bytes[0] & 0x0f;
      const masked = (bytes[1] & 0x80) !== 0;
      let length = bytes[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (bytes.length < 4) return;
        length = bytes.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (bytes.length < 10) return;
        length = Number(bytes.readBigUInt64BE(2));
        offset = 10;
      }
      if ((bytes[0] & 0x70) !== 0) this.record({ ev: 'bad', what: 'reserved bits set' });
      if (!masked) {
        this.record({ ev: 'bad', what: 'unmasked frame' });
        this.socket.destroy();
        return;
      }
      if (bytes.length < offset + 4 + length) return;
      const mask = bytes.subarray(offset, offset + 4);
      const payload = Buffer.from(bytes.subarray(offset + 4, offset + 4 + length));
      for (let i = 0; i < payload.length; i += 1) payload[i] ^= mask[i & 3];
      this.buffer = bytes.subarray(offset + 4 + length);
      this.onFrame(final, opcode, payload);
    }
  }

  onFrame(final, opcode, payload) {
    if (opcode === OP_CLOSE) {
      const code = payload.length >= 2 ? payload.readUInt16BE(0) : null;
      this.record({ ev: 'close', code, reason: payload.subarray(2).toString('utf8'), streamed: this.streamed });
      this.closed = true;
      this.socket.end();
      return;
    }
    if (opcode === OP_PING) {
      this.record({ ev: 'ping' });
      this.sendRaw(frame(OP_PONG, payload));
      return;
    }
    if (opcode === OP_PONG) {
      this.record({ ev: 'pong' });
      return;
    }
    if (opcode === OP_CONTINUATION) {
      if (!this.fragments) {
        this.record({ ev: 'bad', what: 'continuation without a message' });
        return;
      }
      this.fragments[1].push(payload);
    } else if (opcode === OP_TEXT || opcode === OP_BINARY) {
      if (this.fragments) this.record({ ev: 'bad', what: 'new message inside a fragmented one' });
      this.fragments = [opcode, [payload]];
    } else {
      this.record({ ev: 'bad', what: `unknown opcode ${opcode}` });
      return;
    }
    if (!final) return;
    const [messageOpcode, parts] = this.fragments;
    this.fragments = null;
    const message = Buffer.concat(parts);
    if (messageOpcode === OP_BINARY) {
      this.record({ ev: 'binary', length: message.length });
      return;
    }
    let text;
    try {
      text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(message);
    } catch {
      this.record({ ev: 'bad', what: 'text that is not UTF-8' });
      return;
    }
    this.record({ ev: 'text', length: text.length, text: text.slice(0, kRecordedTextChars) });
    this.onEngineIoText(text);
  }

  onEngineIoText(text) {
    if (text.startsWith('2')) {
      this.sendText(`3${text.slice(1)}`);
      return;
    }
    if (!text.startsWith('42')) return;
    let packet;
    try {
      packet = JSON.parse(text.slice(2));
    } catch {
      return;
    }
    if (!Array.isArray(packet) || packet[0] !== 'usernameSet' || typeof packet[1] !== 'string') return;
    const name = packet[1];
    this.sendText(eventPacket('usernameSend', name));
    this.sendText(eventPacket('userListSend', [name]));
    if (this.named) return;
    this.named = true;
    this.sendItem(0, `${this.scenario} begins`);
    scenarios[this.scenario](this);
  }
}

function main() {
  const port = Number(argument('--port', '0'));
  const fallbackScenario = argument('--scenario', 'well-behaved');
  if (!(fallbackScenario in scenarios)) {
    process.stderr.write(`unknown scenario ${fallbackScenario}; known: ${Object.keys(scenarios).join(', ')}\n`);
    process.exit(2);
  }
  const server = net.createServer((socket) => new Connection(socket, fallbackScenario));
  server.listen(port, '127.0.0.1', () => {
    const listening = server.address().port;
    process.stdout.write(`listening ${listening}\n`);
    record({ ev: 'listening', port: listening });
  });
}

main();
