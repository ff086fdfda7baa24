'use strict';

// The two socket.io servers this program can run on. Clients speak Socket.IO
// revision 4 over Engine.IO 3, which socket.io 2 serves natively and
// socket.io 4 serves with allowEIO3; socket.io 2 is kept so that the
// client's tests can hold it to the wire it was written against.

function createSocketIo(version, httpServer, { pingInterval, pingTimeout, maxHttpBufferSize }) {
  const common = { serveClient: false, pingInterval, pingTimeout, maxHttpBufferSize };
  if (version === 2) {
    const socketIoV2 = require('socket.io-v2');
    return socketIoV2(httpServer, common);
  }
  const { Server } = require('socket.io');
  return new Server(httpServer, { ...common, allowEIO3: true, parser: require('./tolerant_parser') });
}

// Every socket connected to the default namespace.
function connectedSockets(io) {
  const sockets = io.sockets.sockets;
  // socket.io 4 keeps a Map, socket.io 2 an object by id (`connected`).
  return sockets instanceof Map ? [...sockets.values()] : Object.values(io.sockets.connected);
}

module.exports = { createSocketIo, connectedSockets };
