#!/usr/bin/env node
'use strict';

// A second chat participant for the client's tests, on the JavaScript
// socket.io 2 client (run with NODE_PATH=<repo>/server/node_modules):
//
//   node tests/support/js_peer.js http://127.0.0.1:<port>
//
// stdin: one JSON command per line
//   {"do":"setName","name":N}                   usernameSet N
//   {"do":"message","channel":C,"text":T}       chatMessage
//   {"do":"image","channel":C,"base64":B}       image
//   {"do":"typing","channel":C}                 userTyping
//   {"do":"edit","channel":C,"index":I,"text":T}
//   {"do":"delete","channel":C,"index":I}
//   {"do":"more","channel":C,"index":I}         messageRequest (older than I)
//   {"do":"raw","event":E,"args":[...]}         socket.emit(E, ...args); an
//        object {"$bytes": base64} anywhere in args is sent as binary
//   {"do":"close"}                              disconnect, then exit 0
// Commands that send a record also take "name" to put another user name into
// the record; otherwise it holds the name last set (1..16 code units) or
// confirmed. An index may be a number or a string of digits (64-bit values).
// Ending stdin closes the connection too. Bad commands are reported on stderr.
//
// stdout: one JSON line per event received, {"event": E, "args": [...]} with
// binary data anywhere in args as {"$bytes": base64}; also {"event":"connect"},
// {"event":"disconnect","args":[reason]} and, when connecting fails,
// {"event":"connect_error","args":[message]} (then exit 1). An event that asks
// for an acknowledgement is acknowledged, without data, after its line.

const readline = require('readline');
const ioClient = require('socket.io-client');

const url = process.argv[2];
if (!url) {
  process.stderr.write('usage: js_peer.js <server url>\n');
  process.exit(2);
}

const writeLine = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);

function toJson(value) {
  if (Buffer.isBuffer(value)) return { $bytes: value.toString('base64') };
  if (value instanceof ArrayBuffer) return { $bytes: Buffer.from(value).toString('base64') };
  if (ArrayBuffer.isView(value)) return { $bytes: Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString('base64') };
  if (Array.isArray(value)) return value.map(toJson);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, inner]) => [key, toJson(inner)]));
  }
  return value;
}

function fromJson(value) {
  if (Array.isArray(value)) return value.map(fromJson);
  if (value && typeof value === 'object') {
    const keys = Object.keys(value);
    if (keys.length === 1 && keys[0] === '$bytes' && typeof value.$bytes === 'string') return Buffer.from(value.$bytes, 'base64');
    return Object.fromEntries(keys.map((key) => [key, fromJson(value[key])]));
  }
  return value;
}

// The record text the chat client sends for an item: names as they are, a
// text with only '"' escaped, a picture as a list of decimal bytes.
function recordText(index, userName, channel, content, type) {
  let body;
  if (type === 't') body = `"${content.split('"').join('\\"')}"`;
  else if (type === 'i') body = `[${Array.from(content).join(', ')}]`;
  else body = 'null';
  return `{itemIndex: ${index}, userName: "${userName}", channel: "${channel}", content: ${body}, type: ${type}}`;
}

const socket = ioClient(url, { transports: ['websocket'], reconnection: false, forceNew: true });
let name = '';
let namesAsked = 0; // valid names set and not yet confirmed
let state = 'connecting'; // then 'connected', then 'down'
let closing = false;

socket.on('connect', () => {
  state = 'connected';
  writeLine({ event: 'connect' });
});
socket.on('connect_error', (error) => {
  writeLine({ event: 'connect_error', args: [String(error && error.message ? error.message : error)] });
  process.exit(1);
});
socket.on('disconnect', (reason) => {
  state = 'down';
  writeLine({ event: 'disconnect', args: [reason] });
  if (closing) finish();
});

// Every event from the server passes here, whatever its name.
socket.onevent = (packet) => {
  const [event, ...args] = packet.data || [];
  if (event === 'usernameSend' && typeof args[0] === 'string') {
    // A confirmation of an older name must not undo a newer one.
    if (namesAsked > 0) namesAsked -= 1;
    if (namesAsked === 0) name = args[0];
  }
  writeLine({ event, args: toJson(args) });
  if (packet.id !== undefined && packet.id !== null) socket.ack(packet.id)();
};

function finish() {
  process.stdin.destroy();
  // Leaves once the connection is down; the timer only helps a stuck close.
  setTimeout(() => process.exit(0), 2000).unref();
}

function close() {
  if (closing) return;
  closing = true;
  if (state === 'connected') socket.close();
  else if (state === 'down') finish();
  else socket.once('connect', () => socket.close()); // still connecting
}

function indexText(index) {
  if (Number.isInteger(index)) return String(index);
  if (typeof index === 'string' && /^-?[0-9]+$/.test(index)) return index;
  throw new Error('index must be an integer or a string of digits');
}

function channelOf(command) {
  if (typeof command.channel !== 'string') throw new Error('channel must be a string');
  return command.channel;
}

function textOf(command) {
  if (typeof command.text !== 'string') throw new Error('text must be a string');
  return command.text;
}

function run(command) {
  const author = typeof command.name === 'string' && command.do !== 'setName' ? command.name : name;
  const send = (event, index, content, type) =>
    socket.emit(event, recordText(index, author, channelOf(command), content, type));
  switch (command.do) {
    case 'setName':
      socket.emit('usernameSet', command.name);
      // The server confirms names of 1..16 code units, in order with what
      // follows, so records sent before the confirmation already carry it.
      if (typeof command.name === 'string' && command.name.length >= 1 && command.name.length <= 16) {
        name = command.name;
        namesAsked += 1;
      }
      break;
    case 'message':
      send('chatMessage', '-1', textOf(command), 't');
      break;
    case 'image':
      if (typeof command.base64 !== 'string') throw new Error('base64 must be a string');
      send('image', '-1', Buffer.from(command.base64, 'base64'), 'i');
      break;
    case 'typing':
      send('userTyping', '-1', 't', 't');
      break;
    case 'edit':
      send('edit', indexText(command.index), textOf(command), 't');
      break;
    case 'delete':
      send('delete', indexText(command.index), 'x', 't');
      break;
    case 'more':
      send('messageRequest', indexText(command.index), null, 'r');
      break;
    case 'raw':
      if (typeof command.event !== 'string') throw new Error('event must be a string');
      socket.emit(command.event, ...fromJson(Array.isArray(command.args) ? command.args : []));
      break;
    case 'close':
      close();
      break;
    default:
      throw new Error(`unknown command ${JSON.stringify(command.do)}`);
  }
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (line.trim() === '') return;
  try {
    const command = JSON.parse(line);
    if (!command || typeof command !== 'object') throw new Error('a command is a JSON object');
    run(command);
  } catch (error) {
    process.stderr.write(`js_peer: ${error.message}: ${line.slice(0, 200)}\n`);
  }
});
lines.on('close', close);
