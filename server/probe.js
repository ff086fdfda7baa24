#!/usr/bin/env node
'use strict';

// A programmable socket.io peer for the client's tests. It is the real
// socket.io server, so everything the client sees is what servers send:
// socket.io 2 unless --socket-io 4 asks for the one the reference server
// runs.
//
// Every event a client sends (other than "probe") is reported back to that
// client as "received" with [eventName, ...args]. A client drives the probe by
// emitting "probe" with one command object:
//
//   {do: "emit", event, args}                 socket.emit(event, ...args)
//   {do: "emitBinaryWithAck", event, index, bytes: base64}
//        emits {itemIndex, content: <Buffer>} asking for an acknowledgement;
//        when it comes, emits "acked" with {event, args}
//   {do: "raw", frames: [{text} | {binary: base64}]}
//        writes WebSocket messages exactly as given, no framing added
//   {do: "rawHeads"}                          emits "rawHeads": the first 16
//        characters of every text message received from this client
//   {do: "whoami"}                            emits "whoami" {id, disconnects,
//        lastDisconnectReason} (counted over all clients)
//   {do: "disconnect", close}                 socket.disconnect(close)
//
//   node server/probe.js [--port 0] [--ping-interval ms] [--ping-timeout ms] [--socket-io 2|4]

const { runFromCommandLine } = require('./lib/listen');

let disconnects = 0;
let lastDisconnectReason = '';

function rawSocket(socket) {
  return socket.conn && socket.conn.transport && socket.conn.transport.socket;
}

function runCommand(socket, heads, command) {
  if (!command || typeof command !== 'object') return;
  switch (command.do) {
    case 'emit':
      socket.emit(String(command.event), ...(Array.isArray(command.args) ? command.args : []));
      break;
    case 'emitBinaryWithAck':
      socket.emit(
        String(command.event),
        { itemIndex: command.index, content: Buffer.from(String(command.bytes || ''), 'base64') },
        (...args) => socket.emit('acked', { event: command.event, args }),
      );
      break;
    case 'raw': {
      const ws = rawSocket(socket);
      if (!ws || !Array.isArray(command.frames)) return;
      for (const frame of command.frames) {
        if (typeof frame.text === 'string') ws.send(frame.text);
        else if (typeof frame.binary === 'string') ws.send(Buffer.from(frame.binary, 'base64'));
      }
      break;
    }
    case 'rawHeads':
      socket.emit('rawHeads', heads.slice());
      break;
    case 'whoami':
      socket.emit('whoami', { id: socket.id, disconnects, lastDisconnectReason });
      break;
    case 'disconnect':
      socket.disconnect(Boolean(command.close));
      break;
    default:
      break;
  }
}

runFromCommandLine((io) => {
  io.on('connection', (socket) => {
    const heads = [];
    socket.conn.on('packet', (packet) => {
      if (packet.type === 'message' && typeof packet.data === 'string') heads.push(packet.data.slice(0, 16));
    });
    socket.on('disconnect', (reason) => {
      disconnects += 1;
      lastDisconnectReason = reason;
    });
    socket.use((packet, next) => {
      const [event, ...rest] = packet;
      const ack = typeof rest[rest.length - 1] === 'function' ? rest.pop() : null;
      if (event === 'probe') {
        runCommand(socket, heads, rest[0]);
      } else {
        socket.emit('received', [event, ...rest]);
        if (ack) {
          // A request for a binary answer gets one, to exercise BINARY_ACK.
          if (rest[0] === 'binary') ack('bytes', Buffer.from([0, 1, 254, 255]));
          else ack(...rest);
        }
      }
      next();
    });
  });
}, { defaults: { socketIo: 2 } });
