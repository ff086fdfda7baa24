#!/usr/bin/env node
'use strict';

// Reference server for the Varnel Hux client: a socket.io 2 server on
// loopback that clients connect to. It accepts connections and keeps them
// alive; the chat behaviour itself is added on top of this.
//
//   node server/index.js [--host 127.0.0.1] [--port 3000]

const { parseOptions } = require('./lib/options');
const { listen } = require('./lib/listen');

let options;
try {
  options = parseOptions(process.argv.slice(2));
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  process.exit(2);
}

listen(options, (io) => {
  io.on('connection', (socket) => {
    process.stdout.write(`connected ${socket.id}\n`);
    socket.on('disconnect', (reason) => process.stdout.write(`disconnected ${socket.id} (${reason})\n`));
  });
});
