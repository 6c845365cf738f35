'use strict';
// The JavaScript face of the module: what `decode` accepts, what it returns,
// and how its errors look.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const unwoff2 = require('../..');
const { woff2Header } = require('../support/woff2-encoder');
const { decode } = unwoff2;

const fixtures = path.join(__dirname, '..', 'fixtures');
const read = (name) => fs.readFileSync(path.join(fixtures, name));

test('the package exports decode, decodeAsync, encode, encodeAsync, inspect, validate, validateAsync, its backend and simd; the native module what they are built on', () => {
  assert.deepEqual(Object.keys(unwoff2), ['decode', 'decodeAsync', 'encode', 'encodeAsync', 'inspect', 'validate', 'validateAsync', 'backend', 'simd']);
  assert.equal(unwoff2.backend, process.env.UNWOFF2_BACKEND || 'native');
  assert.equal(unwoff2.decodeAsync.name, 'decodeAsync');
  assert.equal(unwoff2.encodeAsync.name, 'encodeAsync');
  assert.equal(typeof decode, 'function');
  assert.equal(decode.name, 'decode');
  const native = require(require('../../scripts/common').builtModule);
  assert.deepEqual(Object.keys(native), ['decode', 'decodeAsync', 'encode', 'encodeAsync', 'inspect', 'validate', 'validateAsync', 'checkMetadata', 'simd']);
  assert.equal(unwoff2.simd, unwoff2.backend === 'wasm' ? 'simd128' : native.simd);
});

test('binding errors carry the Node-API status name as code', () => {
  const cases = [
    { args: [], code: 'InvalidArg', message: 'Failed to create reference from Buffer' },
    { args: [42], code: 'InvalidArg', message: 'Failed to create reference from Buffer' },
    { args: [{}], code: 'InvalidArg', message: 'Failed to get Buffer pointer and length' },
    { args: ['wOF2'], code: 'InvalidArg', message: 'Failed to create reference from Buffer' },
  ];
  for (const c of cases) {
    assert.throws(() => decode(...c.args), (err) => {
      assert.ok(err instanceof Error);
      assert.equal(err.code, c.code, `code for ${JSON.stringify(c.args)}`);
      assert.equal(err.message, c.message);
      return true;
    });
  }
});

test('decode errors have the failure text as message and Invalid or Unsupported as code', () => {
  assert.throws(() => decode(Buffer.alloc(0)), { message: 'Truncated header', code: 'Invalid' });
  assert.throws(() => decode(Buffer.alloc(10)), { message: 'Truncated header', code: 'Invalid' });
  assert.throws(() => decode(Buffer.alloc(48)), { message: 'Invalid magic word', code: 'Invalid' });
  const woff2 = Buffer.from(read('katex-main-regular.woff2'));
  woff2.write('true', 4, 'latin1');
  assert.throws(() => decode(woff2), { message: 'Invalid font flavor', code: 'Invalid' });
  // the module keeps working after a failure
  assert.ok(decode(read('katex-main-regular.woff2')).length > 0);
});

test('a transformed hmtx table is reported as Unsupported', () => {
  // header, one hmtx entry with transform version 2, and an empty Brotli stream
  const header = woff2Header({ flavor: 0x00010000, numTables: 1 });
  const zlib = require('node:zlib');
  const block = zlib.brotliCompressSync(Buffer.alloc(4));
  const input = Buffer.concat([header, Buffer.from([0x83, 0x04, 0x04]), block]);
  assert.throws(() => decode(input), { message: 'Unsupported feature: transformed hmtx table', code: 'Unsupported' });
});

test('two calls give two distinct, equal Buffers and leave the input unchanged', () => {
  const input = read('font-awesome-4-webfont.woff2');
  const copy = Buffer.from(input);
  const a = decode(input);
  const b = decode(input, 'ignored second argument');
  assert.ok(Buffer.isBuffer(a) && Buffer.isBuffer(b));
  assert.notEqual(a, b);
  assert.notEqual(a.buffer, b.buffer);
  assert.ok(a.equals(b));
  assert.ok(input.equals(copy));
});

