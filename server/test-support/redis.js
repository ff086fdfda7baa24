'use strict';

// A Redis server of a test's own: Debian's redis-server on a free loopback
// port, keeping nothing on disk, in a temporary folder removed when stopped.

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { freePort, which } = require('./machine');

// Resolves with {url, stop()} once it accepts connections, or with null
// when redis-server is not installed.
async function startRedis() {
  const binary = which('redis-server');
  if (!binary) return null;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varnel-redis-'));
  const port = await freePort();
  const child = spawn(binary, ['--port', String(port), '--bind', '127.0.0.1', '--save', '', '--appendonly', 'no',
    '--dir', folder], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  for (const stream of [child.stdout, child.stderr]) stream.on('data', (chunk) => { output += chunk; });
  await new Promise((resolve, reject) => {
    const check = () => {
      if (/Ready to accept connections/.test(output)) resolve();
    };
    child.stdout.on('data', check);
    child.once('exit', (code) => reject(new Error(`redis-server ended (${code}): ${output}`)));
  });
  return {
    url: `redis://127.0.0.1:${port}`,
    stop() {
      return new Promise((done) => {
        const finish = () => {
          fs.rmSync(folder, { recursive: true, force: true });
          done();
        };
        if (child.exitCode !== null || child.signalCode !== null) return finish();
        child.once('exit', finish);
        child.kill('SIGTERM');
      });
    },
  };
}

module.exports = { startRedis };
