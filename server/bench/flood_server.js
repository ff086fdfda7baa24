#!/usr/bin/env node
'use strict';

// A socket.io 2 server (the wire the client was written against) that
// floods the first client to connect: `count` "chatMessage" items over four
// channels, then one "image" that asks for an acknowledgement. It prints
// "listening <port>", then "done <ms>": the time from the first byte of the
// flood to the acknowledgement of the picture.
//
//   node server/bench/flood_server.js --port 0 --count 50000
//
// The messages are encoded and framed before anyone connects and written to
// the connection in one go, so the figure is the client's work, not the
// server's: socket.io would spend a few microseconds per emit on encoding.
// The picture goes through socket.io itself, behind the flood.

const http = require('http');
const socketIo = require('socket.io-v2');

function argument(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}

const port = argument('port', 0);
const count = argument('count', 10000);

const CHANNELS = ['Default', 'general', 'random', 'dev'];
const USERS = ['ann', 'bob', 'me', 'cy', 'dee'];
// About 80 characters with non-ASCII letters, quotes and backslashes.
const PHRASES = [
  'Grüße aus Köln — "Zürich" ist auch schön, C:\\Users\\ann\\ bleibt',
  'naïve café: she said "ça va?" and left a path like \\\\server\\share',
  '日本語のテキスト "引用" と \\ バックスラッシュ, mixed with plain words here',
  'emoji 😀 and quotes "like this" plus a trailing backslash \\',
];

function text(i) {
  return `${PHRASES[i % PHRASES.length]} #${i}`;
}

function item(i) {
  return {
    itemIndex: Math.floor(i / CHANNELS.length),
    userName: USERS[i % USERS.length],
    channel: CHANNELS[i % CHANNELS.length],
    type: 't',
    content: text(i),
  };
}

// One unmasked WebSocket text frame (server to client) per Engine.IO message.
function textFrame(payload) {
  const body = Buffer.from(payload, 'utf8');
  let header;
  if (body.length < 126) {
    header = Buffer.from([0x81, body.length]);
  } else if (body.length < 65536) {
    header = Buffer.alloc(4);
    header[0] = 0x81;
    header[1] = 126;
    header.writeUInt16BE(body.length, 2);
  } else {
    header = Buffer.alloc(10);
    header[0] = 0x81;
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(body.length), 2);
  }
  return Buffer.concat([header, body]);
}

function floodBytes() {
  const frames = [];
  for (let i = 0; i < count; i += 1) {
    frames.push(textFrame(`42${JSON.stringify(['chatMessage', item(i)])}`));
  }
  return Buffer.concat(frames);
}

const flood = floodBytes();
const picture = {
  itemIndex: Math.floor(count / CHANNELS.length) + 1,
  userName: 'ann',
  channel: 'Default',
  type: 'i',
  content: Buffer.from([0x89, 0x50, 0x4e, 0x47]),
};

const httpServer = http.createServer((req, res) => {
  res.writeHead(404);
  res.end();
});
const io = socketIo(httpServer, { serveClient: false, transports: ['websocket'] });
let flooded = false;

io.on('connection', (socket) => {
  if (flooded) return;
  flooded = true;
  // Let the connect packet leave first, then write behind anything queued.
  setTimeout(() => {
    const tcp = socket.conn.transport.socket._socket;
    const start = process.hrtime.bigint();
    tcp.write(flood);
    socket.emit('image', picture, () => {
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      process.stdout.write(`done ${ms.toFixed(1)}\n`);
      socket.disconnect(true);
    });
  }, 100);
});

httpServer.listen(port, '127.0.0.1', () => {
  process.stdout.write(`listening ${httpServer.address().port}\n`);
});
