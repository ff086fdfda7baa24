'use strict';

// The scripted peer (tests/support/js_peer.js) that the client's tests chat
// with: its commands must reach the server as the chat client's records, and
// its output must show every event the server sends it.

const { describe, it, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const path = require('path');
const { startServer, Peer } = require('../test-support/harness');

const JS_PEER = path.join(__dirname, '..', '..', 'tests', 'support', 'js_peer.js');
const NODE_MODULES = path.join(__dirname, '..', 'node_modules');

// Runs js_peer.js; next() resolves to its next output line, parsed.
function startJsPeer(url) {
  const child = spawn(process.execPath, [JS_PEER, url], {
    env: { ...process.env, NODE_PATH: NODE_MODULES },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const lines = [];
  let waiting = null;
  let partial = '';
  let errors = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    const parts = (partial + chunk).split('\n');
    partial = parts.pop();
    lines.push(...parts.map((line) => JSON.parse(line)));
    if (waiting) waiting();
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  return {
    send: (command) => child.stdin.write(`${typeof command === 'string' ? command : JSON.stringify(command)}\n`),
    async next() {
      while (lines.length === 0) await new Promise((resolve) => { waiting = resolve; });
      return lines.shift();
    },
    async expect(event) {
      const line = await this.next();
      assert.equal(line.event, event, JSON.stringify(line).slice(0, 200));
      return line.args;
    },
    endInput: () => child.stdin.end(),
    errors: () => errors,
    exited,
    kill: () => child.exitCode === null && child.kill(),
  };
}

describe('js_peer', { timeout: 20000 }, () => {
  let server;
  let ann;
  let jsPeer;
  beforeEach(async () => {
    server = await startServer();
    ann = await Peer.connect(server.url);
    await ann.named('ann');
    jsPeer = startJsPeer(server.url);
    assert.deepEqual(await jsPeer.next(), { event: 'connect' });
    jsPeer.send({ do: 'setName', name: 'pia' });
    assert.deepEqual(await jsPeer.expect('usernameSend'), ['pia']);
    assert.deepEqual((await jsPeer.expect('userListSend'))[0].sort(), ['ann', 'pia']);
    assert.equal(await ann.expect('userJoin'), 'pia');
  });
  afterEach(async () => {
    jsPeer.kill();
    ann.close();
    await server.stop();
  });

  it('sends what it is told as the client\'s records and reports every event', async () => {
    const awkward = 'he said "hi" \\ \\" }, type: i} "\n😀 end\\';
    jsPeer.send({ do: 'message', channel: 'Default', text: awkward });
    const message = { itemIndex: 0, userName: 'pia', channel: 'Default', type: 't', content: awkward };
    assert.deepEqual(await ann.expect('chatMessage'), message);
    assert.deepEqual(await jsPeer.expect('chatMessage'), [message]);

    const bytes = Buffer.from([137, 80, 78, 71, 0, 255, 1]);
    jsPeer.send({ do: 'image', channel: 'Default', base64: bytes.toString('base64') });
    const picture = { itemIndex: 1, userName: 'pia', channel: 'Default', type: 'i' };
    assert.deepEqual(await ann.expect('image'), { ...picture, content: bytes });
    assert.deepEqual(await jsPeer.expect('image'), [{ ...picture, content: { $bytes: bytes.toString('base64') } }]);

    jsPeer.send({ do: 'typing', channel: 'Default' });
    assert.deepEqual(await ann.expect('userTyping'), { itemIndex: -1, userName: 'pia', channel: 'Default', type: 't', content: 't' });

    jsPeer.send({ do: 'edit', channel: 'Default', index: 0, text: 'now "plain"' });
    assert.deepEqual(await jsPeer.expect('edit'), [{ ...message, content: 'now "plain"' }]);
    jsPeer.send({ do: 'more', channel: 'Default', index: '9223372036854775807' });
    assert.deepEqual(await jsPeer.expect('backlogImage'), [{ ...picture, content: { $bytes: bytes.toString('base64') } }]);
    assert.deepEqual(await jsPeer.expect('backlogFill'), [[{ ...message, content: 'now "plain"' }]]);
    jsPeer.send({ do: 'delete', channel: 'Default', index: 1 });
    assert.deepEqual(await jsPeer.expect('delete'), [picture]);

    // A record in another's name, raw events and bad commands change nothing.
    jsPeer.send({ do: 'message', channel: 'Default', text: 'forged', name: 'ann' });
    jsPeer.send({ do: 'raw', event: 'chatMessage', args: [{ $bytes: 'AAE=' }, 5] });
    jsPeer.send({ do: 'raw', event: 'usernameSet', args: [42] });
    jsPeer.send({ do: 'bogus' });
    jsPeer.send('not json');
    jsPeer.send({ do: 'message', channel: 'Default', text: 'after' });
    assert.deepEqual(await jsPeer.expect('chatMessage'), [{ ...message, itemIndex: 2, content: 'after' }]);
    assert.match(jsPeer.errors(), /bogus/);

    jsPeer.send({ do: 'close' });
    assert.deepEqual(await jsPeer.expect('disconnect'), ['io client disconnect']);
    assert.equal(await jsPeer.exited, 0);
    // ann saw the edit, the deletion and "after", but nothing forged.
    for (const event of ['edit', 'delete']) await ann.expect(event);
    assert.equal((await ann.expect('chatMessage')).content, 'after');
    assert.equal(await ann.expect('userLeave'), 'pia');
  });

  it('reports events from others and leaves when its input ends', async () => {
    ann.emit('chatMessage', '{itemIndex: -1, userName: "ann", channel: "x", content: "hello", type: t}');
    assert.deepEqual(await jsPeer.expect('chatMessage'),
      [{ itemIndex: 0, userName: 'ann', channel: 'x', type: 't', content: 'hello' }]);
    jsPeer.endInput();
    assert.deepEqual(await jsPeer.expect('disconnect'), ['io client disconnect']);
    assert.equal(await jsPeer.exited, 0);
  });
});
