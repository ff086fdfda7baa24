'use strict';

// Limits on what one client may cost the others: how fast a connection may
// send items and typing notices, and how many connections one address may
// hold. The numbers come from the command line (options.js); 0 means no
// limit.
//
// A refused event is dropped before anything else looks at it and answered
// with "rateLimited" {"event": <its name>}; clients that know nothing of that
// event ignore it. A connection's refusals are logged at most once a minute,
// by event name only, never with what the event carried.

const { TokenBucket } = require('./token_bucket');

const NOTICE_INTERVAL_MS = 60 * 1000;

// The limited events and the bucket each gets from the options. Typing
// notices have no burst of their own: a second's worth.
const EVENT_LIMITS = {
  chatMessage: (limits) => ({ rate: limits.messageRate, burst: limits.messageBurst }),
  image: (limits) => ({ rate: limits.pictureRate, burst: limits.pictureBurst }),
  userTyping: (limits) => ({ rate: limits.typingRate, burst: limits.typingRate }),
};

const monotonicNow = () => performance.now();

// Once a minute at most, whatever is said; `now` in milliseconds.
function throttledLog(log, now) {
  let lastAt = -Infinity;
  return (line) => {
    const time = now();
    if (time - lastAt < NOTICE_INTERVAL_MS) return;
    lastAt = time;
    log(line);
  };
}

// Holds `socket`'s limited events to the rates in `limits`.
function limitEvents(socket, limits, { log, now = monotonicNow }) {
  const buckets = new Map(Object.entries(EVENT_LIMITS).map(([event, of]) => [event, new TokenBucket({ ...of(limits), now })]));
  const notice = throttledLog(log, now);
  socket.use((packet, next) => {
    const event = packet[0];
    const bucket = buckets.get(event);
    if (!bucket || bucket.take()) {
      next();
      return;
    }
    socket.emit('rateLimited', { event });
    notice(`rate limited ${socket.id} on ${event}`);
  });
}

// socket.io may give an IPv4 peer as an IPv4-mapped IPv6 address.
function addressOf(socket) {
  const address = String(socket.handshake.address || '');
  return address.startsWith('::ffff:') ? address.slice('::ffff:'.length) : address;
}

// At most `perAddress` live connections from one address (0: any number).
// admit() counts a new connection and returns true, or disconnects it at once
// and returns false.
class ConnectionCap {
  constructor(perAddress, { log, now = monotonicNow }) {
    this.perAddress = perAddress;
    this.counts = new Map(); // address -> live connections
    this.notice = throttledLog(log, now);
  }

  admit(socket) {
    if (this.perAddress === 0) return true;
    const address = addressOf(socket);
    const count = this.counts.get(address) || 0;
    if (count >= this.perAddress) {
      this.notice(`refused ${socket.id}: ${count} connections from ${address} already`);
      socket.disconnect(true);
      return false;
    }
    this.counts.set(address, count + 1);
    socket.once('disconnect', () => {
      const left = this.counts.get(address) - 1;
      if (left > 0) this.counts.set(address, left);
      else this.counts.delete(address);
    });
    return true;
  }
}

module.exports = { limitEvents, ConnectionCap, EVENT_LIMITS, NOTICE_INTERVAL_MS };
