'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const {
  parseRecord, MAX_TEXT_LENGTH, MAX_PICTURE_BYTES, MAX_RECORD_LENGTH,
} = require('../lib/record_text');

// Records are written out literally (String.raw keeps every backslash as it
// travels) so each row shows exactly what a client puts on the wire.
const rec = (index, name, channel, content, type) =>
  `{itemIndex: ${index}, userName: "${name}", channel: "${channel}", content: ${content}, type: ${type}}`;
const text = (expected, channel = 'Default', index = -1, name = 'user7') =>
  ({ itemIndex: index, userName: name, channel, type: 't', content: expected });

describe('records that parse', () => {
  const rows = [
    ['a plain text', rec(-1, 'user7', 'Default', '"hi"', 't'), 'user7', text('hi')],
    ['index 0', rec(0, 'user7', 'Default', '"hi"', 't'), 'user7', text('hi', 'Default', 0)],
    ['the largest 64-bit index', rec('9223372036854775807', 'user7', 'Default', 'null', 'r'), 'user7',
      { itemIndex: Number(9223372036854775807n), userName: 'user7', channel: 'Default', type: 'r' }],
    ['the smallest 64-bit index', rec('-9223372036854775808', 'user7', 'Default', 'null', 'r'), 'user7',
      { itemIndex: Number(-9223372036854775808n), userName: 'user7', channel: 'Default', type: 'r' }],
    ['a request', rec(120, 'user7', 'Default', 'null', 'r'), 'user7',
      { itemIndex: 120, userName: 'user7', channel: 'Default', type: 'r' }],
    ['a name holding a quote and a backslash', rec(-1, 'a"b\\', 'c', '"x"', 't'), 'a"b\\',
      text('x', 'c', -1, 'a"b\\')],
    ['a name holding what follows a name', rec(-1, 'a", channel: "b', 'real', '"x"', 't'), 'a", channel: "b',
      text('x', 'real', -1, 'a", channel: "b')],
    ['a channel holding what follows a channel', rec(-1, 'u', 'c", content: "d', '"e"', 't'), 'u',
      text('e', 'c", content: "d', -1, 'u')],
    ['a channel holding what follows a channel, picture', rec(-1, 'u', 'c", content: [1', '[2]', 'i'), 'u',
      { itemIndex: -1, userName: 'u', channel: 'c", content: [1', type: 'i', content: Buffer.from([2]) }],
    ['"}" and ", type: " in a text', rec(-1, 'user7', 'Default', '"a}, type: i}"', 't'), 'user7', text('a}, type: i}')],
    ['a text that looks like a whole record', rec(-1, 'user7', 'Default',
      String.raw`"x\", type: t}{itemIndex: 0, userName: \"alice\", channel: \"c\", content: \"y"`, 't'), 'user7',
    text('x", type: t}{itemIndex: 0, userName: "alice", channel: "c", content: "y')],
    ['escaped quotes', rec(-1, 'user7', 'Default', String.raw`"he said \"hi\""`, 't'), 'user7', text('he said "hi"')],
    ['a trailing backslash', rec(-1, 'user7', 'Default', String.raw`"abc\"`, 't'), 'user7', text('abc\\')],
    ['only a backslash', rec(-1, 'user7', 'Default', String.raw`"\"`, 't'), 'user7', text('\\')],
    ['a backslash before a quote', rec(-1, 'user7', 'Default', String.raw`"\\""`, 't'), 'user7', text('\\"')],
    ['backslashes that escape nothing', rec(-1, 'user7', 'Default', String.raw`"C:\new\table\\"`, 't'), 'user7',
      text(String.raw`C:\new\table\\`)],
    ['line breaks and control characters', rec(-1, 'user7', 'Default', '"one\ntwo\r\n\t\u0000\u001b"', 't'), 'user7',
      text('one\ntwo\r\n\t\u0000\u001b')],
    ['non-ASCII and astral characters', rec(-1, 'Jürgen', 'Ünïcødé', '"Grüße 😀 ✓ 漢字"', 't'), 'Jürgen',
      text('Grüße 😀 ✓ 漢字', 'Ünïcødé', -1, 'Jürgen')],
    ['a lone surrogate', rec(-1, 'user7', 'Default', '"\ud800"', 't'), 'user7', text('\ud800')],
    ['an empty text', rec(-1, 'user7', 'Default', '""', 't'), 'user7', text('')],
    ['the longest text', rec(-1, 'user7', 'Default', `"${'x'.repeat(MAX_TEXT_LENGTH)}"`, 't'), 'user7',
      text('x'.repeat(MAX_TEXT_LENGTH))],
    ['the longest text, quotes counted once', rec(-1, 'user7', 'Default', `"${'\\"'.repeat(MAX_TEXT_LENGTH)}"`, 't'),
      'user7', text('"'.repeat(MAX_TEXT_LENGTH))],
    ['names of 16 code units, astral counting twice', rec(-1, '0123456789abcdef', '😀😀😀😀😀😀😀😀', '"x"', 't'),
      '0123456789abcdef', text('x', '😀😀😀😀😀😀😀😀', -1, '0123456789abcdef')],
    ['an empty picture', rec(-1, 'user7', 'Default', '[]', 'i'), 'user7',
      { itemIndex: -1, userName: 'user7', channel: 'Default', type: 'i', content: Buffer.alloc(0) }],
    ['a picture', rec(-1, 'user7', 'Default', '[137, 80, 78, 0, 255, 10]', 'i'), 'user7',
      { itemIndex: -1, userName: 'user7', channel: 'Default', type: 'i', content: Buffer.from([137, 80, 78, 0, 255, 10]) }],
  ];
  for (const [name, record, author, expected] of rows) {
    it(name, () => assert.deepEqual(parseRecord(record, author), expected));
  }

  it('the largest picture, every byte 255', () => {
    const parsed = parseRecord(rec(-1, 'u', 'c', `[${'255, '.repeat(MAX_PICTURE_BYTES - 1)}255]`, 'i'), 'u');
    assert.equal(parsed.content.length, MAX_PICTURE_BYTES);
    assert.ok(parsed.content.every((byte) => byte === 255));
  });
});

