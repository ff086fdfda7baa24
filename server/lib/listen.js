'use strict';

const http = require('http');
const socketIo = require('socket.io');
const { parseOptions } = require('./options');

// Pictures travel as decimal text inside the record (3 to 5 characters per byte),
// so one message may be far larger than socket.io's default limit of 1 MB.
const MAX_MESSAGE_BYTES = 100 * 1000 * 1000;

// Starts a socket.io 2 server and calls onReady(io, port) once it listens.
// The listening port is printed as "listening <port>" so that a parent
// process that asked for port 0 learns which one it got.
function listen(options, onReady) {
  const httpServer = http.createServer((req, res) => {
    res.writeHead(404);
    res.end();
  });
  const io = socketIo(httpServer, {
    serveClient: false,
    pingInterval: options.pingInterval,
    pingTimeout: options.pingTimeout,
    maxHttpBufferSize: MAX_MESSAGE_BYTES,
  });
  httpServer.listen(options.port, options.host, () => {
    const port = httpServer.address().port;
    process.stdout.write(`listening ${port}\n`);
    onReady(io, port);
  });
  const stop = () => {
    io.close();
    httpServer.close();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  return { io, httpServer };
}

// Reads the command line (exiting with status 2 on a bad option) and starts
// the server; onReady(io, port) registers the program's handlers.
function runFromCommandLine(onReady) {
  let options;
  try {
    options = parseOptions(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    process.exit(2);
  }
  return listen(options, onReady);
}

module.exports = { listen, runFromCommandLine, MAX_MESSAGE_BYTES };
