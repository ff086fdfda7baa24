'use strict';

// Several server processes behind one address, sharing one Redis (--redis
// URL, socket.io 4 only). Through the socket.io Redis adapter every
// broadcast (items, typing notices, edits, deletions, names coming and
// going) reaches the clients of every process, and each process can ask the
// others which connections they hold (fetchSockets, which reads the
// `socket.data` each connection keeps: its name on the chat server, its
// participant id on the call server). Call participant ids come from one
// counter in Redis, so no two processes give out the same id.
//
// The chat and the call server are separate socket.io servers, each with
// the default namespace: their adapters use different channel prefixes so
// that neither hears the other's broadcasts.

const { withoutPassword } = require('./without_password');

const CHAT_CHANNEL = 'varnel-hux-chat';
const CALL_CHANNEL = 'varnel-hux-call';
const CALL_ID_KEY = 'varnel-hux:call:last-id';
// Processes that do not answer a fetchSockets within this are left out of
// the answer; one that has gone away is no longer counted as soon as its
// Redis connection is closed.
const REQUESTS_TIMEOUT_MS = 3000;
// How often a lost connection to Redis is reported while it is retried.
const ERROR_LOG_INTERVAL_MS = 10000;
const RETRY_MAX_MS = 5000;

// Connects the two clients the adapter needs (one publishes and runs
// commands, one only listens) and resolves with the cluster, or rejects
// when Redis cannot be reached.
async function connectRedis(url, { log = (line) => process.stderr.write(`${line}\n`) } = {}) {
  const { createClient } = require('redis');
  const { createAdapter } = require('@socket.io/redis-adapter');
  // Reaching Redis at the start is tried once (a process that cannot
  // reach it does not start); a connection lost later is retried, at
  // growing intervals up to RETRY_MAX_MS.
  let started = false;
  const reconnectStrategy = (retries, cause) => (started ? Math.min(100 * 2 ** retries, RETRY_MAX_MS) : cause);
  const publisher = createClient({ url, socket: { reconnectStrategy } });
  const subscriber = publisher.duplicate();
  let lastReport = -Infinity;
  // node-redis reconnects by itself; without a listener an error event
  // would end the process.
  const report = (error) => {
    const now = Date.now();
    if (now - lastReport < ERROR_LOG_INTERVAL_MS) return;
    lastReport = now;
    log(`redis: ${error && (error.code || error.message)}`);
  };
  publisher.on('error', report);
  subscriber.on('error', report);
  try {
    await Promise.all([publisher.connect(), subscriber.connect()]);
    started = true;
  } catch (error) {
    for (const client of [publisher, subscriber]) {
      if (client.isOpen) client.destroy();
    }
    throw new Error(`no Redis at ${withoutPassword(url, 'redis')}: ${error.code || error.message}`);
  }

  // The adapter answers the other processes' requests with a publish of its
  // own, which nothing awaits: one that comes in while this process stops
  // would otherwise end it with an unhandled rejection.
  let closing = false;
  const adapterPublisher = new Proxy(publisher, {
    get(target, property) {
      const value = Reflect.get(target, property);
      if (typeof value !== 'function') return value;
      if (property !== 'publish') return value.bind(target);
      return (...args) => value.apply(target, args).catch((error) => {
        if (!closing) log(`redis: publish failed (${error.message})`);
      });
    },
  });
  const useAdapter = (io, key) => io.adapter(createAdapter(adapterPublisher, subscriber,
    { key, requestsTimeout: REQUESTS_TIMEOUT_MS }));

  return {
    announcement: `events shared through Redis ${withoutPassword(url, 'redis')}`,

    // The chat server's hooks (see chat_server.js): names held by
    // connections on the other processes.
    chat(io) {
      useAdapter(io, CHAT_CHANNEL);
      return {
        // When the others cannot be asked, the chat goes on with the names
        // held here.
        async namesElsewhere() {
          const here = io.sockets.sockets;
          let sockets;
          try {
            sockets = await io.fetchSockets();
          } catch (error) {
            log(`redis: names of the other processes unknown (${error.message})`);
            return [];
          }
          return sockets.filter((socket) => !here.has(socket.id) && typeof socket.data.name === 'string')
            .map((socket) => socket.data.name);
        },
        // Pictures are sent to each connection with an acknowledgement
        // request, which a broadcast cannot carry: each process sends
        // them to its own connections.
        sendPicture(item) {
          io.serverSideEmit('varnel-hux picture', item);
        },
        onPicture(handler) {
          io.on('varnel-hux picture', handler);
        },
      };
    },

    // The call server's hooks (see call_server.js).
    calls(io) {
      useAdapter(io, CALL_CHANNEL);
      return {
        nextId: () => publisher.incr(CALL_ID_KEY),
        // The ids of every participant on any process.
        async participantIds() {
          const sockets = await io.fetchSockets();
          return sockets.map((socket) => socket.data.participantId).filter(Number.isSafeInteger);
        },
      };
    },

    async close() {
      closing = true;
      await Promise.allSettled([subscriber.close(), publisher.close()]);
    },
  };
}

module.exports = { connectRedis, CALL_ID_KEY };
