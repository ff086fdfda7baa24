// The call peer in real calls: several call_peer.js processes on libwebrtc,
// introduced by a relay (or the project's reference call server), sending
// each other tones. Needs a network namespace of its own with only loopback
// up: `npm test` makes one.
'use strict';

const assert = require('node:assert/strict');
const os = require('node:os');
const { describe, it, before, after } = require('node:test');
const { PeerProcess, Relay, ReferenceServer, near } = require('../test-support/harness');

// libwebrtc would gather candidates on every interface and check them all.
const interfaces = Object.keys(os.networkInterfaces());
if (interfaces.some((name) => name !== 'lo')) {
  throw new Error(`these tests run with only loopback (npm test makes such a namespace), not on ${interfaces.join(', ')}`);
}

// Sent at 0.3 of full scale, so an RMS level of 0.212.
const LEVEL_LOW = 0.1;
const LEVEL_HIGH = 0.3;

async function join(serverUrl, frequency, name, peers) {
  const peer = new PeerProcess(serverUrl, frequency, name);
  peers.push(peer);
  peer.id = (await peer.joined()).id;
  return peer;
}

async function assertHears(listener, speaker) {
  const heard = await listener.hearsSteadily(speaker.id);
  assert.ok(
    near(heard.frequency, speaker.frequency, 0.05),
    `${listener.name} hears ${speaker.name} at ${heard.frequency} Hz, not ${speaker.frequency}\n${listener.transcript()}`,
  );
  assert.ok(
    heard.level >= LEVEL_LOW && heard.level <= LEVEL_HIGH,
    `${listener.name} hears ${speaker.name} at level ${heard.level}\n${listener.transcript()}`,
  );
}

async function assertAllHearEachOther(peers) {
  const checks = [];
  for (const listener of peers) {
    for (const speaker of peers) if (speaker !== listener) checks.push(assertHears(listener, speaker));
  }
  await Promise.all(checks);
}

function assertNoErrors(peers) {
  for (const peer of peers) assert.deepEqual(peer.errors(), [], `${peer.name} reported errors\n${peer.transcript()}`);
}

async function stopAll(peers, server) {
  await Promise.all(peers.map((peer) => peer.kill('SIGKILL')));
  if (server) server.stop();
}