test('every typed array, DataView, ArrayBuffer and SharedArrayBuffer decodes the bytes it holds', () => {
  const input = read('source-code-pro-it-otf.woff2');
  const expected = decode(input);
  // the file at an odd offset inside a larger ArrayBuffer, for the views
  const padded = Buffer.concat([Buffer.from([1, 2, 3]), input, Buffer.from([4, 5])]);
  const aligned = Buffer.concat([Buffer.from([1, 2, 3, 4]), input]);
  const shared = new SharedArrayBuffer(input.length);
  new Uint8Array(shared).set(input);
  assert.equal(input.length % 4, 0, 'the fixture fills a Uint32Array');
  const cases = {
    Uint8Array: new Uint8Array(input),
    'Buffer slice': padded.subarray(3, 3 + input.length),
    DataView: new DataView(padded.buffer, padded.byteOffset + 3, input.length),
    Uint32Array: new Uint32Array(aligned.buffer, aligned.byteOffset + 4, input.length / 4),
    ArrayBuffer: new Uint8Array(input).buffer,
    SharedArrayBuffer: shared,
  };
  for (const [name, value] of Object.entries(cases)) assert.ok(decode(value).equals(expected), name);

  // an empty or detached ArrayBuffer is no bytes, as an empty view is
  const detached = new ArrayBuffer(64);
  structuredClone(detached, { transfer: [detached] });
  for (const empty of [new ArrayBuffer(0), new SharedArrayBuffer(0), detached]) {
    assert.throws(() => decode(empty), { code: 'Invalid', message: 'Truncated header' });
  }
  // anything else keeps the binding's error
  for (const other of [[0x77, 0x4f, 0x46, 0x32], { byteLength: 4 }, new Map()]) {
    assert.throws(() => decode(other), { code: 'InvalidArg', message: 'Failed to get Buffer pointer and length' });
  }
});

// A result's memory (result.buffer) holds the font and nothing else: no
// bytes that the process held before, and at most an eighth more than the
// font, all zero. Memory freed just before each decode is filled with a
// marker, so that a result carrying old heap contents shows it. The large
// font's output (over 1 MiB) goes through memory mapped for the call, the
// others through memory each thread keeps.
test('a result\'s memory holds the font alone, not what the heap held before', () => {
  const { encodeFont, encodeCollection } = require('../support/woff2-encoder');
  const { makeTrueTypeFont, makeSmallTrueTypeFont } = require('../support/synth-font');
  const sfnt = require('../support/sfnt');
  const filler = Buffer.alloc(1536 * 1024);
  for (let i = 0; i < filler.length; i += 4) filler.writeUInt32BE((i * 2654435761) >>> 0, i);
  const large = encodeFont(makeTrueTypeFont({ numGlyphs: 300, extraTables: [{ tag: 'zfil', data: filler }] }), { quality: 1 });
  const inputs = {
    katex: read('katex-main-regular.woff2'),
    'font-awesome': read('font-awesome-4-webfont.woff2'),
    'source-code-pro (CFF)': read('source-code-pro-it-otf.woff2'),
    collection: encodeCollection([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 })]),
    large,
  };
  const marker = Buffer.from('STALE-HEAP-MARKER');
  const expected = Object.fromEntries(Object.entries(inputs).map(([name, input]) => [name, decode(input)]));
  assert.ok(expected.large.length > 1024 * 1024);
  sfnt.checkSfntStructure(expected.large);

  for (let round = 0; round < 40; round++) {
    for (const [name, input] of Object.entries(inputs)) {
      // Buffers of about the output's size, filled with the marker and dropped
      for (let i = 0; i < 8; i++) {
        Buffer.allocUnsafeSlow(expected[name].length + 4096 * i).fill(marker);
      }
      const out = decode(input);
      assert.ok(out.equals(expected[name]), name);
      const memory = Buffer.from(out.buffer);
      assert.ok(memory.byteLength === out.length || memory.byteLength <= out.length * 9 / 8,
        `${name}: ${memory.byteLength} bytes of memory for a ${out.length}-byte font`);
      assert.equal(memory.indexOf(marker), -1, `${name}: the marker in result.buffer`);
      const outside = Buffer.concat([memory.subarray(0, out.byteOffset), memory.subarray(out.byteOffset + out.length)]);
      assert.ok(outside.every((b) => b === 0), `${name}: non-zero bytes past the font`);
    }
  }
});
