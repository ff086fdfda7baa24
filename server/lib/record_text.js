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
// The longest content of each type as written in a record: a text of nothing
// but quotes, each written as \", and a picture of nothing but 255s.
const MAX_TEXT_BODY = 2 * MAX_TEXT_LENGTH + 2;
const MAX_PICTURE_BODY = 5 * MAX_PICTURE_BYTES;

const TYPES = ['t', 'i', 'r'];
const PREFIX = /^\{itemIndex: (0|-?[1-9][0-9]{0,18}), userName: "/;
const AFTER_NAME = '", channel: "';
const AFTER_CHANNEL = '", content: ';
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

const QUOTE = 0x22;
const COMMA = 0x2c;
const BLANK = 0x20;
const BACKSLASH = 0x5c;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;
const ZERO = 0x30;
const NINE = 0x39;

function isName(value) {
  return typeof value === 'string' && value.length >= 1 && value.length <= MAX_NAME_LENGTH;
}

// Adds the number of content characters looked at to an optional meter
// ({steps}), by which tests see that the work stays in proportion to a record.
function tally(meter, characters) {
  if (meter) meter.steps += characters;
}

const isDigit = (code) => code >= ZERO && code <= NINE;

// text[start, end) is '"<text with every " written as \">"' -> the text, or
// null. A '"' that is not preceded by '\' cannot come from the client, so such
// content is refused. Each \" stands for one code unit, so a body longer than
// MAX_TEXT_BODY is too long whatever it holds and is refused unread; otherwise
// the scan goes from quote to quote and stops at the first one past which the
// text is already too long. The text is only built once it is known to fit.
function parseText(text, start, end, meter) {
  const length = end - start;
  if (length < 2 || length > MAX_TEXT_BODY) return null;
  if (text.charCodeAt(start) !== QUOTE || text.charCodeAt(end - 1) !== QUOTE) return null;
  const first = start + 1;
  const last = end - 1;
  let quotes = 0;
  // The closing quote at `last` ends the search.
  for (let at = text.indexOf('"', first); at < last; at = text.indexOf('"', at + 1)) {
    quotes += 1;
    // Code units up to this quote: the characters, each \" counted once.
    if (text.charCodeAt(at - 1) !== BACKSLASH || at + 1 - first - quotes > MAX_TEXT_LENGTH) {
      tally(meter, at + 1 - start);
      return null;
    }
  }
  tally(meter, length);
  if (last - first - quotes > MAX_TEXT_LENGTH) return null;
  const inner = text.slice(first, last);
  return quotes === 0 ? inner : inner.replaceAll('\\"', '"');
}

// text[start, end) is '[137, 80, 78]' -> Buffer, or null. A value is 0 or
// 1..255 without leading zeros, values are separated by exactly ", ". A body
// longer than MAX_PICTURE_BODY holds more than MAX_PICTURE_BYTES values if it
// is a byte list at all, so it is refused unread; otherwise one pass over the
// characters, stopping at the first value past the limit.
function parseBytes(text, start, end, meter) {
  const length = end - start;
  if (length < 2 || length > MAX_PICTURE_BODY) return null;
  if (text.charCodeAt(start) !== OPEN_BRACKET || text.charCodeAt(end - 1) !== CLOSE_BRACKET) return null;
  if (length === 2) return Buffer.alloc(0);
  // n values need at least 3n - 2 characters between the brackets.
  const bytes = Buffer.allocUnsafe(Math.min(Math.floor(length / 3), MAX_PICTURE_BYTES));
  const last = end - 1; // the closing bracket, never a digit
  let count = 0;
  let i = start + 1;
  let valid = false;
  for (;;) {
    // At most three digits; the closing bracket stops every run.
    let code = text.charCodeAt(i);
    if (!isDigit(code)) break;
    let value = code - ZERO;
    i += 1;
    code = text.charCodeAt(i);
    if (isDigit(code)) {
      if (value === 0) break; // a leading zero
      value = value * 10 + (code - ZERO);
      i += 1;
      code = text.charCodeAt(i);
      if (isDigit(code)) {
        value = value * 10 + (code - ZERO);
        i += 1;
        code = text.charCodeAt(i);
        if (isDigit(code)) break; // over 999
      }
    }
    if (value > 255 || count === bytes.length) break; // count: more than MAX_PICTURE_BYTES
    bytes[count] = value;
    count += 1;
    if (i === last) {
      valid = true;
      break;
    }
    if (code !== COMMA || text.charCodeAt(i + 1) !== BLANK) break;
    i += 2;
  }
  tally(meter, i + 1 - start);
  return valid ? Buffer.from(bytes.subarray(0, count)) : null;
}

// The content text[start, end) for the type, or undefined when it is not
// valid for it.
// Why a channel end can be tried at every '", content: ' it may hold: when a
// wrong, earlier end is tried, the content starts with the rest of the
// channel and holds the true '", content: '. For "t" that piece has a '"'
// after a blank, which the client always escapes; for "i" it is not a byte
// list; for "r" it is not "null". So at most one end gives valid content, and
// a wrong one is refused within its first few characters.
function contentOf(type, text, start, end, meter) {
  if (type === 't') return parseText(text, start, end, meter) ?? undefined;
  if (type === 'i') return parseBytes(text, start, end, meter) ?? undefined;
  return end - start === 4 && text.startsWith('null', start) ? null : undefined;
}

// Returns {itemIndex, userName, channel, type, content} or null. itemIndex is
// a Number (exact up to 2^53; stored indices never come near that). content
// is a string for "t", a Buffer for "i" and absent for "r".
// Apart from the content, only pieces of bounded length are looked at (the
// prefix, the user name, the channel and the type), so the work is at most
// proportional to the content; meter, when given, counts the content
// characters looked at.
function parseRecord(text, userName, meter) {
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
    const content = contentOf(type, text, contentStart, contentEnd, meter);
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
