'use strict';

// The chat server as clients meet it: a real server process on loopback and
// two or three socket.io 2 clients. Events on one connection arrive in the
// order the server sent them, so "nothing happened" is shown by a later,
// valid action whose answer must be the very next event.

const { describe, it, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, Peer, record, UNLIMITED } = require('../test-support/harness');

const TIMEOUT = { timeout: 20000 };

let server;
let peers;
async function connect(name) {
  const peer = await Peer.connect(server.url);
  peers.push(peer);
  return name === undefined ? peer : peer.named(name);
}
const textItem = (itemIndex, userName, channel, content) => ({ itemIndex, userName, channel, type: 't', content });
const sorted = (names) => [...names].sort();
const PNG = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10, ...Array.from({ length: 256 }, (_, i) => i)]);

// These tests send items far faster than anyone types; the limits have
// tests of their own (rate_limits.test.js).
beforeEach(async () => {
  server = await startServer({ args: UNLIMITED });
  peers = [];
});
afterEach(async () => {
  for (const peer of peers) peer.close();
  await server.stop();
});

describe('naming', TIMEOUT, () => {
  it('confirms the name, lists who is there and tells the others', async () => {
    const ann = await connect();
    ann.emit('usernameSet', 'ann');
    assert.equal(await ann.expect('usernameSend'), 'ann');
    assert.deepEqual(await ann.expect('userListSend'), ['ann']);

    const bob = await connect();
    bob.emit('usernameSet', 'bob');
    assert.equal(await bob.expect('usernameSend'), 'bob');
    assert.deepEqual(sorted(await bob.expect('userListSend')), ['ann', 'bob']);
    assert.equal(await ann.expect('userJoin'), 'bob');
    // No channel exists yet, so no backlog: the next event is bob's own message.
    bob.emit('chatMessage', record(-1, 'bob', 'Default', 'hi'));
    assert.deepEqual(await bob.expect('chatMessage'), textItem(0, 'bob', 'Default', 'hi'));
  });

  it('sends the newest page of every channel, pictures acknowledged', async () => {
    const ann = await connect('ann');
    for (let i = 0; i < 55; i += 1) ann.emit('chatMessage', record(-1, 'ann', 'Default', `m${i}`));
    ann.emit('image', record(-1, 'ann', 'Default', PNG));
    ann.emit('chatMessage', record(-1, 'ann', 'other', 'elsewhere'));
    for (let i = 0; i < 55; i += 1) await ann.expect('chatMessage');
    await ann.expect('image');
    await ann.expect('chatMessage');

    const bob = await connect('bob');
    const fills = [];
    const pictures = [];
    while (fills.length < 2) {
      const { event, args, ackRequested } = await bob.next();
      if (event === 'backlogImage') {
        assert.ok(ackRequested, 'a backlog picture asks for an acknowledgement');
        pictures.push(args[0]);
      } else {
        assert.equal(event, 'backlogFill');
        fills.push(args[0]);
      }
    }
    const byChannel = Object.fromEntries(fills.map((items) => [items[0].channel, items]));
    // The page is the newest 50 items: 6..54 and the picture at 55.
    assert.deepEqual(byChannel.Default.map((item) => item.itemIndex), Array.from({ length: 49 }, (_, i) => i + 6));
    assert.deepEqual(byChannel.Default[0], textItem(6, 'ann', 'Default', 'm6'));
    assert.deepEqual(byChannel.other, [textItem(0, 'ann', 'other', 'elsewhere')]);
    assert.equal(pictures.length, 1);
    assert.deepEqual(pictures[0], { itemIndex: 55, userName: 'ann', channel: 'Default', type: 'i', content: PNG });
  });

  it('refuses names that are not 1..16 code units of text', async () => {
    const ann = await connect();
    for (const bad of ['', 'x'.repeat(17), `${'😀'.repeat(8)}x`, 42, null, ['ann'], { name: 'ann' }]) {
      ann.emit('usernameSet', bad);
    }
    ann.emit('usernameSet');
    ann.emit('usernameSet', '😀'.repeat(8));
    assert.equal(await ann.expect('usernameSend'), '😀'.repeat(8));
  });

  it('announces joins and leaves, refuses a name held by another connection, renames as a leave and a join', async () => {
    const ann = await connect('ann');
    const bob = await connect('bob');
    assert.equal(await ann.expect('userJoin'), 'bob');
    const bobAgain = await connect();
    bobAgain.emit('usernameSet', 'bob');
    assert.deepEqual(await bobAgain.expect('usernameRefused'), { name: 'bob', reason: 'taken' });
    // Still without a name: its message is dropped.
    bobAgain.emit('chatMessage', record(-1, 'bob', 'Default', 'am I bob?'));
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'still here?'));
    // The refused claim reached nobody else.
    assert.equal((await ann.expect('chatMessage')).content, 'still here?');
    bobAgain.close();
    bob.close();
    assert.equal(await ann.expect('userLeave'), 'bob');
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'alone'));
    assert.equal((await ann.expect('chatMessage')).content, 'alone');

    const cy = await connect('cy');
    await cy.expect('backlogFill');
    cy.emit('usernameSet', 'cyril');
    assert.equal(await cy.expect('usernameSend'), 'cyril');
    assert.equal(await cy.expect('userLeave'), 'cy');
    assert.equal(await cy.expect('userJoin'), 'cyril');
    assert.equal(await ann.expect('userJoin'), 'cy');
    assert.equal(await ann.expect('userLeave'), 'cy');
    assert.equal(await ann.expect('userJoin'), 'cyril');
    // A rename brings no second backlog: cy's next event is its own message.
    cy.emit('chatMessage', record(-1, 'cyril', 'Default', 'renamed'));
    assert.equal((await cy.expect('chatMessage')).userName, 'cyril');
    assert.equal((await ann.expect('chatMessage')).userName, 'cyril');
  });
});

