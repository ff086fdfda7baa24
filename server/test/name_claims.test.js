'use strict';

// Names bound to keys: claims against the real server, from socket.io 2
// peers whose proofs are made with Node's crypto. Events on one connection
// arrive in the order the server sent them, so "nothing happened" is shown
// by a later, valid action whose answer must be the very next event.

const { describe, it, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, Peer, record } = require('../test-support/harness');
const { claimText, readProof, verifyClaim, makeIdentity } = require('../lib/name_claims');

const TIMEOUT = { timeout: 20000 };

let server;
let peers;
async function connect() {
  const peer = await Peer.connect(server.url);
  peers.push(peer);
  return peer;
}
// The Engine.IO session id the server sent this peer in its open packet.
const sidOf = (peer) => peer.socket.io.engine.id;
const textItem = (itemIndex, userName, channel, content) => ({ itemIndex, userName, channel, type: 't', content });

// Claims a name and takes the list that follows a connection's first
// accepted claim; returns the answer's event and first argument.
async function claim(peer, name, proof) {
  if (proof === undefined) peer.emit('usernameSet', name);
  else peer.emit('usernameSet', name, proof);
  const { event, args } = await peer.next();
  if (event === 'usernameSend' && !peer.hasName) {
    peer.hasName = true;
    await peer.expect('userListSend');
  }
  return { event, answer: args[0] };
}

// Ends a peer and waits until the server has let its name go (an observer
// hears the leave).
async function leave(peer, name, observer) {
  peer.close();
  assert.equal(await observer.expect('userLeave'), name);
}

beforeEach(async () => {
  server = await startServer();
  peers = [];
});
afterEach(async () => {
  for (const peer of peers) peer.close();
  await server.stop();
});

describe('the proof', () => {
  it('is verified against the name and the session id it was made for', () => {
    const identity = makeIdentity();
    const proof = readProof(identity.prove('ann', 'sid-1'));
    assert.ok(verifyClaim('ann', 'sid-1', proof));
    assert.equal(verifyClaim('ann', 'sid-2', proof), false);
    assert.equal(verifyClaim('anna', 'sid-1', proof), false);
    assert.equal(claimText('ann', 'abc'), 'varnel-hux name claim\nann\nabc');
  });

  it('is read only when both members are exact base64 of the right length', () => {
    const good = makeIdentity().prove('ann', 's');
    assert.ok(readProof(good));
    for (const absent of [undefined, null, 'text', 42, ['a']]) assert.equal(readProof(absent), undefined);
    for (const bad of [{}, { key: good.key }, { ...good, key: good.key.slice(4) }, { ...good, sig: `${good.sig}AA==` },
      { ...good, key: `${good.key.slice(0, -2)}?=` }, { key: 1, sig: 2 }]) {
      assert.equal(readProof(bad), null, JSON.stringify(bad));
    }
  });
});

