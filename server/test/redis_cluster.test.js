'use strict';

// Three server processes sharing one PostgreSQL and one Redis (--redis):
// clients connected to different processes are one chat (items, pictures,
// typing, names, edits, deletions, one history to page through) and one
// call (ids given out once, messages relayed between processes). Skipped
// when redis-server or PostgreSQL is not installed, or when the tests run
// the servers on socket.io 2, which --redis refuses.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, stopAllServers, Peer, record, UNLIMITED } = require('../test-support/harness');
const { startPostgres } = require('../test-support/postgres');
const { startRedis } = require('../test-support/redis');

const TIMEOUT = { timeout: 60000 };
const PROCESSES = 3;

let peers = [];
afterEach(() => {
  for (const peer of peers) peer.close();
  peers = [];
});

async function connect(url) {
  const peer = await Peer.connect(url);
  peers.push(peer);
  return peer;
}

// The first argument of the next `event` that `peer` receives (and, with
// `matches`, that holds for it), passing over any other event.
async function receive(peer, event, matches = () => true) {
  for (;;) {
    const received = await peer.next();
    if (received.event === event && matches(received.args[0], received)) return received.args[0];
  }
}

// Connects to `server`, claims `name` and returns the peer with the list
// of names it was sent.
async function join(server, name) {
  const peer = await connect(server.url);
  peer.emit('usernameSet', name);
  assert.equal(await receive(peer, 'usernameSend'), name);
  const users = await receive(peer, 'userListSend');
  return { peer, users };
}

function skipReason(redisServer, postgres) {
  if (process.env.VARNEL_TEST_SOCKET_IO === '2') return '--redis runs on socket.io 4 only';
  if (!redisServer) return 'redis-server is not installed';
  if (!postgres) return 'PostgreSQL is not installed';
  return null;
}

