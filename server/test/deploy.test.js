'use strict';

// The deploy folder as it is installed: the systemd units pass
// systemd-analyze (when it is there), and behind the nginx config (with
// its ports moved to free ones) three processes sharing a PostgreSQL and a
// Redis are one chat and one call, for WebSocket clients and for
// long-polling ones, which only work when nginx keeps a client on one
// process. Each part is skipped when what it needs is not installed.

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const ioClient = require('socket.io-client');
const { startServer, stopAllServers, Peer, record, UNLIMITED } = require('../test-support/harness');
const { startPostgres } = require('../test-support/postgres');
const { startRedis } = require('../test-support/redis');
const { freePort, which } = require('../test-support/machine');

const DEPLOY = path.join(__dirname, '..', 'deploy');
const TIMEOUT = { timeout: 60000 };

// Resolves once something accepts connections on the port.
function accepting(port) {
  return new Promise((resolve) => {
    const attempt = () => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => {
        socket.destroy();
        resolve();
      });
      socket.once('error', () => setTimeout(attempt, 20));
    };
    attempt();
  });
}

describe('systemd units', () => {
  const analyze = which('systemd-analyze');
  it('pass systemd-analyze verify', { skip: analyze ? false : 'systemd-analyze is not installed' }, () => {
    // A template is checked as one of its instances.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varnel-units-'));
    try {
      for (const unit of ['varnel-hux-server.service', 'varnel-hux-server@.service']) {
        fs.copyFileSync(path.join(DEPLOY, unit), path.join(folder, unit));
      }
      for (const unit of ['varnel-hux-server.service', 'varnel-hux-server@2.service']) {
        execFileSync(analyze, ['verify', unit], { cwd: folder, stdio: 'pipe' });
      }
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('nginx in front of three processes', () => {
  const nginx = which('nginx') || (fs.existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : null);
  let skip = null;
  let redisServer = null;
  let postgres = null;
  let servers = [];
  let proxy = null;
  let folder = null;
  let chatUrl = null;
  let callUrl = null;
  let peers = [];

  before(async () => {
    if (process.env.VARNEL_TEST_SOCKET_IO === '2') skip = '--redis runs on socket.io 4 only';
    else if (!nginx) skip = 'nginx is not installed';
    if (skip) return;
    redisServer = await startRedis();
    postgres = redisServer && await startPostgres();
    if (!redisServer || !postgres) {
      skip = `${redisServer ? 'PostgreSQL' : 'redis-server'} is not installed`;
      return;
    }
    const url = await postgres.createDatabase('deploy');
    servers = await Promise.all([0, 1, 2].map(() => startServer({ args: ['--postgres', url, '--redis', redisServer.url, ...UNLIMITED], calls: true })));

    // The config as shipped, with the processes' and nginx's own ports
    // replaced by the ones this test has.
    let site = fs.readFileSync(path.join(DEPLOY, 'varnel-hux.nginx.conf'), 'utf8');
    servers.forEach((server, i) => {
      site = site.replace(`server 127.0.0.1:${3001 + i};`, `server 127.0.0.1:${new URL(server.url).port};`);
      site = site.replace(`server 127.0.0.1:${27416 + i};`, `server 127.0.0.1:${server.callPort};`);
    });
    const [chatPort, callPort] = [await freePort(), await freePort()];
    site = site.replace('listen 3000;', `listen 127.0.0.1:${chatPort};`).replace('listen 27415;', `listen 127.0.0.1:${callPort};`);
    assert.doesNotMatch(site, /:300[123];|:2741[678];|listen (3000|27415);/, 'a port of the config was not replaced');

    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varnel-nginx-'));
    fs.chmodSync(folder, 0o755); // the workers may run as another user
    fs.writeFileSync(path.join(folder, 'site.conf'), site);
    const temp = ['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi']
      .map((kind) => `${kind}_temp_path ${path.join(folder, kind)};`).join('\n  ');
    fs.writeFileSync(path.join(folder, 'nginx.conf'), `daemon off;
worker_processes 1;
pid ${path.join(folder, 'nginx.pid')};
error_log ${path.join(folder, 'error.log')} warn;
events { worker_connections 256; }
http {
  access_log off;
  ${temp}
  include ${path.join(folder, 'site.conf')};
}
`);
    const config = ['-p', folder, '-c', path.join(folder, 'nginx.conf')];
    execFileSync(nginx, ['-t', '-q', ...config], { stdio: 'pipe' });
    proxy = spawn(nginx, config, { stdio: 'ignore' });
    await Promise.all([accepting(chatPort), accepting(callPort)]);
    chatUrl = `http://127.0.0.1:${chatPort}`;
    callUrl = `http://127.0.0.1:${callPort}`;
  });

  after(async () => {
    if (proxy && proxy.exitCode === null) {
      await new Promise((done) => {
        proxy.once('exit', done);
        proxy.kill('SIGTERM');
      });
    }
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
    await stopAllServers();
    if (postgres) postgres.stop();
    if (redisServer) await redisServer.stop();
  });

  afterEach(() => {
    for (const peer of peers) peer.close();
    peers = [];
  });

  function connect(url, transports = ['websocket']) {
    const socket = ioClient(url, { transports, reconnection: false, forceNew: true });
    const peer = new Peer(socket);
    peers.push(peer);
    return new Promise((resolve, reject) => {
      socket.once('connect', () => resolve(peer));
      socket.once('connect_error', reject);
    });
  }

  async function receive(peer, event) {
    for (;;) {
      const received = await peer.next();
      if (received.event === event) return received.args[0];
    }
  }

  it('is one chat for clients through nginx and on each process', TIMEOUT, async (t) => {
    if (skip) return t.skip(skip);
    const clients = [
      ['web', await connect(chatUrl)],
      ['poll', await connect(chatUrl, ['polling'])],
      ...await Promise.all(servers.map(async (server, i) => [`direct${i}`, await connect(server.url)])),
    ];
    for (const [name, peer] of clients) {
      peer.emit('usernameSet', name);
      assert.equal(await receive(peer, 'usernameSend'), name);
    }
    for (const [name, peer] of clients.slice(0, 2)) {
      peer.emit('chatMessage', record(-1, name, 'Default', `from ${name}`));
      for (const [, other] of clients) assert.equal((await receive(other, 'chatMessage')).content, `from ${name}`);
    }
  });

  it('is one call through nginx', TIMEOUT, async (t) => {
    if (skip) return t.skip(skip);
    const first = await connect(callUrl);
    const firstId = JSON.parse(await receive(first, 'serverResponse')).id;
    const second = await connect(servers[2].callUrl);
    const response = JSON.parse(await receive(second, 'serverResponse'));
    assert.deepEqual(response.ids, [firstId]);
    second.emit('offer', JSON.stringify({ id: firstId, sdp: 'offer' }));
    assert.deepEqual(JSON.parse(await receive(first, 'offer')), { id: firstId, sdp: 'offer', fromID: response.id });
  });
});
