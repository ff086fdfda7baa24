'use strict';

// A PostgreSQL server of a test's own: a fresh cluster in a temporary folder
// on a free loopback port, made with Debian's initdb and pg_ctl and removed
// when stopped. PostgreSQL refuses to run as root, so as root it runs as the
// "postgres" user (or "nobody"), which is given the folder.

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { freePort } = require('./machine');

// initdb and pg_ctl: on the PATH, or in Debian's versioned folder.
function findBinaries() {
  const candidates = [];
  for (const dir of (process.env.PATH || '').split(':')) candidates.push(dir);
  const debian = '/usr/lib/postgresql';
  if (fs.existsSync(debian)) {
    for (const version of fs.readdirSync(debian).sort().reverse()) candidates.push(path.join(debian, version, 'bin'));
  }
  const dir = candidates.find((candidate) => fs.existsSync(path.join(candidate, 'initdb'))
    && fs.existsSync(path.join(candidate, 'pg_ctl')));
  return dir ? { initdb: path.join(dir, 'initdb'), pgCtl: path.join(dir, 'pg_ctl') } : null;
}

function userIds(user) {
  try {
    return { uid: Number(execFileSync('id', ['-u', user]).toString()), gid: Number(execFileSync('id', ['-g', user]).toString()) };
  } catch {
    return null;
  }
}

// Resolves with {url, stop()}, or null when PostgreSQL is not installed.
async function startPostgres() {
  const binaries = findBinaries();
  if (!binaries) return null;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varnel-pg-'));
  const run = (file, args) => {
    if (process.getuid() !== 0) return execFileSync(file, args, { stdio: 'pipe' });
    return execFileSync('runuser', ['-u', runAs, '--', file, ...args], { stdio: 'pipe' });
  };
  let runAs = null;
  if (process.getuid() === 0) {
    runAs = userIds('postgres') ? 'postgres' : 'nobody';
    const { uid, gid } = userIds(runAs);
    fs.chownSync(folder, uid, gid);
  }
  const data = path.join(folder, 'data');
  const port = await freePort();
  run(binaries.initdb, ['-D', data, '-U', 'varnel', '--auth=trust', '-E', 'UTF8', '--no-sync', '--locale=C']);
  const settings = `-p ${port} -k ${folder} -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off`;
  run(binaries.pgCtl, ['-D', data, '-o', settings, '-l', path.join(folder, 'log'), '-w', '-t', '60', 'start']);
  let stopped = false;
  const base = `postgres://varnel@127.0.0.1:${port}`;
  return {
    url: `${base}/postgres`,
    // A new, empty database; resolves with its URL.
    async createDatabase(name) {
      const { Client } = require('pg');
      const client = new Client(`${base}/postgres`);
      await client.connect();
      try {
        await client.query(`CREATE DATABASE "${name.replaceAll('"', '""')}"`);
      } finally {
        await client.end();
      }
      return `${base}/${encodeURIComponent(name)}`;
    },
    log: () => fs.readFileSync(path.join(folder, 'log'), 'utf8'),
    stop() {
      if (stopped) return;
      stopped = true;
      try {
        run(binaries.pgCtl, ['-D', data, '-m', 'immediate', '-w', 'stop']);
      } finally {
        fs.rmSync(folder, { recursive: true, force: true });
      }
    },
  };
}

module.exports = { startPostgres };
