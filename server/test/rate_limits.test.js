'use strict';

// The server's default limits as clients meet them: a connection's items
// and typing notices pass at their rates and the excess is answered with
// "rateLimited"; an address's sixth connection is refused on the chat port
// and on the call port.
//
// A refusal is sent the moment the event arrives, while accepted events wait
// their turn in the server's queue, so a flood is closed by a marker (a page
// request for an empty channel, answered in turn): everything before its
// answer is everything the flood caused.

const { describe, it, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const ioClient = require('socket.io-client');
const { startServer, Peer, record } = require('../test-support/harness');

const TIMEOUT = { timeout: 20000 };
const PNG = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3]);

let server;
let peers;
async function connect(url, name) {
  const peer = await Peer.connect(url);
  peers.push(peer);
  return name === undefined ? peer : peer.named(name);
}

beforeEach(async () => {
  server = await startServer({ calls: true });
  peers = [];
});
afterEach(async () => {
  for (const peer of peers) peer.close();
  await server.stop();
});

// Events `peer` receives up to the answer to a page request for an empty
// channel, sent now.
async function eventsUntilMarker(peer, name) {
  peer.emit('messageRequest', record(0, name, 'marker', null));
  const events = [];
  for (;;) {
    const received = await peer.next();
    if (received.event === 'backlogFill' && received.args[0].length === 0) return events;
    events.push(received);
  }
}

// Events `peer` receives up to its own next message, sent now.
async function eventsUntilOwnMessage(peer, name) {
  peer.emit('chatMessage', record(-1, name, 'Default', `${name} is here`));
  const events = [];
  for (;;) {
    const received = await peer.next();
    if (received.event === 'chatMessage' && received.args[0].content === `${name} is here`) return events;
    events.push(received);
  }
}

const count = (events, event) => events.filter((received) => received.event === event).length;

describe('a flood from one connection', TIMEOUT, () => {
  // `burst` pass at once; the rest is refused (one more may pass if the
  // flood takes longer than a token's refill to arrive).
  const FLOODS = [
    { event: 'chatMessage', sent: 30, burst: 20, content: (i) => `flood-text-${i}`, echoed: true },
    { event: 'image', sent: 6, burst: 3, content: () => PNG, echoed: true },
    { event: 'userTyping', sent: 10, burst: 2, content: () => 't', echoed: false },
  ];
  for (const { event, sent, burst, content, echoed } of FLOODS) {
    it(`lets ${burst} of ${sent} "${event}" through and answers the rest with "rateLimited"`, async () => {
      const ann = await connect(server.url, 'ann');
      const bob = await connect(server.url, 'bob');
      await ann.expect('userJoin');
      for (let i = 0; i < sent; i += 1) ann.emit(event, record(-1, 'ann', 'Default', content(i)));

      const toAnn = await eventsUntilMarker(ann, 'ann');
      const refused = count(toAnn, 'rateLimited');
      const passed = sent - refused;
      assert.ok(passed >= burst && passed <= burst + 1, `${passed} of ${sent} passed`);
      for (const received of toAnn.filter((r) => r.event === 'rateLimited')) {
        assert.deepEqual(received.args, [{ event }]);
      }
      assert.equal(count(toAnn, event), echoed ? passed : 0);
      assert.equal(toAnn.length, refused + (echoed ? passed : 0), JSON.stringify(toAnn.map((r) => r.event)));

      // The others get exactly what passed, and nothing of the refusals.
      const toBob = await eventsUntilOwnMessage(bob, 'bob');
      assert.deepEqual(toBob.map((received) => received.event), Array(passed).fill(event));
      // Another kind of event has a bucket of its own.
      const kind = event === 'chatMessage' ? 'userTyping' : 'chatMessage';
      ann.emit(kind, record(-1, 'ann', 'Default', 'still here'));
      assert.equal((await bob.next()).event, kind);

      // Logged once for the connection, by name only.
      await server.waitFor(new RegExp(`^rate limited \\S+ on ${event}$`, 'm'));
      assert.equal(server.output.stdout.match(/^rate limited /gm).length, 1, server.output.stdout);
      assert.ok(!server.output.stdout.includes('flood-text'), 'no content in the log');
    });
  }

  it('lets a burst of 20 messages and then 5 a second through', async () => {
    const ann = await connect(server.url, 'ann');
    const start = performance.now();
    for (let i = 0; i < 20; i += 1) ann.emit('chatMessage', record(-1, 'ann', 'Default', `burst ${i}`));
    // Then one every 200 ms on a fixed schedule (timers only ever fire
    // late), a little behind it so that the network's jitter cannot make a
    // message arrive before its token.
    for (let i = 1; i <= 10; i += 1) {
      const due = start + 50 + 200 * i;
      await new Promise((resolve) => { setTimeout(resolve, Math.max(0, due - performance.now())); });
      ann.emit('chatMessage', record(-1, 'ann', 'Default', `steady ${i}`));
    }
    const events = await eventsUntilMarker(ann, 'ann');
    assert.deepEqual(events.map((received) => received.args[0].content),
      [...Array.from({ length: 20 }, (_, i) => `burst ${i}`), ...Array.from({ length: 10 }, (_, i) => `steady ${i + 1}`)]);
    assert.ok(!server.output.stdout.includes('rate limited'), server.output.stdout);
  });
});

// Resolves once the server ends the connection, whether or not it was told
// it connected first.
function refusedConnection(url) {
  const socket = ioClient(url, { transports: ['websocket'], reconnection: false, forceNew: true });
  peers.push({ close: () => socket.close() });
  return new Promise((resolve) => {
    socket.once('disconnect', resolve);
    socket.once('connect_error', resolve);
  });
}

describe('connections from one address', TIMEOUT, () => {
  const PORTS = [
    {
      port: 'chat', url: () => server.url,
      // A connection the server kept answers; its name is p<i>.
      join: (peer, i) => peer.named(`p${i}`),
    },
    { port: 'call', url: () => server.callUrl, join: (peer) => peer.expect('serverResponse') },
  ];
  for (const { port, url, join } of PORTS) {
    it(`refuses the sixth on the ${port} port until one of the five goes`, async () => {
      const five = [];
      for (let i = 0; i < 5; i += 1) {
        const peer = await connect(url());
        await join(peer, i);
        five.push(peer);
      }
      await refusedConnection(url());
      await refusedConnection(url());

      five[4].close();
      if (port === 'chat') {
        // The name's departure is told after the server let go of the connection.
        while ((await five[0].next()).event !== 'userLeave');
      } else {
        await server.waitFor(/^call left 5 /m);
      }
      await join(await connect(url()), 5);
    });
  }
});
