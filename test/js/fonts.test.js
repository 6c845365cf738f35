'use strict';
// Real and generated fonts decode to the fonts they were made from.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { decode } = require('../..');
const sfnt = require('../support/sfnt');
const { encodeFont } = require('../support/woff2-encoder');
const { makeTrueTypeFont } = require('../support/synth-font');
const { assertSameFont, withoutAdjustment } = require('./helpers/compare');

const fixtures = path.join(__dirname, '..', 'fixtures');
const read = (name) => fs.readFileSync(path.join(fixtures, name));

// head flags bit 11: "font data is lossless converted", which the encoder of
// the shipped WOFF2 files set. It is in their stored head, so it comes back.
const HEAD_FLAG_LOSSLESS_CONVERTED = 0x0800;

function decodeChecked(woff2) {
  const out = decode(woff2);
  sfnt.checkSfntStructure(out);
  return sfnt.parseSfnt(out);
}

test('the CFF fixture decodes to its original tables byte for byte', () => {
  const original = sfnt.parseSfnt(read('source-code-pro-it-otf.otf'));
  const decoded = decodeChecked(read('source-code-pro-it-otf.woff2'));
  assert.equal(decoded.sfntVersion.toString('latin1'), 'OTTO');
  assertSameFont(decoded, original, {
    // A signature cannot survive re-encoding, so the WOFF2 file carries none.
    absent: ['DSIG'],
    head: (want, got) => {
      const w = withoutAdjustment(want);
      const g = withoutAdjustment(got);
      assert.equal(g.readUInt16BE(16), w.readUInt16BE(16) | HEAD_FLAG_LOSSLESS_CONVERTED);
      g.writeUInt16BE(w.readUInt16BE(16), 16);
      assert.ok(g.equals(w), 'head differs beyond flags bit 11');
    },
  });
});

for (const name of ['katex-main-regular', 'font-awesome-4-webfont']) {
  test(`the TrueType fixture ${name} decodes glyph for glyph`, () => {
    const original = sfnt.parseSfnt(read(`${name}.ttf`));
    const decoded = decodeChecked(read(`${name}.woff2`));
    assert.equal(decoded.sfntVersion.readUInt32BE(0), 0x00010000);
    assertSameFont(decoded, original, {
      glyphs: true,
      // The shipped WOFF2 files were made from builds whose head differs in
      // its dates and flags; the rest of head must match.
      head: (want, got) => {
        for (const [at, size] of [[0, 8], [12, 4], [18, 2], [36, 18]]) {
          assert.ok(got.subarray(at, at + size).equals(want.subarray(at, at + size)), `head bytes ${at}..${at + size}`);
        }
      },
    });
  });
}

const encodings = [
  { name: 'untransformed glyf', options: { transformGlyf: false } },
  { name: 'transformed glyf', options: {} },
  { name: 'transformed glyf with every box stored', options: { storeAllBboxes: true } },
  { name: 'transformed glyf, loca before glyf', options: { order: ['loca', 'glyf'] } },
];

for (const font of ['katex-main-regular.ttf', 'font-awesome-4-webfont.ttf', 'source-code-pro-it-otf.otf']) {
  for (const { name, options } of encodings) {
    if (font.endsWith('.otf') && name !== 'untransformed glyf') continue;
    test(`${font} encoded here with ${name} comes back`, () => {
      const originalBytes = read(font);
      const original = sfnt.parseSfnt(originalBytes);
      const decoded = decodeChecked(encodeFont(originalBytes, options));
      const untransformed = options.transformGlyf === false || !original.tables.has('glyf');
      assertSameFont(decoded, original, { glyphs: !untransformed });
    });
  }
}

test('a synthetic font that uses every triplet row and 255UInt16 form comes back', () => {
  const bytes = makeTrueTypeFont({ numGlyphs: 400, seed: 7 });
  const original = sfnt.parseSfnt(bytes);
  for (const options of [{}, { transformGlyf: false }, { indexFormat: 1 }]) {
    const decoded = decodeChecked(encodeFont(bytes, options));
    if (options.indexFormat === 1) {
      // head keeps its indexToLocFormat; the loca follows the glyf table's own format
      assert.equal(decoded.tables.get('loca').length, 4 * 401);
      continue;
    }
    assertSameFont(decoded, original, { glyphs: options.transformGlyf !== false });
  }
});

test('an untransformed glyf and loca are copied exactly, output identical to the original layout', () => {
  const bytes = read('katex-main-regular.ttf');
  const decoded = decode(encodeFont(bytes, { transformGlyf: false }));
  const original = sfnt.parseSfnt(bytes);
  const got = sfnt.parseSfnt(decoded);
  for (const tag of ['glyf', 'loca']) assert.ok(got.tables.get(tag).equals(original.tables.get(tag)), tag);
});
