#!/usr/bin/env node
'use strict';

// Reference chat server for the Varnel Hux client: a socket.io 2 server on
// loopback that keeps every channel's items in memory while it runs (see
// lib/chat_server.js for the events it answers), and next to it, on the call
// port of the same host, the voice call's signalling server (see
// lib/call_server.js).
//
//   node server/index.js [--host 127.0.0.1] [--port 3000] [--call-port 27415]
//
// It prints "listening <port>" (the chat port) and then
// "call listening <port>".

const { runFromCommandLine } = require('./lib/listen');
const { attachChat } = require('./lib/chat_server');
const { attachCalls } = require('./lib/call_server');

runFromCommandLine((io) => attachChat(io), { calls: (io) => attachCalls(io) });
