#!/usr/bin/env node
'use strict';

// Reference server for the Varnel Hux client: a socket.io 2 server on
// loopback that clients connect to. It accepts connections and keeps them
// alive; the chat behaviour itself is added on top of this.
//
//   node server/index.js [--host 127.0.0.1] [--port 3000]

const { runFromCommandLine } = require('./lib/listen');

runFromCommandLine((io) => {
  io.on('connection', (socket) => {
    process.stdout.write(`connected ${socket.id}\n`);
    socket.on('disconnect', (reason) => process.stdout.write(`disconnected ${socket.id} (${reason})\n`));
  });
});