describe('chatting', TIMEOUT, () => {
  it('sends every message to everyone, numbered per channel, by the confirmed name', async () => {
    const ann = await connect('ann');
    const bob = await connect('bob');
    await ann.expect('userJoin');
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'one "quoted" \\ line\nbreak'));
    const first = textItem(0, 'ann', 'Default', 'one "quoted" \\ line\nbreak');
    assert.deepEqual(await ann.expect('chatMessage'), first);
    assert.deepEqual(await bob.expect('chatMessage'), first);

    bob.emit('chatMessage', record(7, 'bob', 'Default', 'two'));
    bob.emit('chatMessage', record(-1, 'bob', 'other', 'three'));
    bob.emit('chatMessage', record(-1, 'bob', 'Default', 'four'));
    const expected = [textItem(1, 'bob', 'Default', 'two'), textItem(0, 'bob', 'other', 'three'),
      textItem(2, 'bob', 'Default', 'four')];
    for (const peer of [ann, bob]) {
      for (const item of expected) assert.deepEqual(await peer.expect('chatMessage'), item);
    }
  });

  it('sends a picture to everyone byte for byte, asking for an acknowledgement', async () => {
    const ann = await connect('ann');
    const bob = await connect('bob');
    await ann.expect('userJoin');
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'text first'));
    ann.emit('image', record(-1, 'ann', 'Default', PNG));
    ann.emit('image', record(-1, 'ann', 'Default', Buffer.alloc(0)));
    for (const peer of [ann, bob]) {
      await peer.expect('chatMessage');
      for (const [index, bytes] of [[1, PNG], [2, Buffer.alloc(0)]]) {
        const { event, args, ackRequested } = await peer.next();
        assert.equal(event, 'image');
        assert.ok(ackRequested);
        assert.deepEqual(args[0], { itemIndex: index, userName: 'ann', channel: 'Default', type: 'i', content: bytes });
      }
    }
  });

  it('tells only the others who is typing', async () => {
    const ann = await connect('ann');
    const bob = await connect('bob');
    await ann.expect('userJoin');
    ann.emit('userTyping', record(-1, 'ann', 'Default', 't'));
    assert.deepEqual(await bob.expect('userTyping'), textItem(-1, 'ann', 'Default', 't'));
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'done typing'));
    assert.equal((await ann.expect('chatMessage')).content, 'done typing');
  });

  it('pages back through older items until an empty page', async () => {
    const ann = await connect('ann');
    const pictureAt = new Set([10, 75]);
    for (let i = 0; i < 120; i += 1) {
      if (pictureAt.has(i)) ann.emit('image', record(-1, 'ann', 'Default', Buffer.from([i])));
      else ann.emit('chatMessage', record(-1, 'ann', 'Default', `m${i}`));
    }
    for (let i = 0; i < 120; i += 1) await ann.expect(pictureAt.has(i) ? 'image' : 'chatMessage');

    const range = (from, to) => Array.from({ length: to - from }, (_, i) => from + i).filter((i) => !pictureAt.has(i));
    const pages = [[120, 70, 120], [70, 20, 70], [20, 0, 20], [1000000, 70, 120]];
    for (const [before, from, to] of pages) {
      ann.emit('messageRequest', record(before, 'ann', 'Default', null));
      for (const index of [...pictureAt].filter((i) => i >= from && i < to)) {
        const { event, args, ackRequested } = await ann.next();
        assert.equal(event, 'backlogImage');
        assert.ok(ackRequested);
        assert.deepEqual(args[0].content, Buffer.from([index]));
      }
      const fill = await ann.expect('backlogFill');
      assert.deepEqual(fill.map((item) => item.itemIndex), range(from, to), `older than ${before}`);
      assert.deepEqual(fill[0], textItem(fill[0].itemIndex, 'ann', 'Default', `m${fill[0].itemIndex}`));
    }
    for (const [before, channel] of [[0, 'Default'], [-1, 'Default'], [50, 'nowhere']]) {
      ann.emit('messageRequest', record(before, 'ann', channel, null));
      assert.deepEqual(await ann.expect('backlogFill'), [], `older than ${before} in ${channel}`);
    }
  });
});