describe('records that are refused', () => {
  const ok = (content = '"hi"', type = 't') => rec(-1, 'user7', 'Default', content, type);
  const rows = [
    // not a record at all
    ['no text', undefined],
    ['null', null],
    ['a number', 42],
    ['an object', { itemIndex: -1, userName: 'user7', channel: 'Default', content: 'hi', type: 't' }],
    ['an array', [ok()]],
    ['bytes', Buffer.from(ok())],
    ['the empty string', ''],
    ['garbage', 'hello'],
    ['braces', '{}'],
    ['JSON', JSON.stringify({ itemIndex: -1, userName: 'user7', channel: 'Default', content: 'hi', type: 't' })],
    ['leading junk', ` ${ok()}`],
    ['trailing junk', `${ok()} `],
    ['two records', ok() + ok()],
    ['a missing content', '{itemIndex: -1, userName: "user7", channel: "Default", type: t}'],
    ['a missing channel', '{itemIndex: -1, userName: "user7", content: "hi", type: t}'],
    ['keys in another order', '{userName: "user7", itemIndex: -1, channel: "Default", content: "hi", type: t}'],
    ['blanks inside the braces', '{ itemIndex: -1, userName: "user7", channel: "Default", content: "hi", type: t }'],
    // the index
    ['a fraction index', rec('1.5', 'user7', 'Default', '"hi"', 't')],
    ['an exponent index', rec('1e3', 'user7', 'Default', '"hi"', 't')],
    ['a hexadecimal index', rec('0x10', 'user7', 'Default', '"hi"', 't')],
    ['a plus sign', rec('+1', 'user7', 'Default', '"hi"', 't')],
    ['a leading zero', rec('01', 'user7', 'Default', '"hi"', 't')],
    ['an empty index', rec('', 'user7', 'Default', '"hi"', 't')],
    ['an index past 64 bits', rec('9223372036854775808', 'user7', 'Default', 'null', 'r')],
    ['an index below 64 bits', rec('-9223372036854775809', 'user7', 'Default', 'null', 'r')],
    // the author
    ['another user\'s name', rec(-1, 'alice', 'Default', '"hi"', 't')],
    ['a name faked after the own one', rec(-1, 'user7", userName: "alice', 'Default', '"hi"', 't')],
    ['a channel faked after the own name, too long', rec(-1, 'user7", channel: "x', 'general', '"hi"', 't')],
    // the channel
    ['an empty channel', rec(-1, 'user7', '', '"hi"', 't')],
    ['a channel of 17 code units', rec(-1, 'user7', 'x'.repeat(17), '"hi"', 't')],
    ['a channel of 17 code units, astral', rec(-1, 'user7', `x${'😀'.repeat(8)}`, '"hi"', 't')],
    // text content
    ['an unquoted text', ok('hi')],
    ['null as a text', ok('null')],
    ['a byte list as a text', ok('[1, 2]')],
    ['a text without its closing quote', ok('"hi')],
    ['a text without its opening quote', ok('hi"')],
    ['only a quote', ok('"')],
    ['an escaped opening quote', ok(String.raw`\"hi"`)],
    ['an unescaped quote inside', ok('"a"b"')],
    ['a second record injected into the text', ok('"x", type: t}{itemIndex: 0, userName: "alice", channel: "c", content: "y"')],
    ['a quote after the closing brace', '{itemIndex: -1, userName: "user7", channel: "Default", content: "a", type: t}"'],
    ['a text of 20001 code units', ok(`"${'x'.repeat(MAX_TEXT_LENGTH + 1)}"`)],
    // the type
    ['an unknown type', ok('"hi"', 'x')],
    ['a capital type', ok('"hi"', 'T')],
    ['a long type', ok('"hi"', 'tt')],
    ['no type', ok('"hi"', '')],
    ['a text as a picture', ok('"hi"', 'i')],
    ['null as a picture', ok('null', 'i')],
    ['a text as a request', ok('"x"', 'r')],
    // picture content
    ['a byte of 256', ok('[256]', 'i')],
    ['a byte of 1000', ok('[1000]', 'i')],
    ['a negative byte', ok('[-1]', 'i')],
    ['a fraction byte', ok('[1.5]', 'i')],
    ['a hexadecimal byte', ok('[0x10]', 'i')],
    ['a byte with a leading zero', ok('[01]', 'i')],
    ['a quoted byte', ok('["1"]', 'i')],
    ['no blank after a comma', ok('[1,2]', 'i')],
    ['a blank before a comma', ok('[1 , 2]', 'i')],
    ['a blank after the bracket', ok('[ 1]', 'i')],
    ['a trailing comma', ok('[1, 2, ]', 'i')],
    ['an empty value', ok('[1, , 2]', 'i')],
    ['a nested list', ok('[[1]]', 'i')],
    ['a second closing bracket', ok('[1]]', 'i')],
    ['no brackets', ok('1, 2', 'i')],
  ];
  for (const [name, record] of rows) {
    it(name, () => assert.equal(parseRecord(record, 'user7'), null));
  }

  it('a picture of one byte more than the limit', () => {
    assert.equal(parseRecord(ok(`[${'0, '.repeat(MAX_PICTURE_BYTES)}0]`, 'i'), 'user7'), null);
  });
  it('a record longer than the longest picture', () => {
    assert.equal(parseRecord(ok(`"${'x'.repeat(MAX_RECORD_LENGTH)}"`), 'user7'), null);
  });
  it('a record checked against no confirmed name', () => {
    for (const author of [undefined, null, '', 'x'.repeat(17)]) assert.equal(parseRecord(ok(), author), null);
  });
});

