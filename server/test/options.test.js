'use strict';

// The command line: the limits' flags, their defaults and what is refused.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { parseOptions } = require('../lib/options');

const LIMIT_DEFAULTS = {
  messageRate: 5, messageBurst: 20, pictureRate: 1, pictureBurst: 3, typingRate: 2, connectionsPerAddress: 5,
};
const limitsOf = (options) => Object.fromEntries(Object.keys(LIMIT_DEFAULTS).map((key) => [key, options[key]]));

describe('options', () => {
  it('limits by default', () => {
    assert.deepEqual(limitsOf(parseOptions(['--memory'])), LIMIT_DEFAULTS);
  });

  const ACCEPTED = [
    [['--message-rate', '10', '--message-burst', '50'], { messageRate: 10, messageBurst: 50 }],
    [['--picture-rate', '2', '--picture-burst', '6'], { pictureRate: 2, pictureBurst: 6 }],
    [['--typing-rate', '4'], { typingRate: 4 }],
    [['--connections-per-address', '12'], { connectionsPerAddress: 12 }],
    [['--message-rate', '0', '--picture-rate', '0', '--typing-rate', '0', '--connections-per-address', '0'],
      { messageRate: 0, pictureRate: 0, typingRate: 0, connectionsPerAddress: 0 }],
  ];
  for (const [argv, changed] of ACCEPTED) {
    it(`reads ${argv.join(' ')}`, () => {
      const options = parseOptions(['--memory', ...argv]);
      assert.deepEqual(limitsOf(options), { ...LIMIT_DEFAULTS, ...changed });
      assert.deepEqual(options.store, { kind: 'memory' });
    });
  }

  const REFUSED = [
    [['--message-rate', '-1'], /--message-rate must be a whole number/],
    [['--message-burst', '2.5'], /--message-burst must be a whole number/],
    [['--picture-rate', 'fast'], /--picture-rate must be a whole number/],
    [['--typing-rate', '1000001'], /--typing-rate must lie in 0..1000000/],
    [['--connections-per-address'], /unknown or incomplete option "--connections-per-address"/],
    [['--connections-per-address', ''], /must be a whole number/],
    [['--typing-burst', '3'], /unknown or incomplete option "--typing-burst"/],
  ];
  for (const [argv, message] of REFUSED) {
    it(`refuses ${JSON.stringify(argv)}`, () => {
      assert.throws(() => parseOptions(argv), message);
    });
  }
});
