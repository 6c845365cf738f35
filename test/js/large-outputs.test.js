'use strict';
// Outputs of megabytes: decode builds them in pages mapped for the call
// (huge pages where the system has them) and copies them out 256 KiB at a
// time; decodeAsync in memory of the pool thread's, which the result
// keeps. Sizes a little past a huge page, between two and an odd number of
// bytes past a page, so that the last step of the copy falls inside a page.

const test = require('node:test');
const assert = require('node:assert/strict');

const { decode, decodeAsync } = require('../..');
const { encodeFont } = require('../support/woff2-encoder');
const { makeTrueTypeFont } = require('../support/synth-font');
const sfnt = require('../support/sfnt');

const MiB = 1024 * 1024;

// A TrueType font (glyf transformed: its output's bound lies above its size)
// that carries `fill` bytes of a stored table of its own.
function fontWith(fill, seed) {
  const data = Buffer.alloc(fill);
  for (let i = 0; i + 4 <= fill; i += 4) data.writeUInt32BE(((i + seed) * 2654435761) >>> 0, i);
  return encodeFont(makeTrueTypeFont({ numGlyphs: 300, seed, extraTables: [{ tag: 'zfil', data }] }), { quality: 1 });
}

const inputs = [
  ['just past a huge page', fontWith(2 * MiB + 6, 1)],
  ['past two huge pages and a part', fontWith(4 * MiB + 513 * 1024 + 3, 2)],
  ['under a huge page, over the kept memory', fontWith(1536 * 1024 + 1, 3)],
];

test('large outputs: decode and decodeAsync give the same whole font, each in memory of its own', async () => {
  for (const [name, input] of inputs) {
    const expected = decode(input);
    assert.ok(expected.length > 1024 * 1024, name);
    sfnt.checkSfntStructure(expected);
    const results = await Promise.all(Array.from({ length: 6 }, () => decodeAsync(input)));
    results.push(decode(input));
    const seen = new Set();
    for (const out of results) {
      assert.ok(out.equals(expected), name);
      assert.equal(out.byteOffset, 0, name);
      // The WebAssembly backend may leave a result in zlib's output chunk,
      // zeroed past the font, when that is at most an eighth larger.
      assert.ok(out.buffer.byteLength <= out.length + Math.floor(out.length / 8), name);
      assert.ok(!seen.has(out.buffer), `${name}: two results share memory`);
      seen.add(out.buffer);
    }
  }
});

test('large outputs: a decodeAsync result stays whole and readable after others are collected', async () => {
  const [, input] = inputs[1];
  const kept = await decodeAsync(input);
  const copy = Buffer.from(kept);
  for (let i = 0; i < 8; i++) await decodeAsync(input);
  await new Promise((resolve) => setImmediate(resolve));
  if (global.gc) global.gc();
  assert.ok(kept.equals(copy));
  kept.fill(0x5a, kept.length - 7);  // the last page is writable to the end
  assert.equal(kept[kept.length - 1], 0x5a);
});

// A decode that fails once its output's memory is taken (the stream cut
// short past its first part) gives it back: thirty failures of a 4.7 MB
// font would otherwise keep 140 MB.
test('large outputs: failing decodeAsync calls keep no memory', async () => {
  const [, input] = inputs[1];
  const cut = input.subarray(0, input.length - 1000);
  const fail = () => decodeAsync(cut).then(() => assert.fail('the cut font decoded'), (err) => err);
  for (let i = 0; i < 4; i++) await fail();
  const before = process.memoryUsage().rss;
  for (let i = 0; i < 30; i++) await fail();
  const grown = process.memoryUsage().rss - before;
  assert.ok(grown < 48 * MiB, `RSS grew by ${(grown / MiB).toFixed(1)} MiB`);
});
