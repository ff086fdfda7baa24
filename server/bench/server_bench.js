#!/usr/bin/env node
'use strict';

// Throughput of the reference server, in two figures. Not part of the
// tests: timings depend on the machine.
//
//   node server/bench/server_bench.js [--clients 200] [--messages 2000] [--items 50000]
//
// 1. Delivery: `clients` socket.io 2 peers in this process, all named and
//    all in "Default"; one of them sends `messages` "chatMessage" records as
//    fast as it can (the server's limits lifted). The time runs from the
//    first send to the moment every client has received every message;
//    deliveries per second are messages × clients / seconds. Once with one
//    process on the memory store, once with three processes on one
//    PostgreSQL and one Redis, the clients spread over the three.
// 2. Paging: `items` text items stored directly through the store module
//    (so the set-up does not go through the server), then one client pages
//    back through all of them, 50 at a time ("messageRequest" with the
//    oldest index it holds, until an empty "backlogFill"), from SQLite and
//    from PostgreSQL. The time runs from the name claim (which brings the
//    newest page) to the empty page.
//
// PostgreSQL and Redis run privately on loopback (test-support); the parts
// that need them are skipped, with a note, when they are not installed.

const fs = require('fs');
const os = require('os');
const path = require('path');
const ioClient = require('socket.io-client');
const { startServer, stopAllServers, record, UNLIMITED } = require('../test-support/harness');
const { startPostgres } = require('../test-support/postgres');
const { startRedis } = require('../test-support/redis');
const { SqliteStore } = require('../lib/sqlite_store');
const { PostgresStore } = require('../lib/postgres_store');

function argument(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}

const CLIENTS = argument('clients', 200);
const MESSAGES = argument('messages', 2000);
const ITEMS = argument('items', 50000);
const CHANNEL = 'Default';
// Connections opened at once while setting up, so that the set-up is not
// itself a flood of handshakes.
const CONNECTING_AT_ONCE = 20;

const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;

// A socket.io 2 client that counts what it is sent instead of keeping it
// (200 clients × 2000 messages would otherwise be held in memory).
function connect(url) {
  const socket = ioClient(url, { transports: ['websocket'], reconnection: false, forceNew: true });
  const client = { socket, handlers: new Map() };
  client.on = (event, handler) => client.handlers.set(event, handler);
  socket.onevent = (packet) => {
    const [event, ...args] = packet.data || [];
    if (packet.id !== undefined && packet.id !== null) socket.ack(packet.id)();
    const handler = client.handlers.get(event);
    if (handler) handler(...args);
  };
  return new Promise((resolve, reject) => {
    socket.once('connect', () => resolve(client));
    socket.once('connect_error', reject);
  });
}

function named(client, name) {
  return new Promise((resolve) => {
    client.on('usernameSend', () => {
      client.handlers.delete('usernameSend');
      resolve(client);
    });
    client.socket.emit('usernameSet', name);
  });
}

async function connectAll(urls) {
  const clients = [];
  for (let first = 0; first < CLIENTS; first += CONNECTING_AT_ONCE) {
    const batch = [];
    for (let i = first; i < Math.min(CLIENTS, first + CONNECTING_AT_ONCE); i += 1) {
      batch.push(connect(urls[i % urls.length]).then((client) => named(client, `user${i}`)));
    }
    clients.push(...await Promise.all(batch));
  }
  return clients;
}

// Resolves with the seconds from the first send to the last delivery.
async function deliver(urls) {
  const clients = await connectAll(urls);
  const sender = clients[0];
  const senderName = 'user0';
  let unfinished = clients.length;
  let allDelivered;
  const delivered = new Promise((resolve) => { allDelivered = resolve; });
  for (const client of clients) {
    let received = 0;
    client.on('chatMessage', (item) => {
      if (item.userName !== senderName) return;
      received += 1;
      if (received === MESSAGES) {
        unfinished -= 1;
        if (unfinished === 0) allDelivered();
      }
    });
  }
  const start = process.hrtime.bigint();
  for (let i = 0; i < MESSAGES; i += 1) {
    sender.socket.emit('chatMessage', record(-1, senderName, CHANNEL, `message ${i} of the delivery bench`));
  }
  await delivered;
  const time = seconds(start);
  for (const client of clients) client.socket.close();
  return time;
}

