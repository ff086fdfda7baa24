'use strict';

// The call server as participants meet it: a real server process (chat and
// call port) on loopback and socket.io 2 clients on the call port. Events on
// one connection arrive in the order the server sent them, so "nothing
// arrived" is shown by a later message whose relay must be the very next
// event.

const { describe, it, beforeEach, afterEach, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const net = require('net');
const path = require('path');
const { startServer, stopAllServers, Peer } = require('../test-support/harness');

const TIMEOUT = { timeout: 20000 };
const LIMIT = 64 * 1024; // the longest message relayed, in UTF-8 bytes

const SDP = 'v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n'
  + 'm=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:111 opus/48000/2\r\n';
const CANDIDATE = 'candidate:842163049 1 udp 1677729535 192.0.2.7 46154 typ srflx raddr 0.0.0.0 rport 0';

let server;
let peers;

// Connects to the call port and reads the one "serverResponse".
async function join() {
  const peer = await Peer.connect(server.callUrl);
  peers.push(peer);
  const { event, args } = await peer.next();
  assert.equal(event, 'serverResponse');
  assert.equal(args.length, 1);
  const response = JSON.parse(args[0]);
  assert.equal(args[0], JSON.stringify({ id: response.id, ids: response.ids }), 'compact, "id" before "ids"');
  peer.id = response.id;
  peer.ids = response.ids;
  return peer;
}

// The next event `peer` receives, which must be `event` with one text.
async function relayed(peer, event) {
  const received = await peer.next();
  assert.equal(received.event, event, `got ${received.event} ${JSON.stringify(received.args).slice(0, 200)}`);
  assert.equal(received.args.length, 1);
  assert.equal(typeof received.args[0], 'string');
  return received.args[0];
}

const offer = (to, from, sdp = SDP) => JSON.stringify({ id: to, fromID: from, sdp });

beforeEach(async () => {
  server = await startServer({ calls: true });
  peers = [];
}, TIMEOUT);
afterEach(async () => {
  for (const peer of peers) peer.close();
  await server.stop();
}, TIMEOUT);
after(stopAllServers);

describe('joining', TIMEOUT, () => {
  it('numbers connections from 1 and lists who is already there, in join order', async () => {
    const ann = await join();
    const bob = await join();
    const cy = await join();
    assert.deepEqual([ann.id, ann.ids], [1, []]);
    assert.ok(bob.id > ann.id && cy.id > bob.id, `ids ${ann.id}, ${bob.id}, ${cy.id}`);
    assert.deepEqual(bob.ids, [ann.id]);
    assert.deepEqual(cy.ids, [ann.id, bob.id]);
    // One "serverResponse" each: the next event is a message for that peer.
    for (const [from, to] of [[cy, ann], [cy, bob], [ann, cy]]) {
      from.emit('offer', offer(to.id, from.id));
      assert.equal(await relayed(to, 'offer'), offer(to.id, from.id));
    }
  });

  it('forgets a participant whose connection ended and never gives out its id again', async () => {
    const ann = await join();
    const bob = await join();
    const cy = await join();
    bob.close();
    await server.waitFor(new RegExp(`^call left ${bob.id} `, 'm'));
    const dee = await join();
    assert.ok(dee.id > cy.id, `id ${dee.id} after ${cy.id}`);
    assert.deepEqual(dee.ids, [ann.id, cy.id]);

    ann.emit('offer', offer(bob.id, ann.id, 'for bob, who left'));
    ann.emit('candidate', JSON.stringify({ id: bob.id, fromID: ann.id, candidate: { candidate: CANDIDATE } }));
    for (const peer of [cy, dee]) {
      ann.emit('offer', offer(peer.id, ann.id, 'marker'));
      assert.equal(await relayed(peer, 'offer'), offer(peer.id, ann.id, 'marker'));
    }
    cy.close();
    await server.waitFor(new RegExp(`^call left ${cy.id} `, 'm'));
    assert.deepEqual((await join()).ids, [ann.id, dee.id]);
    assert.ok(server.alive());
  });
});

describe('relaying', TIMEOUT, () => {
  it('passes each message only to the peer it names, from the connection that sent it', async () => {
    const ann = await join();
    const bob = await join();
    const cy = await join();
    const [a, b, c] = [ann.id, bob.id, cy.id];
    const sdp = JSON.stringify(SDP);
    const candidate = JSON.stringify(CANDIDATE);
    // [what, event, text bob sends, text ann receives]
    const rows = [
      ['an offer', 'offer', `{"id":${a},"fromID":${b},"sdp":${sdp}}`, `{"id":${a},"fromID":${b},"sdp":${sdp}}`],
      ['an answer', 'answer', `{"id":${a},"fromID":${b},"sdp":${sdp}}`, `{"id":${a},"fromID":${b},"sdp":${sdp}}`],
      ['a candidate', 'candidate',
        `{"id":${a},"fromID":${b},"candidate":{"candidate":${candidate},"sdpMid":"0","sdpMlineIndex":0}}`,
        `{"id":${a},"fromID":${b},"candidate":{"candidate":${candidate},"sdpMid":"0","sdpMlineIndex":0}}`],
      ['a candidate with a null sdpMid and no index', 'candidate',
        `{"id":${a},"fromID":${b},"candidate":{"candidate":"","sdpMid":null}}`,
        `{"id":${a},"fromID":${b},"candidate":{"candidate":"","sdpMid":null}}`],
      ['fields the server does not know', 'candidate',
        `{"id":${a},"fromID":${b},"candidate":{"candidate":${candidate},"sdpMlineIndex":1,"usernameFragment":"x1"},"v":[1]}`,
        `{"id":${a},"fromID":${b},"candidate":{"candidate":${candidate},"sdpMlineIndex":1,"usernameFragment":"x1"},"v":[1]}`],
      ['spaced JSON, sent on compact', 'answer', `{\n  "id" : ${a} ,\n  "fromID": ${b},\t"sdp": "x" }\n`,
        `{"id":${a},"fromID":${b},"sdp":"x"}`],
      ['escapes and text beyond ASCII', 'offer', `{"id":${a},"fromID":${b},"sdp":"\\u00e9\\"\\\\😀\\u2028\\n"}`,
        `{"id":${a},"fromID":${b},"sdp":${JSON.stringify('é"\\😀\u2028\n')}}`],
      ['another participant\'s id as fromID', 'offer', `{"id":${a},"fromID":${c},"sdp":"x"}`,
        `{"id":${a},"fromID":${b},"sdp":"x"}`],
      ['the receiver\'s id as fromID', 'answer', `{"id":${a},"fromID":${a},"sdp":"x"}`,
        `{"id":${a},"fromID":${b},"sdp":"x"}`],
      ['nobody\'s id as fromID', 'candidate', `{"id":${a},"fromID":999,"candidate":{"candidate":"c"}}`,
        `{"id":${a},"fromID":${b},"candidate":{"candidate":"c"}}`],
      ['a fromID that is no number', 'offer', `{"id":${a},"fromID":"${b}","sdp":"x"}`,
        `{"id":${a},"fromID":${b},"sdp":"x"}`],
      ['fromID first', 'offer', `{"fromID":${c},"id":${a},"sdp":"x"}`, `{"fromID":${b},"id":${a},"sdp":"x"}`],
      ['no fromID', 'answer', `{"id":${a},"sdp":"x"}`, `{"id":${a},"sdp":"x","fromID":${b}}`],
    ];
    for (const [what, event, sent, expected] of rows) {
      bob.emit(event, sent);
      assert.equal(await relayed(ann, event), expected, what);
    }
    // None of it reached the bystander or came back to the sender.
    for (const peer of [cy, bob]) {
      ann.emit('answer', offer(peer.id, a, 'marker'));
      assert.equal(await relayed(peer, 'answer'), offer(peer.id, a, 'marker'));
    }
  });

  it('drops malformed messages and keeps the connection', async () => {
    const ann = await join();
    const bob = await join();
    const [a, b] = [ann.id, bob.id];
    const good = offer(a, b);
    const withSdp = (sdp) => `{"id":${a},"fromID":${b},"sdp":${sdp}}`;
    const withCandidate = (candidate) => `{"id":${a},"fromID":${b},"candidate":${candidate}}`;
    const base = Buffer.byteLength(offer(a, b, ''));
    // Two-byte characters, so the text is half as long in UTF-16 as in UTF-8.
    const filled = (bytes) => offer(a, b, `${'é'.repeat(Math.floor((bytes - base) / 2))}${'x'.repeat((bytes - base) % 2)}`);
    assert.equal(Buffer.byteLength(filled(LIMIT + 1)), LIMIT + 1);
    // [what, event, ...arguments bob sends]
    const rows = [
      ['no argument', 'offer'],
      ['two arguments', 'offer', good, good],
      ['an acknowledgement request', 'offer', good, () => {}],
      ['a number', 'offer', 42],
      ['null', 'answer', null],
      ['an object instead of its text', 'offer', JSON.parse(good)],
      ['the text as bytes', 'offer', Buffer.from(good)],
      ['the text inside an array', 'offer', [good]],
      ['an empty text', 'offer', ''],
      ['no JSON', 'offer', 'offer'],
      ['cut-off JSON', 'offer', good.slice(0, -1)],
      ['a JavaScript object literal', 'offer', `{id: ${a}, fromID: ${b}, sdp: "x"}`],
      ['a JSON array', 'offer', `[${good}]`],
      ['a JSON text', 'offer', JSON.stringify(good)],
      ['JSON null', 'answer', 'null'],
      ['no id', 'offer', `{"fromID":${b},"sdp":"x"}`],
      ['the id as text', 'offer', `{"id":"${a}","fromID":${b},"sdp":"x"}`],
      ['a fractional id', 'offer', `{"id":${a}.5,"fromID":${b},"sdp":"x"}`],
      ['a null id', 'answer', `{"id":null,"fromID":${b},"sdp":"x"}`],
      ['an id beyond exact integers', 'offer', `{"id":9007199254740993,"fromID":${b},"sdp":"x"}`],
      ['an id in an array', 'offer', `{"id":[${a}],"fromID":${b},"sdp":"x"}`],
      ['nobody\'s id', 'offer', offer(999, b)],
      ['a negative id', 'candidate', JSON.stringify({ id: -a, fromID: b, candidate: { candidate: CANDIDATE } })],
      ['the sender\'s own id', 'offer', offer(b, b)],
      ['the sender\'s own id, claiming to be another', 'answer', offer(b, a)],
      ['an offer without sdp', 'offer', `{"id":${a},"fromID":${b}}`],
      ['a number as sdp', 'offer', withSdp('1')],
      ['a null sdp', 'answer', withSdp('null')],
      ['an object as sdp', 'answer', withSdp('{"sdp":"x"}')],
      ['an offer carrying a candidate', 'offer', withCandidate(`{"candidate":"c"}`)],
      ['a candidate carrying an sdp', 'candidate', withSdp('"x"')],
      ['a candidate as text', 'candidate', withCandidate(JSON.stringify(CANDIDATE))],
      ['a null candidate', 'candidate', withCandidate('null')],
      ['a candidate in an array', 'candidate', withCandidate(`[{"candidate":"c"}]`)],
      ['no candidate text', 'candidate', withCandidate('{"sdpMid":"0","sdpMlineIndex":0}')],
      ['a number as candidate text', 'candidate', withCandidate('{"candidate":1}')],
      ['a number as sdpMid', 'candidate', withCandidate('{"candidate":"c","sdpMid":0}')],
      ['an object as sdpMid', 'candidate', withCandidate('{"candidate":"c","sdpMid":{}}')],
      ['sdpMlineIndex as text', 'candidate', withCandidate('{"candidate":"c","sdpMlineIndex":"0"}')],
      ['a fractional sdpMlineIndex', 'candidate', withCandidate('{"candidate":"c","sdpMlineIndex":0.5}')],
      ['a negative sdpMlineIndex', 'candidate', withCandidate('{"candidate":"c","sdpMlineIndex":-1}')],
      ['a null sdpMlineIndex', 'candidate', withCandidate('{"candidate":"c","sdpMlineIndex":null}')],
      ['one byte over the limit', 'offer', offer(a, b, 'x'.repeat(LIMIT + 1 - Buffer.byteLength(offer(a, b, ''))))],
      ['over the limit in UTF-8, not in UTF-16', 'offer', filled(LIMIT + 1)],
      ['half a MiB', 'answer', offer(a, b, 'x'.repeat(512 * 1024))],
      ['an event the server does not know', 'hangup', good],
      ['an event only the server sends', 'serverResponse', good],
    ];
    for (const [what, event, ...args] of rows) {
      bob.emit(event, ...args);
      bob.emit('offer', offer(a, b, what));
      assert.equal(await relayed(ann, 'offer'), offer(a, b, what), `"${what}" was let through`);
    }
    // The largest message still goes through.
    assert.equal(Buffer.byteLength(filled(LIMIT)), LIMIT);
    bob.emit('offer', filled(LIMIT));
    bob.emit('offer', offer(a, b, 'after the largest'));
    assert.equal(await relayed(ann, 'offer'), filled(LIMIT));
    assert.equal(await relayed(ann, 'offer'), offer(a, b, 'after the largest'));

    // socket.io hands these names to the server's own listeners; the client
    // library keeps them to itself, so they go out as bare packets. bob stays
    // in the call.
    for (const event of ['disconnect', 'error', 'connect', 'newListener']) {
      bob.socket.packet({ type: 2, data: [event, 'fake'] });
    }
    assert.deepEqual((await join()).ids, [a, b]);
    ann.emit('answer', offer(b, a));
    assert.equal(await relayed(bob, 'answer'), offer(b, a));
    assert.ok(server.alive());
  });
});

describe('the program', TIMEOUT, () => {
  it('prints the chat port, then the call port, and serves both', async () => {
    const lines = server.output.stdout.split('\n');
    const chatPort = Number(new URL(server.url).port);
    assert.deepEqual(lines.slice(0, 2), [`listening ${chatPort}`, `call listening ${server.callPort}`]);
    assert.notEqual(chatPort, server.callPort);
    // A parent that takes the first "listening <n>" anywhere in the output
    // learns the chat port.
    assert.equal(Number(/listening (\d+)/.exec(server.output.stdout)[1]), chatPort);

    const chatter = await Peer.connect(server.url);
    peers.push(chatter);
    await chatter.named('ann');
    assert.deepEqual((await join()).ids, []);
  });

  it('takes the call port it is given', async () => {
    const port = await new Promise((resolve) => {
      const probe = net.createServer().listen(0, '127.0.0.1', () => {
        const { port: free } = probe.address();
        probe.close(() => resolve(free));
      });
    });
    const second = await startServer({ args: ['--call-port', String(port)], calls: true });
    try {
      assert.equal(second.callPort, port);
    } finally {
      await second.stop();
    }
  });

  it('keeps the chat going when the call port is taken', async () => {
    const second = await startServer({ args: ['--call-port', String(server.callPort)], echoStderr: false });
    try {
      await second.waitFor(new RegExp(`^no calls: call port ${server.callPort} unavailable \\(EADDRINUSE\\)$`, 'm'), 'stderr');
      const chatter = await Peer.connect(second.url);
      peers.push(chatter);
      await chatter.named('ann');
      assert.ok(second.alive());
      assert.doesNotMatch(second.output.stdout, /call listening/);
      // The call port still belongs to the first server.
      assert.deepEqual([(await join()).id], [1]);
    } finally {
      await second.stop();
    }
  });

  it('refuses a call port that is no port', async () => {
    const program = path.join(__dirname, '..', 'index.js');
    for (const bad of ['65536', '-1', 'x', '27415.5', '']) {
      const child = spawn(process.execPath, [program, '--port', '0', '--call-port', bad], {
        stdio: ['ignore', 'pipe', 'pipe'],
        timeout: 10000, // a program that accepted the port would run on: end it
      });
      let output = '';
      child.stdout.on('data', (chunk) => { output += chunk; });
      child.stderr.on('data', (chunk) => { output += chunk; });
      const code = await new Promise((resolve) => child.once('exit', resolve));
      assert.equal(code, 2, `--call-port "${bad}"`);
      assert.match(output, /--call-port must/);
    }
  });
});
