'use strict';

// Command-line options shared by the reference server and the test probe.
// Only a fixed set of flags is read; values are checked, never evaluated.
// The call port is the call server's (clients expect it on 27415 of the chat
// server's host); the probe has no call server and ignores it.

const DEFAULTS = Object.freeze({
  host: '127.0.0.1',
  port: 3000,
  callPort: 27415,
  pingInterval: 25000,
  pingTimeout: 20000,
});

const FLAGS = {
  '--host': 'host',
  '--port': 'port',
  '--call-port': 'callPort',
  '--ping-interval': 'pingInterval',
  '--ping-timeout': 'pingTimeout',
};

function parseInteger(name, text, min, max) {
  if (!/^[0-9]+$/.test(text)) throw new Error(`${name} must be a whole number, got "${text}"`);
  const value = Number(text);
  if (value < min || value > max) throw new Error(`${name} must lie in ${min}..${max}, got ${value}`);
  return value;
}

function parseOptions(argv) {
  const options = { ...DEFAULTS };
  for (let i = 0; i < argv.length; i += 2) {
    const key = Object.hasOwn(FLAGS, argv[i]) ? FLAGS[argv[i]] : undefined;
    if (!key || i + 1 >= argv.length) throw new Error(`unknown or incomplete option "${argv[i]}"`);
    const text = argv[i + 1];
    if (key === 'host') options.host = text;
    else if (key === 'port' || key === 'callPort') options[key] = parseInteger(argv[i], text, 0, 65535);
    else options[key] = parseInteger(argv[i], text, 1, 3600000);
  }
  return options;
}

module.exports = { parseOptions, DEFAULTS };
