'use strict';

// The history outlives the server process: in SQLite (--data) and in
// PostgreSQL (--postgres, a server this test starts and stops), a restarted
// server sends exactly what the one before it held, texts and names of any
// UTF-16 code units and pictures of any bytes, after edits and deletions;
// and two processes sharing one PostgreSQL never give out the same index.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { startServer, stopAllServers, Peer, record, UNLIMITED } = require('../test-support/harness');
const { startPostgres } = require('../test-support/postgres');

const TIMEOUT = { timeout: 60000 };

// Strings a database's text would change: a lone surrogate, a NUL, an
// astral character, quotes and backslashes.
const AUTHOR = 'ann\u0000\ud83d';
const CHANNELS = ['zeta', 'x\ud800y', 'Default', 'n\u0000l'];
const TEXTS = ['plain', 'quote " and \\ backslash', 'astral 😀 and lone \udc00 end', 'nul \u0000 inside', '', 'é\u2028'];
const ALL_BYTES = Buffer.from(Array.from({ length: 256 }, (_, i) => 255 - i));

let peers = [];
afterEach(async () => {
  for (const peer of peers) peer.close();
  peers = [];
  await stopAllServers();
});

async function connect(server, name) {
  const peer = await Peer.connect(server.url);
  peers.push(peer);
  return peer.named(name);
}

// The events of `pages` pages (each pictures, then one "backlogFill").
async function readPages(peer, pages) {
  const events = [];
  for (let fills = 0; fills < pages;) {
    const { event, args } = await peer.next();
    assert.ok(event === 'backlogImage' || event === 'backlogFill', `unexpected "${event}"`);
    events.push([event, args[0]]);
    if (event === 'backlogFill') fills += 1;
  }
  return events;
}

// Everything a newly named client is sent (a page of every channel), and
// the page it gets asking for the one before the newest of "Default".
async function backlog(server) {
  const peer = await connect(server, 'reader');
  const events = await readPages(peer, CHANNELS.length);
  peer.emit('messageRequest', record(15, 'reader', 'Default', null));
  return [...events, ...await readPages(peer, 1)];
}

// Fills the store through a client: every channel, texts and pictures, 60
// items in "Default" (more than a page), an edit and deletions (the newest
// item of a channel among them).
async function fill(server) {
  const ann = await connect(server, AUTHOR);
  let sent = 0;
  const send = (event, channel, content) => {
    ann.emit(event, record(-1, AUTHOR, channel, content));
    sent += 1;
  };
  CHANNELS.forEach((channel, i) => send('chatMessage', channel, TEXTS[i]));
  for (let i = 0; i < 60; i += 1) {
    if (i % 10 === 3) send('image', 'Default', i === 3 ? ALL_BYTES : Buffer.from([i, 0, 255]));
    else send('chatMessage', 'Default', `${TEXTS[i % TEXTS.length]} #${i}`);
  }
  send('image', 'zeta', Buffer.alloc(0));
  for (let i = 0; i < sent; i += 1) await ann.next();
  ann.emit('edit', record(1, AUTHOR, 'Default', 'edited "again" \ud800'));
  assert.equal((await ann.expect('edit')).content, 'edited "again" \ud800');
  ann.emit('delete', record(2, AUTHOR, 'Default', 'x'));
  await ann.expect('delete');
  ann.emit('delete', record(1, AUTHOR, 'zeta', 'x')); // the newest in "zeta"
  await ann.expect('delete');
  return ann;
}

// The restart test for one store, given the options that choose it.
// Filling the store is a flood no limit would let through.
async function keepsHistoryAcrossRestart(storeArgs, stopServer) {
  const first = await startServer({ args: [...storeArgs, ...UNLIMITED] });
  await fill(first);
  const held = await backlog(first);
  await stopServer(first);

  const second = await startServer({ args: [...storeArgs, ...UNLIMITED] });
  assert.deepEqual(await backlog(second), held);
  // Numbering goes on; the deleted newest index of "zeta" is not given again.
  const ann = await connect(second, AUTHOR);
  await readPages(ann, CHANNELS.length);
  ann.emit('chatMessage', record(-1, AUTHOR, 'zeta', 'after the restart'));
  assert.equal((await ann.expect('chatMessage')).itemIndex, 2);
  ann.emit('chatMessage', record(-1, AUTHOR, 'Default', 'after the restart'));
  assert.equal((await ann.expect('chatMessage')).itemIndex, 61);
  // Only the author may still edit.
  ann.emit('edit', record(0, AUTHOR, 'Default', 'mine'));
  assert.equal((await ann.expect('edit')).content, 'mine');
}

describe('SQLite', TIMEOUT, () => {
  let folder;
  before(() => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varnel-store-'));
  });
  after(() => fs.rmSync(folder, { recursive: true, force: true }));

  it('keeps the history byte for byte across a crash', async () => {
    const file = path.join(folder, 'nested', 'chat.sqlite3');
    await keepsHistoryAcrossRestart(['--data', file], (server) => server.kill());
    assert.ok(fs.existsSync(file));
  });

  it('refuses to start on a file that is no database', async () => {
    const file = path.join(folder, 'not-a-database');
    fs.writeFileSync(file, 'x'.repeat(4096));
    await assert.rejects(startServer({ args: ['--data', file], echoStderr: false }), /exited with 1/);
  });
});

describe('PostgreSQL', TIMEOUT, () => {
  let postgres;
  before(async () => {
    postgres = await startPostgres();
  });
  after(() => postgres && postgres.stop());

  it('keeps the history byte for byte across a restart', async (t) => {
    if (!postgres) return t.skip('PostgreSQL is not installed');
    await keepsHistoryAcrossRestart(['--postgres', postgres.url], (server) => server.kill());
  });

  it('never gives out one index twice from two processes', async (t) => {
    if (!postgres) return t.skip('PostgreSQL is not installed');
    const url = await postgres.createDatabase('race');
    const servers = await Promise.all([1, 2].map(() => startServer({ args: ['--postgres', url, ...UNLIMITED] })));
    const writers = await Promise.all(servers.map((server, i) => connect(server, `writer${i}`)));
    const PER_WRITER = 150;
    for (let n = 0; n < PER_WRITER; n += 1) {
      for (const [i, writer] of writers.entries()) writer.emit('chatMessage', record(-1, `writer${i}`, 'race', `${i}:${n}`));
    }
    const indexes = [];
    for (const writer of writers) {
      // Each process tells its own clients; a writer sees its own items.
      for (let n = 0; n < PER_WRITER; n += 1) indexes.push((await writer.expect('chatMessage')).itemIndex);
    }
    assert.deepEqual(indexes.sort((a, b) => a - b), Array.from({ length: 2 * PER_WRITER }, (_, i) => i));
  });
});
