'use strict';

// Reads the "record text" in which clients send an item:
//
//   {itemIndex: -1, userName: "ann", channel: "Default", content: "hi", type: t}
//
// The client writes the author's and the channel's name without escaping, and
// escapes nothing in a text but '"' (as \"), so a text "abc\" arrives as
// content: "abc\" and a name may hold '"', '\' or even '", channel: "'. The
// pieces are therefore found by position, never by looking for a closing quote:
//
//   - the prefix '{itemIndex: <int>, userName: "' at the start;
//   - the user name, which must be exactly the connection's confirmed name
//     (a name may hold '", channel: "', so only a known name says where it
//     ends; the server never takes the author from the record anyway);
//   - the channel, 1..16 code units, ending at a '", content: ' after which
//     the content reads as valid for the type (at most one such place does,
//     see contentOf);
//   - the suffix ', type: <code>}' at the very end.
//
// Client text is only ever looked at, never evaluated.

const MAX_NAME_LENGTH = 16; // user and channel names, in UTF-16 code units
const MAX_TEXT_LENGTH = 20000; // a text item's content, in UTF-16 code units
const MAX_PICTURE_BYTES = 10 * 1024 * 1024;
// A picture is the longest record: up to 5 characters per byte ("255, "),
// plus the fixed pieces, an index of 20 characters and two names.
const MAX_RECORD_LENGTH = 5 * MAX_PICTURE_BYTES + 200;

const TYPES = ['t', 'i', 'r'];
const PREFIX = /^\{itemIndex: (0|-?[1-9][0-9]{0,18}), userName: "/;
const AFTER_NAME = '", channel: "';
const AFTER_CHANNEL = '", content: ';
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

function isName(value) {
  return typeof value === 'string' && value.length >= 1 && value.length <= MAX_NAME_LENGTH;
}

// '"<text with every " written as \">"' -> the text, or null. A '"' that is not
// preceded by '\' cannot come from the client, so such content is refused.
function parseText(body) {
  if (body.length < 2 || body[0] !== '"' || body[body.length - 1] !== '"') return null;
  const inner = body.slice(1, -1);
  if (inner.replaceAll('\\"', '').includes('"')) return null;
  const text = inner.replaceAll('\\"', '"');
  return text.length <= MAX_TEXT_LENGTH ? text : null;
}

// '[137, 80, 78]' -> Buffer, or null. One pass over the characters; a value is
// 0 or 1..255 without leading zeros, values are separated by exactly ", ".
function parseBytes(body) {
  if (body.length < 2 || body[0] !== '[' || body[body.length - 1] !== ']') return null;
  if (body.length === 2) return Buffer.alloc(0);
  // n values need at least 3n - 2 characters between the brackets.
  const bytes = Buffer.allocUnsafe(Math.min(Math.floor(body.length / 3), MAX_PICTURE_BYTES));
  let count = 0;
  let i = 1;
  const end = body.length - 1;
  for (;;) {
    let value = 0;
    let digits = 0;
    while (i < end) {
      const code = body.charCodeAt(i);
      if (code < 48 || code > 57) break;
      if ((digits === 1 && value === 0) || digits === 3) return null; // leading zero, or > 999
      value = value * 10 + (code - 48);
      digits += 1;
      i += 1;
    }
    if (digits === 0 || value > 255) return null;
    if (count === bytes.length) return null; // more than MAX_PICTURE_BYTES
    bytes[count] = value;
    count += 1;
    if (i === end) break;
    if (body[i] !== ',' || body[i + 1] !== ' ') return null;
    i += 2;
  }
  return Buffer.from(bytes.subarray(0, count));
}

// The content for the type, or undefined when it is not valid for it.
// Why a channel end can be tried at every '", content: ' it may hold: when a
// wrong, earlier end is tried, the content starts with the rest of the
// channel and holds the true '", content: '. For "t" that piece has a '"'
// after a blank, which the client always escapes; for "i" it is not a byte
// list; for "r" it is not "null". So at most one end gives valid content.
function contentOf(type, body) {
  if (type === 't') return parseText(body) ?? undefined;
  if (type === 'i') return parseBytes(body) ?? undefined;
  return body === 'null' ? null : undefined;
}

// Returns {itemIndex, userName, channel, type, content} or null. itemIndex is
// a Number (exact up to 2^53; stored indices never come near that). content
// is a string for "t", a Buffer for "i" and absent for "r".
function parseRecord(text, userName) {
  if (typeof text !== 'string' || !isName(userName)) return null;
  if (text.length > MAX_RECORD_LENGTH) return null;

  const prefix = PREFIX.exec(text.slice(0, 48));
  if (!prefix) return null;
  const index = BigInt(prefix[1]);
  if (index < INT64_MIN || index > INT64_MAX) return null;

  const type = TYPES.find((code) => text.endsWith(`, type: ${code}}`));
  if (!type) return null;
  const contentEnd = text.length - `, type: ${type}}`.length;

  if (!text.startsWith(userName + AFTER_NAME, prefix[0].length)) return null;
  const channelStart = prefix[0].length + userName.length + AFTER_NAME.length;

  // Try each place within the longest channel name where the channel may end.
  const window = text.slice(channelStart, channelStart + MAX_NAME_LENGTH + AFTER_CHANNEL.length);
  for (let at = window.indexOf(AFTER_CHANNEL, 1); at !== -1 && at <= MAX_NAME_LENGTH;
    at = window.indexOf(AFTER_CHANNEL, at + 1)) {
    const contentStart = channelStart + at + AFTER_CHANNEL.length;
    if (contentStart > contentEnd) break;
    const content = contentOf(type, text.slice(contentStart, contentEnd));
    if (content === undefined) continue;
    const record = { itemIndex: Number(index), userName, channel: window.slice(0, at), type };
    if (type !== 'r') record.content = content;
    return record;
  }
  return null;
}

module.exports = {
  parseRecord,
  isName,
  MAX_NAME_LENGTH,
  MAX_TEXT_LENGTH,
  MAX_PICTURE_BYTES,
  MAX_RECORD_LENGTH,
};