// Resolves with the seconds one client takes to page back through the whole
// channel, and the number of items it received.
async function pageBack(url) {
  const client = await connect(url);
  let items = 0;
  const start = process.hrtime.bigint();
  await new Promise((resolve) => {
    client.on('backlogFill', (page) => {
      if (page.length === 0) return resolve();
      items += page.length;
      const oldest = Math.min(...page.map((item) => item.itemIndex));
      client.socket.emit('messageRequest', record(oldest, 'reader', CHANNEL, null));
    });
    client.socket.emit('usernameSet', 'reader');
  });
  const time = seconds(start);
  client.socket.close();
  if (items !== ITEMS) throw new Error(`paged back through ${items} items, not ${ITEMS}`);
  return time;
}

const text = (i) => `item ${i}: a line of ordinary length, as people write them in a chat`;

function fillSqlite(file) {
  const store = new SqliteStore(file);
  try {
    store.db.transaction(() => {
      for (let i = 0; i < ITEMS; i += 1) store.add(CHANNEL, `user${i % 7}`, 't', text(i));
    })();
  } finally {
    store.close();
  }
}

async function fillPostgres(url) {
  const store = await PostgresStore.open(url);
  try {
    // A few in flight at a time (the store's pool holds four connections).
    const inFlight = 8;
    let next = 0;
    const worker = async () => {
      while (next < ITEMS) {
        const i = next;
        next += 1;
        await store.add(CHANNEL, `user${i % 7}`, 't', text(i));
      }
    };
    await Promise.all(Array.from({ length: inFlight }, worker));
  } finally {
    await store.close();
  }
}

const rows = [];
function report(label, time, count, unit) {
  rows.push({ label, time: `${time.toFixed(2)} s`, rate: `${Math.round(count / time).toLocaleString('en')} ${unit}/s` });
  process.stderr.write(`measured: ${label}\n`);
}
const notes = [];

async function main() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varnel-server-bench-'));
  const redisServer = await startRedis();
  const postgres = await startPostgres();
  try {
    const one = await startServer({ args: ['--memory', ...UNLIMITED] });
    report(`delivery, 1 process (memory), ${CLIENTS} clients × ${MESSAGES}`, await deliver([one.url]),
      MESSAGES * CLIENTS, 'deliveries');
    await stopAllServers();

    if (redisServer && postgres) {
      const url = await postgres.createDatabase('delivery');
      const three = await Promise.all(Array.from({ length: 3 },
        () => startServer({ args: ['--postgres', url, '--redis', redisServer.url, ...UNLIMITED] })));
      for (const server of three) await server.waitFor(/^events shared through Redis /m);
      report(`delivery, 3 processes (PostgreSQL + Redis), ${CLIENTS} clients × ${MESSAGES}`,
        await deliver(three.map((server) => server.url)), MESSAGES * CLIENTS, 'deliveries');
      await stopAllServers();
    } else {
      notes.push(`delivery over 3 processes skipped: ${redisServer ? 'PostgreSQL' : 'redis-server'} is not installed`);
    }

    const file = path.join(folder, 'chat.sqlite3');
    fillSqlite(file);
    const sqlite = await startServer({ args: ['--data', file, ...UNLIMITED] });
    report(`paging back, SQLite, ${ITEMS} items`, await pageBack(sqlite.url), ITEMS, 'items');
    await stopAllServers();

    if (postgres) {
      const url = await postgres.createDatabase('paging');
      await fillPostgres(url);
      const server = await startServer({ args: ['--postgres', url, ...UNLIMITED] });
      report(`paging back, PostgreSQL, ${ITEMS} items`, await pageBack(server.url), ITEMS, 'items');
      await stopAllServers();
    } else {
      notes.push('paging back from PostgreSQL skipped: PostgreSQL is not installed');
    }
  } finally {
    await stopAllServers();
    if (postgres) postgres.stop();
    if (redisServer) await redisServer.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }

  const width = Math.max(...rows.map((row) => row.label.length));
  const rateWidth = Math.max(...rows.map((row) => row.rate.length));
  for (const row of rows) {
    process.stdout.write(`${row.label.padEnd(width)}  ${row.time.padStart(9)}  ${row.rate.padStart(rateWidth)}\n`);
  }
  for (const note of notes) process.stdout.write(`note: ${note}\n`);
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