describe('a call of several peers', () => {
  const peers = [];
  let relay;
  let a;
  let b;
  let c;
  let d;

  before(async () => {
    relay = await new Relay().start();
  });
  after(() => stopAll(peers, relay));

  it('has each of three peers hear the two others at their frequencies', async () => {
    a = await join(relay.url, 440, 'a', peers);
    b = await join(relay.url, 660, 'b', peers);
    c = await join(relay.url, 880, 'c', peers);
    await assertAllHearEachOther([a, b, c]);
    for (const [listener, others] of [[a, [b, c]], [b, [a, c]], [c, [a, b]]]) {
      for (const other of others) {
        await listener.waitFor((event) => event.event === 'connected' && event.peer === other.id, `connected to ${other.name}`);
      }
    }
    assertNoErrors([a, b, c]);
  });

  it('spoke the call protocol to the server', () => {
    const sent = (fromID, event) => relay.passed.filter((entry) => entry.fromID === fromID && entry.event === event);
    assert.deepEqual(relay.passed.filter((entry) => entry.unparsable), []);
    // The newcomer offers, once to each earlier participant, in join order.
    assert.deepEqual(sent(a.id, 'offer'), []);
    assert.deepEqual(sent(b.id, 'offer').map((entry) => entry.message.id), [a.id]);
    assert.deepEqual(sent(c.id, 'offer').map((entry) => entry.message.id), [a.id, b.id]);
    assert.deepEqual(sent(a.id, 'answer').map((entry) => entry.message.id), [b.id, c.id]);
    assert.deepEqual(sent(b.id, 'answer').map((entry) => entry.message.id), [c.id]);
    assert.deepEqual(sent(c.id, 'answer'), []);
    for (const entry of relay.passed) {
      const { message } = entry;
      if (entry.event === 'candidate') {
        assert.deepEqual(Object.keys(message), ['id', 'fromID', 'candidate'], entry.text);
        assert.deepEqual(Object.keys(message.candidate), ['candidate', 'sdpMid', 'sdpMlineIndex'], entry.text);
        assert.match(message.candidate.candidate, /^candidate:/, entry.text);
        assert.equal(typeof message.candidate.sdpMid, 'string', entry.text);
        assert.ok(Number.isInteger(message.candidate.sdpMlineIndex), entry.text);
      } else {
        assert.deepEqual(Object.keys(message), ['id', 'fromID', 'sdp'], entry.text);
        assert.match(message.sdp, /^v=0\r\n/, entry.text);
      }
      assert.equal(message.fromID, entry.fromID, entry.text);
      // Compact JSON.
      assert.equal(entry.text, JSON.stringify(message));
    }
    // Offers ask for audio and video and send audio.
    for (const { message } of relay.passed.filter((entry) => entry.event === 'offer')) {
      assert.match(message.sdp, /^m=audio .*\r\n(?:(?!m=)[^\n]*\n)*a=sendrecv\r\n/m, message.sdp);
      assert.match(message.sdp, /^m=video .*\r\n(?:(?!m=)[^\n]*\n)*a=recvonly\r\n/m, message.sdp);
    }
    // Every participant sent candidates to every other.
    for (const from of [a, b, c]) {
      for (const to of [a, b, c]) {
        if (from === to) continue;
        assert.ok(
          sent(from.id, 'candidate').some((entry) => entry.message.id === to.id),
          `${from.name} sent no candidate to ${to.name}`,
        );
      }
    }
  });

  it('connects a fourth peer joining later to all of them', async () => {
    d = await join(relay.url, 1200, 'd', peers);
    await assertAllHearEachOther([a, b, c, d]);
    assertNoErrors([a, b, c, d]);
  });

  it('reports a killed peer gone to the others', async () => {
    await c.kill('SIGKILL');
    await Promise.all([a.gone(c.id), b.gone(c.id), d.gone(c.id)]);
    // The rest still hear each other.
    const marks = [a, b, d].map((peer) => peer.events.length);
    await Promise.all(
      [
        [a, b],
        [b, d],
        [d, a],
      ].map(([listener, speaker]) =>
        listener.waitFor(
          (event) => event.event === 'hears' && event.peer === speaker.id && near(event.frequency, speaker.frequency, 0.05),
          `${speaker.name} after ${c.name} went`,
          { from: marks[[a, b, d].indexOf(listener)] },
        ),
      ),
    );
  });

  it('reports a peer that leaves gone to the others, and the leaver exits cleanly', async () => {
    b.command('{"do":"leave"}');
    assert.deepEqual(await b.exited, { code: 0, signal: null }, b.transcript());
    assert.ok(b.events.some((event) => event.event === 'left'), b.transcript());
    await Promise.all([a.gone(b.id), d.gone(b.id)]);
    assertNoErrors([a, d]);
  });

  it('exits cleanly on SIGTERM', async () => {
    assert.deepEqual(await a.kill('SIGTERM'), { code: 0, signal: null }, a.transcript());
    await d.gone(a.id);
    assert.deepEqual(await d.kill('SIGTERM'), { code: 0, signal: null }, d.transcript());
  });
});

describe('a peer that pauses', () => {
  const peers = [];
  let relay;
  before(async () => {
    relay = await new Relay().start();
  });
  after(() => stopAll(peers, relay));

  it('goes quiet without leaving, and is heard again once it resumes', async () => {
    const a = await join(relay.url, 520, 'a', peers);
    const b = await join(relay.url, 780, 'b', peers);
    await assertAllHearEachOther([a, b]);
    // Its first sound was stamped once, on the machine's monotonic clock.
    const first = b.events.filter((event) => event.event === 'firstSound' && event.peer === a.id);
    assert.equal(first.length, 1, b.transcript());
    assert.ok(Math.abs(first[0].t - Number(process.hrtime.bigint()) / 1e6) < 60000, b.transcript());

    a.command('{"do":"pause"}');
    await a.waitFor((event) => event.event === 'paused', 'the pause');
    let mark = b.events.length;
    await b.waitFor((event) => event.event === 'hears' && event.peer === a.id && event.frequency === null, 'silence from a', {
      from: mark,
    });
    // a still hears b while it pauses.
    await assertHears(a, b);

    a.command('{"do":"resume"}');
    await a.waitFor((event) => event.event === 'resumed', 'the resumption');
    mark = b.events.length;
    await b.waitFor(
      (event) => event.event === 'hears' && event.peer === a.id && near(event.frequency, a.frequency, 0.05),
      'a again',
      { from: mark },
    );
    assert.ok(!b.events.some((event) => event.event === 'gone'), b.transcript());
    assertNoErrors([a, b]);
  });
});

