'use strict';

// socket.io 4's packet parser, except that an event named like one of
// socket.io's own (say "disconnect") is dropped instead of ending the
// connection, which is what socket.io 4's own parser does. socket.io 2 took
// such an event and reserved_events.js drops it; with this, a connection
// that sends one stays open on both servers, as it always did.

const parser = require('socket.io-parser');
const { RESERVED_EVENTS } = require('./reserved_events');

// An event packet's head: type 2 (event) or 5 (binary event, with its count
// of attachments), an optional namespace up to ',' and an optional ack id.
const EVENT_HEAD = /^(?:2|5[0-9]+-)(?:\/[^,]*,)?[0-9]*/;

// Whether the packet text is an event whose name is a reserved one.
function namesReservedEvent(text) {
  const head = EVENT_HEAD.exec(text);
  if (!head) return false;
  let payload;
  try {
    payload = JSON.parse(text.slice(head[0].length));
  } catch {
    return false;
  }
  return Array.isArray(payload) && typeof payload[0] === 'string' && RESERVED_EVENTS.has(payload[0]);
}

class Decoder extends parser.Decoder {
  add(chunk) {
    try {
      super.add(chunk);
    } catch (error) {
      // Only on a refused packet, so a well-formed one costs nothing more.
      if (typeof chunk === 'string' && error.message === 'invalid payload' && namesReservedEvent(chunk)) return;
      throw error;
    }
  }
}

module.exports = { Encoder: parser.Encoder, Decoder, protocol: parser.protocol, PacketType: parser.PacketType };
