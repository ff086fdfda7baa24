'use strict';

// socket.io hands a client's event named like one of these to the socket's
// own listeners, so a client could fake its own disconnection (or an error).
// socket.io 4's parser refuses most of them itself (tolerant_parser.js drops
// those), but not all ("error").
const RESERVED_EVENTS = new Set(['connect', 'connect_error', 'disconnect', 'disconnecting', 'error', 'newListener',
  'removeListener']);

// Drops every client event with a reserved name before any handler sees it.
function refuseReservedEvents(socket) {
  socket.use((packet, next) => {
    if (!RESERVED_EVENTS.has(packet[0])) next();
  });
}

module.exports = { RESERVED_EVENTS, refuseReservedEvents };