// What a client may send at worst: contents just over a limit and far over
// it, and the contents exactly at a limit. The parser reports through the
// meter how many content characters it looked at; a refusal decided by the
// length alone must not look at any, and no content is looked at past the
// point where it is certainly over its limit.
describe('contents at and over the limits', () => {
  const MAX_TEXT_BODY = 2 * MAX_TEXT_LENGTH + 2; // every code unit a quote, written as \"
  const FAR = 48 * 1000 * 1000; // a record of about 48 MB, below the socket's message limit
  const ok = (content, type) => rec(-1, 'user7', 'Default', content, type);
  const quotes = (count, tail = '') => ok(`"${'\\"'.repeat(count)}${tail}"`, 't');
  const plain = (count) => ok(`"${'x'.repeat(count)}"`, 't');
  const zeros = (count) => ok(`[${'0, '.repeat(count - 1)}0]`, 'i');
  const fulls = (count) => ok(`[${'255, '.repeat(count - 1)}255]`, 'i');
  // [name, record, content length when accepted or null, most characters looked at]
  const rows = [
    ['plain text at the limit', () => plain(MAX_TEXT_LENGTH), MAX_TEXT_LENGTH, MAX_TEXT_LENGTH + 2],
    ['\\" pairs at the limit', () => quotes(MAX_TEXT_LENGTH), MAX_TEXT_LENGTH, MAX_TEXT_BODY],
    ['\\" pairs and a trailing backslash at the limit', () => quotes(MAX_TEXT_LENGTH - 1, '\\'), MAX_TEXT_LENGTH,
      MAX_TEXT_BODY],
    ['\\" pairs and a letter at the limit', () => quotes(MAX_TEXT_LENGTH - 1, 'x'), MAX_TEXT_LENGTH, MAX_TEXT_BODY],
    ['plain text one over the limit', () => plain(MAX_TEXT_LENGTH + 1), null, MAX_TEXT_LENGTH + 3],
    ['\\" pairs one over the limit', () => quotes(MAX_TEXT_LENGTH + 1), null, 0],
    ['\\" pairs and a letter one over the limit', () => quotes(MAX_TEXT_LENGTH, 'x'), null, 0],
    ['\\" pairs and two letters one over the limit', () => quotes(MAX_TEXT_LENGTH - 1, 'xx'), null, MAX_TEXT_BODY],
    // The text is over the limit at its first \", long before its end.
    ['letters, then \\" past the limit', () => ok(`"${'x'.repeat(MAX_TEXT_LENGTH)}\\"${'x'.repeat(MAX_TEXT_LENGTH - 3)}"`, 't'),
      null, MAX_TEXT_LENGTH + 3],
    ['\\" pairs far over the limit', () => quotes(FAR / 2), null, 0],
    ['plain text far over the limit', () => plain(FAR), null, 0],
    ['picture at the limit, every byte 0', () => zeros(MAX_PICTURE_BYTES), MAX_PICTURE_BYTES, 3 * MAX_PICTURE_BYTES],
    ['picture at the limit, every byte 255', () => fulls(MAX_PICTURE_BYTES), MAX_PICTURE_BYTES, 5 * MAX_PICTURE_BYTES],
    ['picture one byte over the limit, stopped at that byte', () => zeros(MAX_PICTURE_BYTES * 1.5), null,
      3 * MAX_PICTURE_BYTES + 3],
    ['picture one byte over the limit, every byte 255', () => fulls(MAX_PICTURE_BYTES + 1), null, 0],
  ];
  for (const [name, make, accepted, mostLooked] of rows) {
    it(name, () => {
      const meter = { steps: 0 };
      const record = make();
      const parsed = parseRecord(record, 'user7', meter);
      if (accepted === null) {
        assert.equal(parsed, null);
      } else {
        assert.equal(parsed.content.length, accepted);
        // Nothing is accepted unread.
        const contentLength = record.length - ok('', parsed.type).length;
        assert.ok(meter.steps >= contentLength, `looked at ${meter.steps} of ${contentLength} characters`);
      }
      assert.ok(meter.steps <= mostLooked, `looked at ${meter.steps} characters, at most ${mostLooked} expected`);
    });
  }
});

