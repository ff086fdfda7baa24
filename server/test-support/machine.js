'use strict';

// What the tests ask of the machine: a free loopback port, and where a
// program is installed.

const { execFileSync } = require('child_process');
const net = require('net');

// A loopback port nothing listens on right now.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The path of an installed program, or null.
function which(program) {
  try {
    return execFileSync('sh', ['-c', `command -v ${program}`], { stdio: 'pipe' }).toString().trim() || null;
  } catch {
    return null;
  }
}

module.exports = { freePort, which };
