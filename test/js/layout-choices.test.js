'use strict';
// Fonts whose layout a decoder could choose in more than one way come out as
// fixed bytes, the same on both backends (npm test runs this file on each)
// and whether the block is taken whole or in parts:
// - a directory that lists tags more than once, with more tables than a
//   sort leaves in order by chance: records with equal tags keep the order
//   in which the directory (or the collection's font) lists them, and the
//   checksum adjustment goes to the first head;
// - a transformed glyf whose indexFormat disagrees with head: head comes out
//   naming the loca format that was written.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const { decode } = require('../..');
const sfnt = require('../support/sfnt');
const { buildWoff2, encodeFont } = require('../support/woff2-encoder');
const { buildSfnt } = require('../support/synth-font');
const { assertSameFont } = require('./helpers/compare');

const katexBytes = fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'katex-main-regular.ttf'));
const katex = sfnt.parseSfnt(katexBytes);
const sha256 = (b) => crypto.createHash('sha256').update(b).digest('hex');
const SMALL_WINDOW = 10; // 1 KiB: the block comes in many parts

// Decodes the block whole and in parts; both must give the same bytes.
function decodeBoth(build) {
  const whole = decode(build(undefined));
  assert.ok(decode(build(SMALL_WINDOW)).equals(whole), 'the same bytes from a block in parts');
  return whole;
}

const headOf = (revision) => {
  const h = Buffer.from(katex.tables.get('head'));
  h.writeUInt32BE(revision, 4); // fontRevision tells the two heads apart
  h.fill(0, 8, 12);
  return h;
};

// katex's 14 tables as stored, and a second head, cmap and name, six more
// tables: 23 in all, a second head and cmap listed before the first ones.
const DUPLICATES = [
  { tag: 'head', data: headOf(0x00020000) },
  { tag: 'cmap', data: Buffer.from('second cmap!') },
  ...katex.records.map((r) => ({ tag: r.tag, data: r.tag === 'head' ? headOf(0x00010000) : katex.tables.get(r.tag) })),
  { tag: 'name', data: Buffer.from('second name') },
  ...['GDEF', 'GPOS', 'GSUB', 'kern', 'meta', 'zzzz'].map((tag) => ({ tag, data: Buffer.from(`table ${tag}`) })),
];

test('tables listed twice keep the order in which they are listed', () => {
  const out = decodeBoth((window) => buildWoff2({ tables: DUPLICATES, window }));
  assert.equal(sha256(out), 'ce3ecdbef6ecaf095a737446ad0744987d1a4dd97ca0b17999c653dc4eeb000d');
  const font = sfnt.parseSfnt(out);
  assert.equal(font.numTables, DUPLICATES.length);
  const listed = (tag) => font.records.filter((r) => r.tag === tag).map((r) => out.subarray(r.offset, r.offset + r.length));
  const [firstHead, secondHead] = listed('head');
  assert.equal(firstHead.readUInt32BE(4), 0x00020000, 'the head listed first comes first');
  assert.equal(secondHead.readUInt32BE(4), 0x00010000);
  assert.equal(listed('cmap')[0].toString(), 'second cmap!');
  assert.equal(listed('name')[1].toString(), 'second name');
  // The first head takes the adjustment; the other keeps 0 there.
  assert.equal(sfnt.tableChecksum(out), 0xb1b0afba);
  assert.notEqual(firstHead.readUInt32BE(8), 0);
  assert.equal(secondHead.readUInt32BE(8), 0);
});

test("a collection's font keeps the order in which it lists tables of one tag", () => {
  // Font 1 lists the two cmap and the two head tables the other way round.
  const all = DUPLICATES.map((_, i) => i);
  const swapped = [3, 2, ...all.slice(4), 1, 0];
  const collection = { fonts: [{ flavor: '\0\x01\0\0', indices: all }, { flavor: '\0\x01\0\0', indices: swapped }] };
  const out = decodeBoth((window) => buildWoff2({ tables: DUPLICATES, collection, window }));
  assert.equal(sha256(out), 'aa99f908ba534b76205fdc06b0dfdb082b18203684788474ff66779b915505f7');
  const ttc = sfnt.parseTtc(out);
  const heads = (font) => font.records.filter((r) => r.tag === 'head').map((r) => out.readUInt32BE(r.offset + 4));
  const cmaps = (font) => font.records.filter((r) => r.tag === 'cmap').map((r) => r.length);
  assert.deepEqual(heads(ttc.fonts[0]), [0x00020000, 0x00010000]);
  assert.deepEqual(heads(ttc.fonts[1]), [0x00010000, 0x00020000]);
  assert.deepEqual(cmaps(ttc.fonts[0]), [12, katex.tables.get('cmap').length]);
  assert.deepEqual(cmaps(ttc.fonts[1]), [katex.tables.get('cmap').length, 12]);
});

// katex with the long loca format: loca rewritten, head saying so.
function withLongLoca(font) {
  const short = font.tables.get('loca');
  const long = Buffer.alloc(short.length * 2);
  for (let i = 0; i < short.length / 2; i++) long.writeUInt32BE(short.readUInt16BE(2 * i) * 2, 4 * i);
  const head = Buffer.from(font.tables.get('head'));
  head.writeInt16BE(1, 50);
  const tables = font.records.map((r) => ({ tag: r.tag, data: r.tag === 'loca' ? long : r.tag === 'head' ? head : font.tables.get(r.tag) }));
  return buildSfnt(tables);
}

test('head names the loca format that the transformed glyf was rebuilt in', () => {
  const cases = [
    // [name, the font (head's format), the transformed glyf's indexFormat, sha256 of the output]
    ['short loca in head, long in the transformed glyf', katexBytes, 1,
      '541a2238bf940c84a273579a638639c272f8a74b2535e3dcae4158b089e60ba3'],
    ['long loca in head, short in the transformed glyf', withLongLoca(katex), 0,
      '63d55f3f7e00c6de29407ca30480efda02cb4c2f835fe25fbe59a2287f5c2934'],
  ];
  for (const [name, font, indexFormat, expected] of cases) {
    const out = decodeBoth((window) => encodeFont(font, { indexFormat, window }));
    assert.equal(sha256(out), expected, name);
    const decoded = sfnt.checkSfntStructure(out); // checksums and checkSumAdjustment
    assert.equal(sfnt.readIndexToLocFormat(decoded.tables.get('head')), indexFormat, name);
    const numGlyphs = sfnt.readNumGlyphs(katex.tables.get('maxp'));
    assert.equal(decoded.tables.get('loca').length, (numGlyphs + 1) * (indexFormat ? 4 : 2), name);
    // Every table as it was, head but its indexToLocFormat, and every glyph
    // as read through that format.
    const expectedHead = Buffer.from(katex.tables.get('head'));
    expectedHead.writeInt16BE(indexFormat, 50);
    assertSameFont(decoded, katex, {
      glyphs: true,
      head: (_, got) => assert.ok(got.subarray(12).equals(expectedHead.subarray(12)), `${name}: head`),
    });
  }
});