describe('editing and deleting', TIMEOUT, () => {
  it('lets only the author edit a text and delete an item', async () => {
    const ann = await connect('ann');
    const bob = await connect('bob');
    await ann.expect('userJoin');
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'helo'));
    ann.emit('image', record(-1, 'ann', 'Default', PNG));
    for (const peer of [ann, bob]) {
      await peer.expect('chatMessage');
      await peer.expect('image');
    }

    const refused = [
      ['edit', record(0, 'bob', 'Default', 'hacked')], // another's item
      ['edit', record(0, 'ann', 'Default', 'hacked')], // another's name
      ['delete', record(0, 'bob', 'Default', 'x')],
      ['delete', record(1, 'bob', 'Default', 'x')],
      ['edit', record(5, 'bob', 'Default', 'x')], // no such item
      ['delete', record(0, 'bob', 'other', 'x')],
    ];
    for (const [event, text] of refused) bob.emit(event, text);
    ann.emit('edit', record(1, 'ann', 'Default', 'a picture is no text'));
    ann.emit('edit', record(0, 'ann', 'Default', [1, 2])); // a picture is no new text

    ann.emit('edit', record(0, 'ann', 'Default', 'hello "all"'));
    ann.emit('delete', record(1, 'ann', 'Default', 'x'));
    for (const peer of [ann, bob]) {
      assert.deepEqual(await peer.expect('edit'), textItem(0, 'ann', 'Default', 'hello "all"'));
      assert.deepEqual(await peer.expect('delete'), { itemIndex: 1, userName: 'ann', channel: 'Default', type: 'i' });
    }

    // A deleted item stays gone and its index is not given out again.
    ann.emit('edit', record(1, 'ann', 'Default', 'back?'));
    ann.emit('delete', record(1, 'ann', 'Default', 'x'));
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'next'));
    assert.deepEqual(await ann.expect('chatMessage'), textItem(2, 'ann', 'Default', 'next'));
    ann.emit('messageRequest', record(3, 'ann', 'Default', null));
    assert.deepEqual(await ann.expect('backlogFill'),
      [textItem(0, 'ann', 'Default', 'hello "all"'), textItem(2, 'ann', 'Default', 'next')]);
  });
});