// The work for any record grows at most with its length: each content
// character is looked at once, a wrong end of a channel holding what follows
// a channel costs a few characters more, and a text never costs more than
// its longest valid form.
describe('work in proportion to the record', () => {
  const shapes = [
    ['plain text', (n) => rec(-1, 'u', 'c', `"${'x'.repeat(n)}"`, 't')],
    ['\\" pairs', (n) => rec(-1, 'u', 'c', `"${'\\"'.repeat(n / 2)}"`, 't')],
    ['backslashes', (n) => rec(-1, 'u', 'c', `"${'\\'.repeat(n)}"`, 't')],
    ['\\" pairs, then a bare quote', (n) => rec(-1, 'u', 'c', `"${'\\"'.repeat(n / 2)}"x"`, 't')],
    ['a text after a channel holding what follows a channel', (n) =>
      rec(-1, 'u', 'c", content: "d', `"${'\\"'.repeat(n / 2)}"`, 't')],
    ['a trailing backslash after that channel', (n) =>
      rec(-1, 'u', 'a\\", content: "x', `"${'\\"'.repeat(n / 2)}"`, 't')],
    ['picture', (n) => rec(-1, 'u', 'c', `[${'255, '.repeat(n / 5)}255]`, 'i')],
    ['picture with a bad last byte', (n) => rec(-1, 'u', 'c', `[${'255, '.repeat(n / 5)}256]`, 'i')],
    ['picture after a channel holding what follows a channel', (n) =>
      rec(-1, 'u', 'c", content: [1', `[${'1, '.repeat(n / 3)}1]`, 'i')],
    ['a request after a long text', (n) => rec(-1, 'u', 'c', `"${'x'.repeat(n)}"`, 'r')],
  ];
  const MAX_TEXT_BODY = 2 * MAX_TEXT_LENGTH + 2;
  for (const [name, make] of shapes) {
    it(name, () => {
      for (const size of [600, 30000, 3000000]) {
        const record = make(size);
        const meter = { steps: 0 };
        parseRecord(record, 'u', meter);
        assert.ok(meter.steps <= record.length, `${size}: looked at ${meter.steps} of ${record.length} characters`);
        if (record.endsWith('type: t}')) {
          assert.ok(meter.steps <= MAX_TEXT_BODY + 32, `${size}: looked at ${meter.steps} characters of a text`);
        }
      }
    });
  }
});