describe('candidates that come before their description', () => {
  const peers = [];
  let relay;
  before(async () => {
    relay = await new Relay({ holdDescriptions: true }).start();
  });
  after(() => stopAll(peers, relay));

  it('are held until the description is set', async () => {
    const a = await join(relay.url, 500, 'a', peers);
    const b = await join(relay.url, 750, 'b', peers);
    await assertAllHearEachOther([a, b]);
    // The relay did deliver a candidate before the offer and the answer.
    const firstTo = (to, event) => relay.delivered.findIndex((entry) => entry.to === to.id && entry.event === event);
    assert.ok(firstTo(a, 'candidate') < firstTo(a, 'offer'), JSON.stringify(relay.delivered));
    assert.ok(firstTo(b, 'candidate') < firstTo(b, 'answer'), JSON.stringify(relay.delivered));
    assertNoErrors([a, b]);
  });
});

describe('malformed messages', () => {
  const peers = [];
  let relay;
  before(async () => {
    relay = await new Relay().start();
  });
  after(() => stopAll(peers, relay));

  it('are reported and ignored', async () => {
    const a = await join(relay.url, 600, 'a', peers);
    const junk = [
      ['offer'],
      ['offer', 42],
      ['offer', null],
      ['offer', { fromID: 7, sdp: 'v=0' }],
      ['offer', 'not json'],
      ['offer', '[1,2]'],
      ['offer', '{"sdp":"v=0\\r\\n"}'],
      ['offer', '{"fromID":"7","sdp":"v=0\\r\\n"}'],
      ['offer', '{"fromID":7,"sdp":"nonsense"}'],
      ['offer', `{"fromID":${a.id},"sdp":"v=0\\r\\n"}`],
      ['answer', '{"fromID":8,"sdp":"v=0\\r\\n"}'],
      ['candidate', '{"fromID":7}'],
      ['candidate', '{"fromID":7,"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host"}'],
      ['candidate', '{"fromID":7,"candidate":{"candidate":5,"sdpMid":"0","sdpMlineIndex":0}}'],
      ['candidate', '{"fromID":9,"candidate":{"candidate":"candidate:x","sdpMid":0,"sdpMlineIndex":"0"}}'],
      ['candidate', '{"fromID":7,"candidate":{"candidate":"garbage","sdpMid":"0","sdpMlineIndex":0}}'],
      ['serverResponse', '{"id":99,"ids":[1]}'],
      ['serverResponse', '{"id":"x"}'],
    ];
    for (const [event, ...argumentsToSend] of junk) relay.send(a.id, event, ...argumentsToSend);
    a.command('not json');
    a.command('{"do":"dance"}');
    a.command('[]');
    a.command('null');

    // All still works: a newcomer is heard and hears.
    const b = await join(relay.url, 900, 'b', peers);
    await assertAllHearEachOther([a, b]);
    assert.equal(a.exit, undefined, a.transcript());
    // Each malformed message and command was reported once, but for the
    // "garbage" candidate: it comes from 7, whose offer of "nonsense" libwebrtc
    // refused, and is held like any candidate from a participant not met yet.
    assert.equal(a.errors().length, junk.length - 1 + 4, a.transcript());
    assertNoErrors([b]);
  });
});

describe('through the reference call server', () => {
  const peers = [];
  let server;
  before(async () => {
    server = await new ReferenceServer().start();
  });
  after(() => stopAll(peers, server));

  it('connects two peers that hear each other', async () => {
    const a = await join(server.url, 520, 'a', peers);
    const b = await join(server.url, 1040, 'b', peers);
    await assertAllHearEachOther([a, b]);
    assertNoErrors([a, b]);
  });
});
