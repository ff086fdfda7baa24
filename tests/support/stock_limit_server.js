#!/usr/bin/env node
'use strict';

// The reference chat (server/lib/chat_server.js) on a socket.io 2 server as it
// comes out of the box: no maxHttpBufferSize, so socket.io's own limit of
// 1 MB per message applies and a larger one ends the connection, as on stock
// servers. Only for the client's live tests; it prints "listening <port>".
//
//   node tests/support/stock_limit_server.js [--port 0]

const http = require('http');
const path = require('path');

const serverDir = path.join(__dirname, '..', '..', 'server');
// socket.io 2.5.1, kept beside the shipped socket.io 4 as `socket.io-v2`.
const socketIo = require(require.resolve('socket.io-v2', { paths: [serverDir] }));
const { attachChat } = require(path.join(serverDir, 'lib', 'chat_server'));
const { parseOptions } = require(path.join(serverDir, 'lib', 'options'));

const options = parseOptions(process.argv.slice(2));
const httpServer = http.createServer((req, res) => {
  res.writeHead(404);
  res.end();
});
const io = socketIo(httpServer, { serveClient: false });
attachChat(io, { log: () => {} });
httpServer.listen(options.port, options.host, () => {
  process.stdout.write(`listening ${httpServer.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
