'use strict';

const http = require('http');
const socketIo = require('socket.io');
const { parseOptions } = require('./options');
const { MAX_CALL_FRAME_BYTES } = require('./call_server');

// Pictures travel as decimal text inside the record (3 to 5 characters per byte),
// so one message may be far larger than socket.io's default limit of 1 MB.
const MAX_MESSAGE_BYTES = 100 * 1000 * 1000;

function socketIoServer(options, maxHttpBufferSize) {
  const httpServer = http.createServer((req, res) => {
    res.writeHead(404);
    res.end();
  });
  const io = socketIo(httpServer, {
    serveClient: false,
    pingInterval: options.pingInterval,
    pingTimeout: options.pingTimeout,
    maxHttpBufferSize,
  });
  return { io, httpServer };
}

// Starts the call server on options.callPort of the same host and calls
// onReady(io, port) once it listens, printing "call listening <port>". A call
// port that cannot be had (most often one already taken, say by a second
// server on the same machine) leaves the chat running without calls: the
// reason goes to stderr.
function listenForCalls(options, onReady) {
  const server = socketIoServer(options, MAX_CALL_FRAME_BYTES);
  server.httpServer.on('error', (error) => {
    process.stderr.write(`no calls: call port ${options.callPort} unavailable (${error.code || error.message})\n`);
  });
  server.httpServer.listen(options.callPort, options.host, () => {
    const port = server.httpServer.address().port;
    process.stdout.write(`call listening ${port}\n`);
    onReady(server.io, port);
  });
  return server;
}

// Starts a socket.io 2 server and calls onReady(io, port) once it listens.
// The listening port is printed as "listening <port>" so that a parent
// process that asked for port 0 learns which one it got. With `calls`, the
// call server starts only then, so "listening <port>" is always the first
// line naming a port (a parent may look for "listening (\d+)" anywhere in the
// output, and "call listening <port>" holds that too).
function listen(options, onReady, { calls = null } = {}) {
  const servers = [socketIoServer(options, MAX_MESSAGE_BYTES)];
  const [{ io, httpServer }] = servers;
  httpServer.listen(options.port, options.host, () => {
    const port = httpServer.address().port;
    process.stdout.write(`listening ${port}\n`);
    onReady(io, port);
    if (calls) servers.push(listenForCalls(options, calls));
  });
  const stop = () => {
    for (const server of servers) {
      server.io.close();
      server.httpServer.close();
    }
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  return { io, httpServer };
}

// Reads the command line (exiting with status 2 on a bad option) and starts
// the server; onReady(io, port) registers the program's handlers, and
// calls(io, port), when given, those of the call server.
function runFromCommandLine(onReady, { calls = null } = {}) {
  let options;
  try {
    options = parseOptions(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    process.exit(2);
  }
  return listen(options, onReady, { calls });
}

module.exports = { listen, runFromCommandLine, MAX_MESSAGE_BYTES };