describe('three processes behind one Redis', () => {
  let redisServer = null;
  let postgres = null;
  let servers = [];
  let database = 0;

  before(async () => {
    if (process.env.VARNEL_TEST_SOCKET_IO === '2') return;
    redisServer = await startRedis();
    postgres = redisServer && await startPostgres();
  });

  after(async () => {
    await stopAllServers();
    if (postgres) postgres.stop();
    if (redisServer) await redisServer.stop();
  });

  // Fresh processes on a fresh database for each test; Redis is shared, as
  // several deployments of one chat would not share it.
  async function startProcesses(t) {
    const reason = skipReason(redisServer, postgres);
    if (reason) {
      t.skip(reason);
      return false;
    }
    await stopAllServers();
    database += 1;
    const url = await postgres.createDatabase(`cluster${database}`);
    servers = await Promise.all(Array.from({ length: PROCESSES },
      () => startServer({ args: ['--postgres', url, '--redis', redisServer.url, ...UNLIMITED], calls: true })));
    for (const server of servers) await server.waitFor(/^events shared through Redis /m);
    return true;
  }

  it('is one chat for clients on different processes', TIMEOUT, async (t) => {
    if (!(await startProcesses(t))) return;
    const ann = await join(servers[0], 'ann');
    const bob = await join(servers[1], 'bob');
    assert.equal(await receive(ann.peer, 'userJoin'), 'bob');
    const cat = await join(servers[2], 'cat');
    assert.deepEqual([...cat.users].sort(), ['ann', 'bob', 'cat']);
    for (const other of [ann, bob]) assert.equal(await receive(other.peer, 'userJoin'), 'cat');
    const everyone = [ann.peer, bob.peer, cat.peer];

    // A name held on another process is taken.
    const thief = await connect(servers[2].url);
    thief.emit('usernameSet', 'ann');
    assert.deepEqual(await receive(thief, 'usernameRefused'), { name: 'ann', reason: 'taken' });

    ann.peer.emit('chatMessage', record(-1, 'ann', 'Default', 'hello from one'));
    for (const peer of everyone) {
      const item = await receive(peer, 'chatMessage');
      assert.deepEqual(item, { itemIndex: 0, userName: 'ann', channel: 'Default', type: 't', content: 'hello from one' });
    }

    const bytes = Buffer.from([0, 1, 2, 253, 254, 255]);
    bob.peer.emit('image', record(-1, 'bob', 'Default', bytes));
    for (const peer of everyone) {
      let asked = null;
      const item = await receive(peer, 'image', (_, received) => {
        asked = received.ackRequested;
        return true;
      });
      assert.equal(asked, true, 'a picture asks for an acknowledgement on every process');
      assert.equal(item.itemIndex, 1);
      assert.equal(item.userName, 'bob');
      assert.deepEqual(Buffer.from(item.content), bytes);
    }

    cat.peer.emit('userTyping', record(-1, 'cat', 'Default', 't'));
    for (const peer of [ann.peer, bob.peer]) {
      assert.deepEqual(await receive(peer, 'userTyping'),
        { itemIndex: -1, userName: 'cat', channel: 'Default', type: 't', content: 't' });
    }

    ann.peer.emit('edit', record(0, 'ann', 'Default', 'edited'));
    for (const peer of everyone) assert.equal((await receive(peer, 'edit')).content, 'edited');
    bob.peer.emit('delete', record(1, 'bob', 'Default', 'x'));
    for (const peer of everyone) {
      assert.deepEqual(await receive(peer, 'delete'), { itemIndex: 1, userName: 'bob', channel: 'Default', type: 'i' });
    }

    // A name is gone when its last connection on any process is.
    const bobAgain = await connect(servers[0].url);
    bobAgain.emit('usernameSet', 'bob');
    assert.deepEqual(await receive(bobAgain, 'usernameRefused'), { name: 'bob', reason: 'taken' });
    bob.peer.close();
    assert.equal(await receive(cat.peer, 'userLeave'), 'bob');
    assert.equal(await receive(ann.peer, 'userLeave'), 'bob');
  });

  it('keeps one history that clients of any process page through', TIMEOUT, async (t) => {
    if (!(await startProcesses(t))) return;
    const writers = await Promise.all(servers.map((server, i) => join(server, `w${i}`)));
    const TOTAL = 70;
    for (let n = 0; n < TOTAL; n += 1) {
      const i = n % PROCESSES;
      writers[i].peer.emit('chatMessage', record(-1, `w${i}`, 'Default', `#${n}`));
      // Every process has sent the item to every client before the next
      // one is written, so the indexes follow n.
      for (const writer of writers) await receive(writer.peer, 'chatMessage', (item) => item.content === `#${n}`);
    }
    const reader = await connect(servers[1].url);
    reader.emit('usernameSet', 'reader');
    const newest = await receive(reader, 'backlogFill');
    assert.deepEqual(newest.map((item) => item.itemIndex), Array.from({ length: 50 }, (_, i) => TOTAL - 50 + i));
    reader.emit('messageRequest', record(newest[0].itemIndex, 'reader', 'Default', null));
    const older = await receive(reader, 'backlogFill');
    assert.deepEqual(older.map((item) => item.content), Array.from({ length: TOTAL - 50 }, (_, i) => `#${i}`));
    assert.deepEqual(older.map((item) => item.userName), Array.from({ length: TOTAL - 50 }, (_, i) => `w${i % PROCESSES}`));
  });

  it('is one call for participants on different processes', TIMEOUT, async (t) => {
    if (!(await startProcesses(t))) return;
    const participants = [];
    for (const server of [servers[0], servers[1], servers[2], servers[1]]) {
      const peer = await connect(server.callUrl);
      participants.push({ peer, ...JSON.parse(await receive(peer, 'serverResponse')) });
    }
    const ids = participants.map(({ id }) => id);
    assert.equal(new Set(ids).size, ids.length, `ids given out twice: ${ids}`);
    participants.forEach(({ ids: before }, i) => assert.deepEqual(before, ids.slice(0, i)));

    // The last one (on process 1) offers to each of the others, one of them
    // on its own process, and the first answers across processes.
    const last = participants[participants.length - 1];
    for (const { id } of participants.slice(0, -1)) {
      last.peer.emit('offer', JSON.stringify({ id, fromID: 999, sdp: `offer for ${id}` }));
    }
    for (const { peer, id } of participants.slice(0, -1)) {
      assert.deepEqual(JSON.parse(await receive(peer, 'offer')), { id, fromID: last.id, sdp: `offer for ${id}` });
    }
    participants[0].peer.emit('answer', JSON.stringify({ id: last.id, sdp: 'answer' }));
    assert.deepEqual(JSON.parse(await receive(last.peer, 'answer')), { id: last.id, sdp: 'answer', fromID: participants[0].id });
    const candidate = { candidate: 'candidate:1 1 udp 1 127.0.0.1 5000 typ host', sdpMid: '0', sdpMlineIndex: 0 };
    participants[2].peer.emit('candidate', JSON.stringify({ id: participants[1].id, candidate }));
    assert.deepEqual(JSON.parse(await receive(participants[1].peer, 'candidate')),
      { id: participants[1].id, candidate, fromID: participants[2].id });

    // A participant that left is gone from the list on every process.
    participants[1].peer.close();
    await new Promise((resolve) => { setTimeout(resolve, 0); });
    let listed;
    do {
      const peer = await connect(servers[0].callUrl);
      listed = JSON.parse(await receive(peer, 'serverResponse')).ids;
      peer.close();
    } while (listed.includes(participants[1].id));
    assert.deepEqual(listed, ids.filter((id) => id !== participants[1].id));
  });
});
