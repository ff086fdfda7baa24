#!/usr/bin/env node
'use strict';

// Reference chat server for the Varnel Hux client: a socket.io 2 server on
// loopback that keeps every channel's items in memory while it runs (see
// lib/chat_server.js for the events it answers).
//
//   node server/index.js [--host 127.0.0.1] [--port 3000]

const { runFromCommandLine } = require('./lib/listen');
const { attachChat } = require('./lib/chat_server');

runFromCommandLine((io) => attachChat(io));