describe('claims', TIMEOUT, () => {
  // The name "ann" is bound (its owner claimed it with a proof) or not, held
  // at the time of the claim by another live connection or not; the claimant,
  // already called "zed", asks for it without a proof, with the owner's
  // (its own key when the name is free), with another key's, or with a
  // proof made for another connection.
  const cases = [];
  for (const bound of [true, false]) {
    for (const held of [true, false]) {
      for (const proof of ['none', 'owner', 'other key', 'other connection']) {
        let expected;
        if (held) expected = 'taken';
        else if (proof === 'other connection') expected = 'bad proof';
        else if (bound) expected = proof === 'owner' ? 'accepted' : 'bad proof';
        else expected = 'accepted';
        cases.push({ bound, held, proof, expected });
      }
    }
  }

  for (const { bound, held, proof, expected } of cases) {
    const title = `${bound ? 'bound' : 'free'} name, ${held ? 'held by another' : 'not held'}, proof: ${proof} -> ${expected}`;
    it(title, async () => {
      const owner = makeIdentity();
      const observer = await connect();
      await claim(observer, 'obs');
      if (bound || held) {
        const holder = await connect();
        const { event } = await claim(holder, 'ann', bound ? owner.prove('ann', sidOf(holder)) : undefined);
        assert.equal(event, 'usernameSend');
        assert.equal(await observer.expect('userJoin'), 'ann');
        if (!held) await leave(holder, 'ann', observer);
      }
      const claimant = await connect();
      assert.equal((await claim(claimant, 'zed')).event, 'usernameSend');
      assert.equal(await observer.expect('userJoin'), 'zed');

      const proofs = {
        none: undefined,
        owner: owner.prove('ann', sidOf(claimant)),
        'other key': makeIdentity().prove('ann', sidOf(claimant)),
        'other connection': owner.prove('ann', sidOf(observer)),
      };
      const { event, answer } = await claim(claimant, 'ann', proofs[proof]);
      if (expected === 'accepted') {
        assert.equal(event, 'usernameSend');
        assert.equal(answer, 'ann');
        assert.equal(await claimant.expect('userLeave'), 'zed');
        assert.equal(await claimant.expect('userJoin'), 'ann');
      } else {
        assert.equal(event, 'usernameRefused');
        assert.deepEqual(answer, { name: 'ann', reason: expected });
      }
      // The connection writes under the name it holds now: "ann" when the
      // claim was accepted, still "zed" when it was refused.
      const author = expected === 'accepted' ? 'ann' : 'zed';
      claimant.emit('chatMessage', record(-1, author, 'Default', 'who am I'));
      assert.deepEqual(await claimant.expect('chatMessage'), textItem(0, author, 'Default', 'who am I'));
    });
  }

  it('binds a name to the first key that proves it, and only that key takes it back', async () => {
    const observer = await connect();
    await claim(observer, 'obs');
    const first = makeIdentity();
    const second = makeIdentity();
    const a = await connect();
    assert.equal((await claim(a, 'ann', first.prove('ann', sidOf(a)))).event, 'usernameSend');
    // A rename of the owner's own connection to its own name, proven again.
    assert.equal((await claim(a, 'ann', first.prove('ann', sidOf(a)))).event, 'usernameSend');
    await observer.expect('userJoin');
    await leave(a, 'ann', observer);

    const b = await connect();
    assert.deepEqual((await claim(b, 'ann', second.prove('ann', sidOf(b)))).answer, { name: 'ann', reason: 'bad proof' });
    const c = await connect();
    assert.equal((await claim(c, 'ann', first.prove('ann', sidOf(c)))).event, 'usernameSend');
  });

  it('binds nothing on a claim without a proof', async () => {
    const observer = await connect();
    await claim(observer, 'obs');
    const a = await connect();
    await claim(a, 'ann');
    await observer.expect('userJoin');
    await leave(a, 'ann', observer);
    const b = await connect();
    assert.equal((await claim(b, 'ann', makeIdentity().prove('ann', sidOf(b)))).event, 'usernameSend');
  });

  it('refuses a captured proof replayed on another connection', async () => {
    const observer = await connect();
    await claim(observer, 'obs');
    const owner = makeIdentity();
    const a = await connect();
    const captured = owner.prove('ann', sidOf(a));
    await claim(a, 'ann', captured);
    await observer.expect('userJoin');
    await leave(a, 'ann', observer);

    const thief = await connect();
    assert.deepEqual((await claim(thief, 'ann', captured)).answer, { name: 'ann', reason: 'bad proof' });
  });
});

describe("a bound name's items", TIMEOUT, () => {
  it('cannot be edited or deleted by anyone else', async () => {
    const owner = makeIdentity();
    const ann = await connect();
    await claim(ann, 'ann', owner.prove('ann', sidOf(ann)));
    ann.emit('chatMessage', record(-1, 'ann', 'Default', 'mine'));
    await ann.expect('chatMessage');
    ann.close();

    const mal = await connect();
    const { answer } = await claim(mal, 'ann');
    assert.deepEqual(answer, { name: 'ann', reason: 'bad proof' });
    // Neither under the refused name nor under its own.
    mal.emit('edit', record(0, 'ann', 'Default', 'rewritten'));
    mal.emit('delete', record(0, 'ann', 'Default', 'x'));
    await claim(mal, 'mal');
    await mal.expect('backlogFill');
    mal.emit('edit', record(0, 'mal', 'Default', 'rewritten'));
    mal.emit('delete', record(0, 'mal', 'Default', 'x'));
    mal.emit('messageRequest', record(1, 'mal', 'Default', null));
    assert.deepEqual(await mal.expect('backlogFill'), [textItem(0, 'ann', 'Default', 'mine')]);
  });
});
