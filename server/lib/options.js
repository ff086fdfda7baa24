'use strict';

// Command-line options shared by the reference server and the test probe.
// Only a fixed set of flags is read; values are checked, never evaluated.
// The call port is the call server's (clients expect it on 27415 of the chat
// server's host); the probe has no call server and no store and ignores
// those options.
//
// Where the history lives: --data FILE (SQLite, one file; the default is
// defaultDataFile()), --postgres URL (PostgreSQL, for several processes
// sharing it) or --memory (nothing kept past the process, for tests).
//
// Abuse limits (rate_limits.js), each 0 for none: --message-rate N and
// --message-burst N ("chatMessage" per second after a burst), --picture-rate
// and --picture-burst ("image"), --typing-rate ("userTyping" per second) and
// --connections-per-address N (on the chat port, and on the call port
// counted apart).
// --redis URL makes the process one of several sharing their clients' events
// through Redis (redis_cluster.js); it needs socket.io 4.

const os = require('os');
const path = require('path');

const DEFAULTS = Object.freeze({
  host: '127.0.0.1',
  port: 3000,
  callPort: 27415,
  pingInterval: 25000,
  pingTimeout: 20000,
  socketIo: 4,
  messageRate: 5,
  messageBurst: 20,
  pictureRate: 1,
  pictureBurst: 3,
  typingRate: 2,
  connectionsPerAddress: 5,
  store: null, // {kind: 'sqlite', file} | {kind: 'postgres', url} | {kind: 'memory'}; null: the default file
  redis: null, // the Redis URL, or null: this process alone
});

// Flags followed by a value.
const FLAGS = {
  '--host': 'host',
  '--port': 'port',
  '--call-port': 'callPort',
  '--ping-interval': 'pingInterval',
  '--ping-timeout': 'pingTimeout',
  '--socket-io': 'socketIo',
  '--data': 'data',
  '--postgres': 'postgres',
  '--message-rate': 'messageRate',
  '--message-burst': 'messageBurst',
  '--picture-rate': 'pictureRate',
  '--picture-burst': 'pictureBurst',
  '--typing-rate': 'typingRate',
  '--connections-per-address': 'connectionsPerAddress',
  '--redis': 'redis',
};
// Limits, 0 meaning none.
const LIMITS = new Set(['messageRate', 'messageBurst', 'pictureRate', 'pictureBurst', 'typingRate',
  'connectionsPerAddress']);
// Flags on their own.
const SWITCHES = { '--memory': 'memory' };

// The socket.io versions a server can run: 4 (allowing Engine.IO 3 clients)
// and 2, the wire those clients were written against.
const SOCKET_IO_VERSIONS = [2, 4];

// ${XDG_DATA_HOME:-$HOME/.local/share}/varnel-hux/chat.sqlite3
function defaultDataFile(env = process.env) {
  const base = env.XDG_DATA_HOME && path.isAbsolute(env.XDG_DATA_HOME)
    ? env.XDG_DATA_HOME
    : path.join(env.HOME || os.homedir(), '.local', 'share');
  return path.join(base, 'varnel-hux', 'chat.sqlite3');
}

function parseInteger(name, text, min, max) {
  if (!/^[0-9]+$/.test(text)) throw new Error(`${name} must be a whole number, got "${text}"`);
  const value = Number(text);
  if (value < min || value > max) throw new Error(`${name} must lie in ${min}..${max}, got ${value}`);
  return value;
}

function setStore(options, store) {
  if (options.store) throw new Error('give at most one of --data, --postgres and --memory');
  options.store = store;
}

function parseOptions(argv) {
  const options = { ...DEFAULTS };
  for (let i = 0; i < argv.length; i += 1) {
    const flag = argv[i];
    if (Object.hasOwn(SWITCHES, flag)) {
      setStore(options, { kind: 'memory' });
      continue;
    }
    const key = Object.hasOwn(FLAGS, flag) ? FLAGS[flag] : undefined;
    if (!key || i + 1 >= argv.length) throw new Error(`unknown or incomplete option "${flag}"`);
    i += 1;
    const text = argv[i];
    if (key === 'host') {
      options.host = text;
    } else if (key === 'port' || key === 'callPort') {
      options[key] = parseInteger(flag, text, 0, 65535);
    } else if (key === 'socketIo') {
      const version = parseInteger(flag, text, 0, 99);
      if (!SOCKET_IO_VERSIONS.includes(version)) throw new Error(`${flag} must be 2 or 4, got ${version}`);
      options.socketIo = version;
    } else if (key === 'data') {
      if (text === '') throw new Error(`${flag} needs a file name`);
      setStore(options, { kind: 'sqlite', file: text });
    } else if (key === 'postgres') {
      if (!/^postgres(ql)?:\/\//.test(text)) throw new Error(`${flag} needs a postgres:// URL`);
      setStore(options, { kind: 'postgres', url: text });
    } else if (LIMITS.has(key)) {
      options[key] = parseInteger(flag, text, 0, 1000000);
    } else if (key === 'redis') {
      if (!/^rediss?:\/\//.test(text)) throw new Error(`${flag} needs a redis:// URL`);
      options.redis = text;
    } else {
      options[key] = parseInteger(flag, text, 1, 3600000);
    }
  }
  if (options.redis && options.socketIo !== 4) {
    throw new Error('--redis needs socket.io 4: the Redis adapter does not run on socket.io 2 (leave out --socket-io 2)');
  }
  if (!options.store) options.store = { kind: 'sqlite', file: defaultDataFile() };
  return options;
}

module.exports = { parseOptions, defaultDataFile, DEFAULTS, SOCKET_IO_VERSIONS };
