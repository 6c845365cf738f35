'use strict';
// The WebAssembly backend's glyph loop (SIMD128 where the module has it)
// against the native module's, in one process, on many generated glyph
// sets: fonts of random glyphs (every point-delta band, contours of 1 to 40
// points so that every tail of an eight-point round occurs, overlap flags),
// the same fonts with random bytes of their transformed glyf table
// overwritten (flags and data that no longer agree, streams that end
// early), and the pixel font. Both backends must give the same bytes, or the
// same error. The unit tests cannot run wasm, so this is where its loop is
// held to the others.

const test = require('node:test');
const assert = require('node:assert/strict');

const native = require(require('../../scripts/common').builtModule);
const wasm = require('../../lib/wasm');
const { makeRng, makeTrueTypeFont, makePixelFont } = require('../support/synth-font');
const { buildWoff2, transformGlyf } = require('../support/woff2-encoder');
const sfnt = require('../support/sfnt');

function outcome(decode, input) {
  try {
    return decode(input);
  } catch (err) {
    return `${err.code}: ${err.message}`;
  }
}

function assertSame(input, what) {
  const expected = outcome(native.decode, input);
  const got = outcome(wasm.decode, input);
  if (typeof expected === 'string') {
    assert.equal(got, expected, what);
  } else {
    assert.ok(Buffer.isBuffer(got), `${what}: wasm failed with ${got}`);
    assert.ok(got.equals(expected), `${what}: wasm decodes to other bytes`);
  }
  return typeof expected !== 'string';
}

// The font as WOFF2 with a transformed glyf table, passed through `edit`
// (which may change its bytes in place) first.
function woff2With(font, edit = () => {}) {
  const parsed = sfnt.parseSfnt(font);
  const t = parsed.tables;
  const indexToLocFormat = sfnt.readIndexToLocFormat(t.get('head'));
  const numGlyphs = sfnt.readNumGlyphs(t.get('maxp'));
  const glyf = transformGlyf(t.get('glyf'), t.get('loca'), indexToLocFormat, numGlyphs);
  edit(glyf);
  const tables = parsed.records.map(({ tag }) => {
    if (tag === 'glyf') return { tag, data: glyf, transformVersion: 0, origLength: t.get('glyf').length };
    if (tag === 'loca') {
      const origLength = (numGlyphs + 1) * (indexToLocFormat ? 4 : 2);
      return { tag, data: Buffer.alloc(0), transformVersion: 0, origLength, transformLength: 0 };
    }
    return { tag, data: t.get(tag) };
  });
  return buildWoff2({ flavor: parsed.sfntVersion, tables, quality: 1 });
}

test('the wasm glyph loop writes the native bytes on random glyph sets, and fails alike on damaged ones', () => {
  assert.ok(['simd128', 'portable'].includes(wasm.simd), wasm.simd);
  const rng = makeRng(15);
  let decoded = 0;
  for (let seed = 1; seed <= 60; seed++) {
    const font = makeTrueTypeFont({
      numGlyphs: 20 + Math.floor(rng() * 40),
      seed,
      contoursPerGlyph: 1 + Math.floor(rng() * 4),
      pointsPerContour: 1 + Math.floor(rng() * 40),
      overlap: rng() < 0.5 ? 0 : 0.3,
    });
    if (assertSame(woff2With(font), `font ${seed}`)) decoded++;
    for (let m = 0; m < 4; m++) {
      const damaged = woff2With(font, (glyf) => {
        // Past the 36-byte header, whose sizes cut the streams.
        const edits = 1 + Math.floor(rng() * 4);
        for (let k = 0; k < edits; k++) glyf[36 + Math.floor(rng() * (glyf.length - 36))] = Math.floor(rng() * 256);
      });
      if (assertSame(damaged, `font ${seed}, damaged ${m}`)) decoded++;
    }
  }
  // Enough of them decode for the loop's output to be compared at all.
  assert.ok(decoded > 60, `only ${decoded} decoded`);
  assertSame(woff2With(makePixelFont({ numGlyphs: 300 })), 'pixel font');
});

test('the wasm glyph loop writes the native bytes on glyphs of hundreds of points, which it takes in blocks', () => {
  // Up to 30 contours of up to 60 points: glyphs of one to seven blocks of
  // 256 points, of every length modulo eight.
  const rng = makeRng(16);
  for (let seed = 101; seed <= 106; seed++) {
    const font = makeTrueTypeFont({ numGlyphs: 12, seed, contoursPerGlyph: 30, pointsPerContour: 60, overlap: 0.3 });
    assertSame(woff2With(font), `font ${seed}`);
    for (let m = 0; m < 3; m++) {
      const damaged = woff2With(font, (glyf) => {
        glyf[36 + Math.floor(rng() * (glyf.length - 36))] = Math.floor(rng() * 256);
      });
      assertSame(damaged, `font ${seed}, damaged ${m}`);
    }
  }
});
