#!/usr/bin/env node
'use strict';

// Reference chat server for the Varnel Hux client: a socket.io 4 server
// (serving clients of Engine.IO 3; --socket-io 2 runs socket.io 2 instead)
// that keeps every channel's items in a store (see lib/chat_server.js for the
// events it answers, lib/options.js for where the history lives), and next
// to it, on the call port of the same host, the voice call's signalling
// server (see lib/call_server.js). With --redis, several such processes
// share their clients' events (see lib/redis_cluster.js).
//
//   node server/index.js [--host 127.0.0.1] [--port 3000] [--call-port 27415]
//                        [--data FILE | --postgres URL | --memory] [--socket-io 4|2]
//                        [--message-rate 5] [--message-burst 20] [--picture-rate 1]
//                        [--picture-burst 3] [--typing-rate 2] [--connections-per-address 5]
//                        [--redis redis://host:port]
//
// It prints where the history is, then "listening <port>" (the chat port)
// and then "call listening <port>". The limits on what one connection may
// send and how many connections one address may hold are in
// lib/rate_limits.js (0 for none).

const { runFromCommandLine } = require('./lib/listen');
const { attachChat } = require('./lib/chat_server');
const { attachCalls } = require('./lib/call_server');
const { openStore } = require('./lib/open_store');

// The store and, with --redis, the connection to Redis; closing closes both.
// The call server starts after the chat server and finds the cluster here.
let cluster = null;
async function open(options) {
  const store = await openStore(options.store);
  if (!options.redis) return store;
  try {
    const { connectRedis } = require('./lib/redis_cluster');
    cluster = await connectRedis(options.redis);
  } catch (error) {
    await Promise.resolve(store.close()).catch(() => {});
    throw error;
  }
  return {
    store,
    announcement: `${store.announcement}\n${cluster.announcement}`,
    close: () => Promise.allSettled([store.close(), cluster.close()]),
  };
}

runFromCommandLine((io, port, opened, options) => attachChat(io, {
  store: cluster ? opened.store : opened,
  cluster: cluster && cluster.chat(io),
  limits: options,
}), {
  open,
  calls: (io, port, options) => attachCalls(io, {
    cluster: cluster && cluster.calls(io),
    limits: options,
  }),
});
