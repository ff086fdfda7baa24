'use strict';
// Encodes events the way the reference JavaScript side does, for tests that
// compare our bytes with theirs. Reads from stdin a JSON array of events,
// each an array of values described as
//   {"s": [UTF-16 code units]}  a string (lone surrogates included)
//   {"n": "<number literal>"}   a number, as JavaScript reads the literal
//   {"b": true|false} | {"z": null} | {"a": [values]}
// and writes one line per event: the base64 of the UTF-16LE text of the
// EVENT packet that socket.io-parser encodes for it.
// socket.io 2's parser: the wire the client was written against.
const { Encoder } = require(require.resolve('socket.io-parser', { paths: [require.resolve('socket.io-v2')] }));

function build(value) {
  if ('s' in value) return String.fromCharCode(...value.s);
  if ('n' in value) return Number(value.n);
  if ('b' in value) return value.b;
  if ('z' in value) return null;
  if ('a' in value) return value.a.map(build);
  throw new Error('unknown value description');
}

let input = '';
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const encoder = new Encoder();
  for (const event of JSON.parse(input)) {
    encoder.encode({ type: 2, nsp: '/', data: event.map(build) }, (encoded) => {
      process.stdout.write(Buffer.from(encoded[0], 'utf16le').toString('base64') + '\n');
    });
  }
});
