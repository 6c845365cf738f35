'use strict';
// Font collections come back as TrueType collections whose fonts equal the
// fonts they were made from, with shared tables stored once.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { decode } = require('../..');
const sfnt = require('../support/sfnt');
const { encodeCollection } = require('../support/woff2-encoder');
const { makeSmallTrueTypeFont, buildSfnt, buildTtc } = require('../support/synth-font');
const { assertSameFont } = require('./helpers/compare');

const read = (name) => fs.readFileSync(path.join(__dirname, '..', 'fixtures', name));

// A copy of a font with one table replaced.
function withTable(fontBytes, tag, data) {
  const font = sfnt.parseSfnt(fontBytes);
  const tables = font.records.map((r) => ({ tag: r.tag, data: r.tag === tag ? data : font.tables.get(r.tag) }));
  return buildSfnt(tables, { flavor: font.sfntVersion.toString('latin1') });
}

// Decodes, checks the collection's structure and layout, and compares each
// font with its original. Returns the parsed collection.
function decodeCollection(woff2, originals, { glyphs = true } = {}) {
  const out = decode(woff2);
  sfnt.checkSfntStructure(out, { collection: true });
  const ttc = sfnt.parseTtc(out);
  assert.equal(ttc.version, 0x00010000);
  assert.equal(ttc.numFonts, originals.length);
  let at = 12 + 4 * originals.length;
  ttc.fonts.forEach((font, i) => {
    assert.equal(ttc.offsets[i], at, `offset table of font ${i}`);
    at += 12 + 16 * font.numTables;
    assertSameFont(font, sfnt.parseSfnt(originals[i]), { glyphs });
  });
  const firstData = Math.min(...ttc.fonts.flatMap((f) => f.records.map((r) => r.offset)));
  assert.equal(firstData, at, 'table data follow the last offset table');
  return ttc;
}

const offsetOf = (font, tag) => font.records.find((r) => r.tag === tag).offset;

// Two variants share every table but glyf and loca (head too, with a fixed adjustment).
const variants = [0, 1, 2].map((variant) => makeSmallTrueTypeFont({ variant, checkSumAdjustment: 0 }));

for (const transformGlyf of [true, false]) {
  test(`fonts with outlines of their own (glyf ${transformGlyf ? '' : 'un'}transformed)`, () => {
    const fonts = variants.slice(0, 2);
    const ttc = decodeCollection(encodeCollection(fonts, { transformGlyf }), fonts);
    const [a, b] = ttc.fonts;
    for (const tag of ['cmap', 'head', 'hhea', 'hmtx', 'maxp', 'name', 'post']) {
      assert.equal(offsetOf(a, tag), offsetOf(b, tag), `${tag} is stored once`);
    }
    assert.notEqual(offsetOf(a, 'glyf'), offsetOf(b, 'glyf'));
    assert.notEqual(offsetOf(a, 'loca'), offsetOf(b, 'loca'));
  });
}

test('three fonts, the last two sharing glyf and loca', () => {
  const renamed = withTable(variants[1], 'name', Buffer.from('another name table'));
  const fonts = [variants[0], variants[1], renamed];
  const ttc = decodeCollection(encodeCollection(fonts), fonts);
  assert.equal(offsetOf(ttc.fonts[1], 'glyf'), offsetOf(ttc.fonts[2], 'glyf'));
  assert.equal(offsetOf(ttc.fonts[1], 'loca'), offsetOf(ttc.fonts[2], 'loca'));
  assert.notEqual(offsetOf(ttc.fonts[1], 'name'), offsetOf(ttc.fonts[2], 'name'));
});

test('a CFF collection', () => {
  const otf = read('source-code-pro-it-otf.otf');
  const fonts = [otf, withTable(otf, 'name', Buffer.from('second face'))];
  const ttc = decodeCollection(encodeCollection(fonts), fonts);
  for (const font of ttc.fonts) assert.equal(font.sfntVersion.toString('latin1'), 'OTTO');
  assert.equal(offsetOf(ttc.fonts[0], 'CFF '), offsetOf(ttc.fonts[1], 'CFF '));
});

test('a collection made from a TrueType collection file, version 2.0 written as 1.0', () => {
  const fonts = variants;
  const ttcIn = buildTtc(fonts, { version: 0x00020000 });
  const v2 = decode(encodeCollection(ttcIn));
  const v1 = decode(encodeCollection(ttcIn, { version: 0x00010000 }));
  assert.ok(v1.equals(v2));
  decodeCollection(encodeCollection(ttcIn), fonts);
});

test('a transformed hmtx shared by fonts that share glyf is rebuilt once, right', () => {
  const renamed = withTable(variants[0], 'name', Buffer.from('renamed'));
  const fonts = [variants[0], renamed];
  for (const transformGlyf of [true, false]) {
    for (const flags of [1, 2, 3]) {
      const ttc = decodeCollection(encodeCollection(fonts, { transformGlyf, transformHmtx: flags }), fonts);
      assert.equal(offsetOf(ttc.fonts[0], 'hmtx'), offsetOf(ttc.fonts[1], 'hmtx'));
    }
  }
});

test('fonts that share a transformed hmtx but not its glyf are refused', () => {
  const woff2 = encodeCollection(variants.slice(0, 2), { transformHmtx: 3 });
  assert.throws(() => decode(woff2), {
    code: 'Invalid',
    message: 'fonts that share a transformed hmtx table do not share its glyf, hhea and maxp',
  });
});

test('a collection of no fonts is refused both ways, with the same error', async () => {
  const { decodeAsync, encode } = require('../..');
  const noFonts = { code: 'Invalid', message: 'Collection holds no fonts' };
  // A WOFF2 file whose collection directory lists no fonts.
  const woff2 = encodeCollection([]);
  assert.throws(() => decode(woff2), noFonts);
  await assert.rejects(decodeAsync(woff2), noFonts);
  // The TrueType collection that such a file would have decoded to.
  assert.throws(() => encode(Buffer.from('ttcf\0\x01\0\0\0\0\0\0', 'latin1')), noFonts);
  // and one font is enough both ways
  const one = decode(encodeCollection([makeSmallTrueTypeFont({ variant: 0 })]));
  assert.equal(sfnt.parseTtc(decode(encode(one))).numFonts, 1);
});
