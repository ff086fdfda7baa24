'use strict';

const http = require('http');
const { parseOptions } = require('./options');
const { createSocketIo } = require('./socket_io_server');
const { MAX_CALL_FRAME_BYTES } = require('./call_server');

// Pictures travel as decimal text inside the record (3 to 5 characters per byte),
// so one message may be far larger than socket.io's default limit of 1 MB.
const MAX_MESSAGE_BYTES = 100 * 1000 * 1000;
// How long a stopping server waits for its store to close before it exits.
const CLOSE_GRACE_MS = 5000;

function socketIoServer(options, maxHttpBufferSize) {
  const httpServer = http.createServer((req, res) => {
    res.writeHead(404);
    res.end();
  });
  const io = createSocketIo(options.socketIo, httpServer, {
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
// reason goes to stderr. settled() follows either.
function listenForCalls(options, onReady, settled) {
  const server = socketIoServer(options, MAX_CALL_FRAME_BYTES);
  server.httpServer.on('error', (error) => {
    process.stderr.write(`no calls: call port ${options.callPort} unavailable (${error.code || error.message})\n`);
    settled();
  });
  server.httpServer.listen(options.callPort, options.host, () => {
    const port = server.httpServer.address().port;
    process.stdout.write(`call listening ${port}\n`);
    onReady(server.io, port);
    settled();
  });
  return server;
}

// Starts a socket.io server and calls onReady(io, port) once it listens.
// The listening port is printed as "listening <port>" so that a parent
// process that asked for port 0 learns which one it got. With `calls`, the
// call server starts only then, so "listening <port>" is always the first
// line naming a port (a parent may look for "listening (\d+)" anywhere in the
// output, and "call listening <port>" holds that too). `announce`, when
// given, is printed after those lines. `close`, when given, is awaited (for
// a while) when the process is told to stop.
function listen(options, onReady, { calls = null, close = null, announce = null } = {}) {
  const servers = [socketIoServer(options, MAX_MESSAGE_BYTES)];
  const [{ io, httpServer }] = servers;
  httpServer.listen(options.port, options.host, () => {
    const port = httpServer.address().port;
    process.stdout.write(`listening ${port}\n`);
    onReady(io, port);
    const settled = () => {
      if (announce) process.stdout.write(`${announce}\n`);
    };
    if (calls) servers.push(listenForCalls(options, calls, settled));
    else settled();
  });
  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    for (const server of servers) {
      server.io.close();
      server.httpServer.close();
    }
    const grace = setTimeout(() => process.exit(0), CLOSE_GRACE_MS);
    Promise.resolve(close && close()).catch(() => {}).finally(() => {
      clearTimeout(grace);
      process.exit(0);
    });
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  return { io, httpServer };
}

// Reads the command line (exiting with status 2 on a bad option) and starts
// the server; onReady(io, port, opened, options) registers the program's
// handlers, and calls(io, port, options), when given, those of the call server. `open(options)`,
// when given, is awaited before the server listens (a store, say); what it
// resolves with is passed to onReady, its close() is awaited on a stop, and
// its `announcement`, a line saying what it is, is printed once the server
// listens.
// If it fails, the reason goes to stderr and the process ends with status 1.
// `defaults` changes the defaults of options not given on the command line.
function runFromCommandLine(onReady, { calls = null, open = null, defaults = {} } = {}) {
  let options;
  const argv = process.argv.slice(2);
  try {
    options = { ...parseOptions(argv) };
    if (defaults.socketIo !== undefined && !argv.includes('--socket-io')) options.socketIo = defaults.socketIo;
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    process.exit(2);
  }
  Promise.resolve(open ? open(options) : null).then((opened) => {
    const close = opened && typeof opened.close === 'function' ? () => opened.close() : null;
    const announce = opened && opened.announcement ? opened.announcement : null;
    const callsWithOptions = calls && ((io, port) => calls(io, port, options));
    listen(options, (io, port) => onReady(io, port, opened, options), { calls: callsWithOptions, close, announce });
  }, (error) => {
    process.stderr.write(`cannot start: ${error.message}\n`);
    process.exit(1);
  });
}

module.exports = { listen, runFromCommandLine, MAX_MESSAGE_BYTES };