describe('refusals', TIMEOUT, () => {
  it('ignores everything from a connection without a name', async () => {
    const ann = await connect('ann');
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'mine'));
    await ann.expect('chatMessage');
    const stranger = await connect();
    for (const name of ['ann', 'stranger']) {
      stranger.emit('chatMessage', record(-1, name, 'Default', 'hi'));
      stranger.emit('image', record(-1, name, 'Default', PNG));
      stranger.emit('userTyping', record(-1, name, 'Default', 't'));
      stranger.emit('messageRequest', record(10, name, 'Default', null));
      stranger.emit('edit', record(0, name, 'Default', 'taken over'));
      stranger.emit('delete', record(0, name, 'Default', 'x'));
    }
    stranger.emit('usernameSet', 'stranger');
    assert.equal(await stranger.expect('usernameSend'), 'stranger');
    assert.equal(await ann.expect('userJoin'), 'stranger');
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'after'));
    assert.deepEqual(await ann.expect('chatMessage'), textItem(1, 'ann', 'Default', 'after'));
  });

  it('survives a hostile client while the others go on chatting', async () => {
    const ann = await connect('ann');
    const bob = await connect('bob');
    const mallory = await connect('mallory');
    await ann.expect('userJoin');
    await ann.expect('userJoin');
    await bob.expect('userJoin');

    const events = ['usernameSet', 'chatMessage', 'image', 'userTyping', 'messageRequest', 'edit', 'delete'];
    const notText = [undefined, null, 42, true, {}, [], ['x'], { itemIndex: 0 }, Buffer.from([1, 2, 3])];
    // Short strings are fine names, so these go only where a record belongs.
    const badRecords = ['', '{', 'garbage', '{itemIndex: -1, userName: "mallory", channel: "Default", content: hi, type: t}',
      '{itemIndex: -1, userName: "mallory", channel: "Default", content: "a"b", type: t}',
      '{itemIndex: -1, userName: "mallory", channel: "Default", content: [1, 256], type: i}',
      '{itemIndex: 99999999999999999999, userName: "mallory", channel: "Default", content: null, type: r}',
      '{itemIndex: -1, userName: "mallory", channel: "Default", content: "x", type: z}',
      record(-1, 'ann', 'Default', 'in ann\'s name'),
      record(-1, 'mallory', 'x'.repeat(17), 'long channel'),
      record(-1, 'mallory', 'Default', 'x'.repeat(20001))];
    for (const event of events) {
      for (const value of notText) mallory.emit(event, value);
      if (event !== 'usernameSet') for (const text of badRecords) mallory.emit(event, text);
      mallory.emit(event);
      mallory.emit(event, 'x'.repeat(17), 'ann', 3);
      mallory.emit(event, { toString: 'boom' }, () => {});
    }
    // socket.io hands these names to the server's own listeners; the client
    // library keeps them to itself, so they go out as bare packets.
    for (const event of ['disconnect', 'error', 'connect', 'newListener']) {
      mallory.socket.packet({ type: 2, data: [event, 'fake'] });
    }
    mallory.emit('noSuchEvent', 1);

    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'hello bob'));
    assert.deepEqual(await bob.expect('chatMessage'), textItem(0, 'ann', 'Default', 'hello bob'));
    bob.emit('chatMessage', record(-1, 'bob', 'Default', 'hello ann'));
    assert.deepEqual(await ann.expect('chatMessage'), textItem(0, 'ann', 'Default', 'hello bob'));
    assert.deepEqual(await ann.expect('chatMessage'), textItem(1, 'bob', 'Default', 'hello ann'));
    // mallory was not logged off by the faked "disconnect" and may still chat.
    mallory.emit('chatMessage', record(-1, 'mallory', 'Default', 'sorry'));
    assert.deepEqual(await ann.expect('chatMessage'), textItem(2, 'mallory', 'Default', 'sorry'));
    assert.ok(server.alive());
  });

  it('tells the others when a named client goes', async () => {
    const ann = await connect('ann');
    const bob = await connect('bob');
    const stranger = await connect();
    await ann.expect('userJoin');
    stranger.close(); // without a name, nobody is told
    bob.close();
    assert.equal(await ann.expect('userLeave'), 'bob');
    const cy = await connect();
    cy.emit('usernameSet', 'cy');
    await cy.expect('usernameSend');
    assert.deepEqual(sorted(await cy.expect('userListSend')), ['ann', 'cy']);
  });
});
