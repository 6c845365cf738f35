'use strict';
// encode(): fonts and collections to WOFF2, judged by decoding the result
// and comparing it with the original table for table and glyph for glyph,
// and by reading the WOFF2 file's own directory and streams.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { encode, decode } = require('../..');
const sfnt = require('../support/sfnt');
const { makeTrueTypeFont, makeSmallTrueTypeFont, buildSfnt, buildTtc, writeSimpleGlyph } = require('../support/synth-font');
const { assertSameFont } = require('./helpers/compare');
const { readWoff2, readTransformedGlyf } = require('../support/woff2-reader');

const fixtures = path.join(__dirname, '..', 'fixtures');
const read = (name) => fs.readFileSync(path.join(fixtures, name));

const HEAD_FLAGS = 16;
const BIT_11 = 0x0800;

// head comes back with bit 11 of its flags set and its checkSumAdjustment
// recomputed; every other byte is the original's.
function headWithBit11(original, decoded, { indexToLocFormat } = {}) {
  const want = Buffer.from(original);
  want.writeUInt16BE(want.readUInt16BE(HEAD_FLAGS) | BIT_11, HEAD_FLAGS);
  if (indexToLocFormat !== undefined) want.writeInt16BE(indexToLocFormat, 50);
  want.fill(0, 8, 12);
  const got = Buffer.from(decoded);
  got.fill(0, 8, 12);
  assert.ok(got.equals(want), 'head: only checkSumAdjustment and bit 11 may change');
}

// The first point's OVERLAP_SIMPLE flag of every simple glyph comes back.
function assertSameOverlap(decoded, original) {
  if (!original.tables.has('glyf')) return;
  const got = sfnt.fontGlyphs(decoded);
  const want = sfnt.fontGlyphs(original);
  want.forEach((w, i) => {
    if (w && w.points && w.points.length) assert.equal(got[i].points[0].overlap, w.points[0].overlap, `glyph ${i} overlap`);
  });
}

// indexToLocFormat: the format each decoded head must give, where the
// encoder turned short loca offsets long.
function assertRoundTrip(input, woff2 = encode(input), { indexToLocFormat } = {}) {
  const out = decode(woff2);
  const collection = input.toString('latin1', 0, 4) === 'ttcf';
  sfnt.checkSfntStructure(out, { collection });
  const originals = collection ? sfnt.parseTtc(input).fonts : [sfnt.parseSfnt(input)];
  const decoded = collection ? sfnt.parseTtc(out).fonts : [sfnt.parseSfnt(out)];
  assert.equal(decoded.length, originals.length, 'font count');
  originals.forEach((o, i) => {
    const head = (want, got) => headWithBit11(want, got, { indexToLocFormat });
    assertSameFont(decoded[i], o, { glyphs: true, head, absent: ['DSIG'] });
    assertSameOverlap(decoded[i], o);
  });
  return { out, woff2: readWoff2(woff2) };
}

const fixtureFonts = fs.readdirSync(fixtures).filter((f) => /\.(ttf|otf)$/.test(f));

test('every fixture comes back table for table and glyph for glyph, no larger than its shipped WOFF2', () => {
  for (const name of fixtureFonts) {
    const input = read(name);
    const woff2 = encode(input);
    const { woff2: file } = assertRoundTrip(input, woff2);
    const shipped = read(name.replace(/\.(ttf|otf)$/, '.woff2'));
    assert.ok(woff2.length <= shipped.length, `${name}: ${woff2.length} bytes, shipped ${shipped.length}`);
    assert.ok(!file.entries.some((e) => e.tag === 'DSIG'), `${name}: DSIG dropped`);
    if (input.toString('latin1', 0, 4) !== 'OTTO') {
      const glyf = file.entries.find((e) => e.tag === 'glyf');
      assert.equal(glyf.transformVersion, 0, `${name}: glyf transformed`);
    }
  }
});

test('synthetic fonts: every point band, long 255UInt16 forms, composites, overlap, bad boxes, both loca formats', () => {
  const cases = [
    {},
    { seed: 7, numGlyphs: 300, composites: 0.3, overlap: 0.3, badBboxes: 0.3 },
    { seed: 11, numGlyphs: 50, indexToLocFormat: 1, pointsPerContour: 300 },
    { seed: 13, numGlyphs: 40, indexToLocFormat: 0, overlap: 0 },
    { seed: 17, numGlyphs: 60, numberOfHMetrics: 20 },
    { seed: 19, numGlyphs: 60, numberOfHMetrics: 20, badLsbGlyphs: [3, 40] },
    { seed: 23, numGlyphs: 30, extraTables: [{ tag: 'DSIG', data: Buffer.from([0, 0, 0, 1, 0, 0, 0, 0]) }, { tag: 'zzzz', data: Buffer.from('x') }] },
  ];
  for (const c of cases) assertRoundTrip(makeTrueTypeFont(c));
  for (let variant = 0; variant < 4; variant++) assertRoundTrip(makeSmallTrueTypeFont({ variant }));
});

test('glyf streams: a box stored exactly where it differs from the points, always for composites, never for empty glyphs; overlap bitmap only when a glyph asks', () => {
  for (const options of [{ seed: 31, numGlyphs: 120, composites: 0.2, badBboxes: 0.2, overlap: 0.2 }, { seed: 37, numGlyphs: 40, overlap: 0 }]) {
    const input = makeTrueTypeFont(options);
    const file = readWoff2(encode(input));
    const t = readTransformedGlyf(file.tableData(file.entries.find((e) => e.tag === 'glyf')));
    assert.equal(t.rest, 0, 'nothing after the last stream');
    const glyphs = sfnt.fontGlyphs(sfnt.parseSfnt(input));
    let stored = 0;
    glyphs.forEach((g, i) => {
      const bit = t.bit(t.bboxBitmap, i);
      if (!g) return assert.ok(!bit && t.contours[i] === 0, `glyph ${i} empty`);
      const box = [g.xMin, g.yMin, g.xMax, g.yMax];
      if (g.components) {
        assert.ok(bit, `composite ${i} box stored`);
      } else {
        const xs = g.points.map((p) => p.x);
        const ys = g.points.map((p) => p.y);
        const computed = [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
        assert.equal(bit, computed.some((v, k) => v !== box[k]), `glyph ${i} box stored iff it differs`);
        if (t.overlapBitmap) assert.equal(t.bit(t.overlapBitmap, i), g.points[0].overlap, `glyph ${i} overlap bit`);
      }
      if (bit) {
        assert.deepEqual([0, 2, 4, 6].map((o) => t.bboxValues.readInt16BE(8 * stored + o)), box, `glyph ${i} stored box`);
        stored++;
      }
    });
    assert.equal(8 * stored, t.bboxValues.length);
    const anyOverlap = glyphs.some((g) => g && g.points && g.points[0] && g.points[0].overlap);
    assert.equal(t.overlapBitmap !== null, anyOverlap, 'overlap bitmap present iff a glyph sets OVERLAP_SIMPLE');
  }
});

// The 128 triplet rows as the format's table lists them: data bytes, x and
// y bits, the base added to each, and the signs.
const TRIPLETS = (() => {
  const rows = [];
  const signs = (r) => ({ xNeg: (r & 1) === 0, yNeg: (r & 2) === 0 });
  for (let i = 0; i < 10; i++) rows.push({ bytes: 1, xBits: 0, yBits: 8, dx: 0, dy: 256 * (i >> 1), xNeg: false, yNeg: i % 2 === 0 });
  for (let i = 0; i < 10; i++) rows.push({ bytes: 1, xBits: 8, yBits: 0, dx: 256 * (i >> 1), dy: 0, xNeg: i % 2 === 0, yNeg: false });
  for (let j = 0; j < 64; j++) rows.push({ bytes: 1, xBits: 4, yBits: 4, dx: 1 + 16 * (j >> 4), dy: 1 + 16 * ((j >> 2) & 3), ...signs(j & 3) });
  for (let j = 0; j < 36; j++) rows.push({ bytes: 2, xBits: 8, yBits: 8, dx: 1 + 256 * Math.floor(j / 12), dy: 1 + 256 * ((j % 12) >> 2), ...signs(j & 3) });
  for (let j = 0; j < 4; j++) rows.push({ bytes: 3, xBits: 12, yBits: 12, dx: 0, dy: 0, ...signs(j) });
  for (let j = 0; j < 4; j++) rows.push({ bytes: 4, xBits: 16, yBits: 16, dx: 0, dy: 0, ...signs(j) });
  return rows;
})();

// Whether row r can hold the move (dx, dy).
function rowHolds(r, dx, dy) {
  const fits = (d, base, bits, neg) => {
    if (bits === 0) return d === 0;
    if (d !== 0 && (d < 0) !== neg) return false;
    const m = Math.abs(d) - base;
    return m >= 0 && m < 2 ** bits && !(d === 0 && base > 0);
  };
  return fits(dx, r.dx, r.xBits, r.xNeg) && fits(dy, r.dy, r.yBits, r.yNeg);
}

// A glyph whose moves sit on each edge of the triplet rows' ranges, and the
// int16 extremes.
function edgeGlyph() {
  const moves = [[0, 0], [0, 1279], [0, -1280], [1279, 0], [-1280, 0], [64, 64], [-64, -64], [65, 1], [1, 65],
    [768, 768], [-769, 1], [1, -769], [4095, -4095], [-4096, 0], [0, 4096], [-4096, -4096], [32767, 0],
    [-32768, 32767], [32767, -32768], [256, 0], [0, 257], [16, 17]];
  let x = 0;
  let y = 0;
  const points = moves.map(([dx, dy], i) => {
    x += dx;
    y += dy;
    assert.ok(x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767);
    return { x, y, onCurve: i % 3 !== 1 };
  });
  return writeSimpleGlyph({ endPts: [4, points.length - 1], points, instructions: Buffer.from([1, 2, 3]) });
}

test('glyf streams: every point in the shortest triplet row that holds it', () => {
  for (const input of [makeTrueTypeFont({ seed: 41, numGlyphs: 200, pointsPerContour: 40 }),
    withGlyphs(makeSmallTrueTypeFont({ variant: 0 }), (g) => g.map((x, i) => (i === 2 ? edgeGlyph() : x)))]) {
    assertRoundTrip(input);
    const file = readWoff2(encode(input));
    const t = readTransformedGlyf(file.tableData(file.entries.find((e) => e.tag === 'glyf')));
    const glyphs = sfnt.fontGlyphs(sfnt.parseSfnt(input));
    let at = 0;
    let checked = 0;
    for (const g of glyphs) {
      if (!g || !g.points) continue;
      let x = 0;
      let y = 0;
      for (const p of g.points) {
        const flag = t.flagStream[at++];
        assert.equal((flag & 0x80) === 0, p.onCurve, 'on-curve bit');
        const dx = p.x - x;
        const dy = p.y - y;
        x = p.x;
        y = p.y;
        const row = TRIPLETS[flag & 0x7f];
        assert.ok(rowHolds(row, dx, dy), `row ${flag & 0x7f} holds (${dx}, ${dy})`);
        const best = Math.min(...TRIPLETS.filter((r) => rowHolds(r, dx, dy)).map((r) => r.bytes));
        assert.equal(row.bytes, best, `(${dx}, ${dy}) in ${row.bytes} bytes, ${best} possible`);
        checked++;
      }
    }
    assert.equal(at, t.flagStream.length);
    assert.ok(checked > 20);
  }
});

test('hmtx: transformed exactly when the bearings equal xMin, with the flags of the arrays left out', () => {
  const flagsOf = (font) => {
    const { woff2 } = assertRoundTrip(font);
    const e = woff2.entries.find((x) => x.tag === 'hmtx');
    return e.transformVersion === 1 ? woff2.block[e.offset] : null;
  };
  assert.equal(flagsOf(makeTrueTypeFont({ seed: 3, numGlyphs: 40, numberOfHMetrics: 10 })), 3);
  assert.equal(flagsOf(makeTrueTypeFont({ seed: 3, numGlyphs: 40, numberOfHMetrics: 10, badLsbGlyphs: [2] })), 2);
  assert.equal(flagsOf(makeTrueTypeFont({ seed: 3, numGlyphs: 40, numberOfHMetrics: 10, badLsbGlyphs: [20] })), 1);
  assert.equal(flagsOf(makeTrueTypeFont({ seed: 3, numGlyphs: 40, numberOfHMetrics: 10, badLsbGlyphs: [2, 20] })), null);
});

// A copy of a font whose glyph `glyph` states an xMin one unit lower: its
// box no longer matches its points (it is stored) nor its bearing.
function withXMinLowered(fontBytes, glyph) {
  const font = sfnt.parseSfnt(fontBytes);
  const glyf = Buffer.from(font.tables.get('glyf'));
  const offsets = sfnt.locaOffsets(font.tables.get('loca'), sfnt.readIndexToLocFormat(font.tables.get('head')),
    sfnt.readNumGlyphs(font.tables.get('maxp')));
  glyf.writeInt16BE(glyf.readInt16BE(offsets[glyph] + 2) - 1, offsets[glyph] + 2);
  return buildSfnt(font.records.map((r) => ({ tag: r.tag, data: r.tag === 'glyf' ? glyf : font.tables.get(r.tag) })));
}

test('collections: a shared hmtx leaves out each array whose bearings equal xMin in every glyf its fonts list', () => {
  const a = makeSmallTrueTypeFont({ variant: 0 });
  const b = makeSmallTrueTypeFont({ variant: 1 });  // its own outlines, and the same bearings and xMin as a
  const offAt0 = withXMinLowered(b, 0);  // one of the numberOfHMetrics (4) glyphs
  const offAt5 = withXMinLowered(makeSmallTrueTypeFont({ variant: 2 }), 5);  // one of the glyphs after them
  const flagsOf = (fonts) => {
    const { woff2 } = assertRoundTrip(buildTtc(fonts));
    const hmtx = woff2.entries.filter((e) => e.tag === 'hmtx');
    assert.equal(hmtx.length, 1, 'one hmtx');
    return hmtx[0].transformVersion === 1 ? woff2.block[hmtx[0].offset] : null;
  };
  assert.equal(flagsOf([a, a]), 3);
  assert.equal(flagsOf([a, b]), 3);
  assert.equal(flagsOf([a, offAt0]), 2);
  assert.equal(flagsOf([offAt0, a]), 2);
  assert.equal(flagsOf([a, offAt5]), 1);
  assert.equal(flagsOf([a, offAt0, offAt5]), null);
});

test('collections: fonts in order, shared tables once, loca right after its glyf', () => {
  const a = makeSmallTrueTypeFont({ variant: 0 });
  const b = makeSmallTrueTypeFont({ variant: 1 });
  const c = makeTrueTypeFont({ seed: 5, numGlyphs: 20 });
  for (const version of [0x00010000, 0x00020000]) {
    const ttc = buildTtc([b, a, c, a], { version });
    const { woff2 } = assertRoundTrip(ttc);
    assert.equal(woff2.flavor, 'ttcf');
    assert.equal(woff2.collection.version, version);
    assert.equal(woff2.collection.fonts.length, 4);
    // fonts 1 and 3 are the same font: the same entries
    assert.deepEqual(woff2.collection.fonts[1].indices, woff2.collection.fonts[3].indices);
    const distinct = new Set(sfnt.parseTtc(ttc).fonts.flatMap((f) => f.records.map((r) => `${r.tag}@${r.offset}`)));
    assert.equal(woff2.entries.length, distinct.size, 'one entry per distinct table');
    woff2.entries.forEach((e, i) => {
      if (e.tag === 'glyf') assert.equal(woff2.entries[i + 1].tag, 'loca', 'loca after its glyf');
    });
  }
});

test('the directory uses known-tag indices, shortest numbers, and a header that adds up', () => {
  const input = makeTrueTypeFont({ seed: 29, numGlyphs: 80, extraTables: [{ tag: 'Zzzz', data: Buffer.alloc(300, 7) }] });
  const woff2 = encode(input);
  const file = readWoff2(woff2);
  for (const e of file.entries) assert.equal(e.knownTagIndex === 63, e.tag === 'Zzzz', e.tag);
  assert.ok(file.allShortest, 'UIntBase128 and 255UInt16 in their shortest forms');
  assert.equal(file.length, woff2.length);
  assert.equal(woff2.length % 4, 0);
  assert.equal(file.reserved, 0);
  const font = sfnt.parseSfnt(input);
  const expected = 12 + 16 * font.numTables + font.records.reduce((s, r) => s + ((r.length + 3) & ~3), 0);
  assert.equal(file.totalSfntSize, expected, 'totalSfntSize: headers and padded tables');
});

test('inputs: any typed array, DataView, ArrayBuffer or SharedArrayBuffer; quality 0 to 11', () => {
  const input = makeSmallTrueTypeFont({ variant: 2 });
  const reference = encode(input);
  const copy = new ArrayBuffer(input.length + 8);
  new Uint8Array(copy, 4, input.length).set(input);
  const views = [
    new Uint8Array(copy, 4, input.length),
    new DataView(copy, 4, input.length),
    new Uint16Array(copy, 4, input.length / 2),
    copy.slice(4, 4 + input.length),
    (() => {
      const shared = new SharedArrayBuffer(input.length);
      new Uint8Array(shared).set(input);
      return shared;
    })(),
  ];
  for (const v of views) assert.ok(encode(v).equals(reference), Object.prototype.toString.call(v));
  for (const quality of [0, 5, 11]) assertRoundTrip(input, encode(input, { quality }));
  assert.ok(encode(input, {}).equals(reference));
  // Checked as zlib checks its level, before the font; a second argument
  // that is not an object is ignored, as decode's is.
  for (const [quality, name, code, message] of [
    ['5', 'TypeError', 'ERR_INVALID_ARG_TYPE', 'The "options.quality" property must be of type number. Received type string (\'5\')'],
    [null, 'TypeError', 'ERR_INVALID_ARG_TYPE', 'The "options.quality" property must be of type number. Received null'],
    [5n, 'TypeError', 'ERR_INVALID_ARG_TYPE', 'The "options.quality" property must be of type number. Received type bigint (5n)'],
    [{}, 'TypeError', 'ERR_INVALID_ARG_TYPE', 'The "options.quality" property must be of type number. Received an instance of Object'],
    [-1, 'RangeError', 'ERR_OUT_OF_RANGE', 'The value of "options.quality" is out of range. It must be >= 0 and <= 11. Received -1'],
    [12, 'RangeError', 'ERR_OUT_OF_RANGE', 'The value of "options.quality" is out of range. It must be >= 0 and <= 11. Received 12'],
    [1.5, 'RangeError', 'ERR_OUT_OF_RANGE', 'The value of "options.quality" is out of range. It must be an integer. Received 1.5'],
    [NaN, 'RangeError', 'ERR_OUT_OF_RANGE', 'The value of "options.quality" is out of range. It must be an integer. Received NaN'],
    [Infinity, 'RangeError', 'ERR_OUT_OF_RANGE', 'The value of "options.quality" is out of range. It must be an integer. Received Infinity'],
  ]) {
    assert.throws(() => encode('not a font', { quality }), { name, code, message }, String(quality));
  }
  for (const ignored of [5, 'fast', null, { level: 1 }]) assert.ok(encode(input, ignored).equals(reference));
  assert.throws(() => encode('font'), { code: 'InvalidArg' });
  assert.throws(() => encode(), { code: 'InvalidArg' });
});

// A copy of a font with one table replaced (or added, or dropped with null).
function withTable(fontBytes, tag, data) {
  const font = sfnt.parseSfnt(fontBytes);
  const tables = font.records.filter((r) => r.tag !== tag).map((r) => ({ tag: r.tag, data: font.tables.get(r.tag) }));
  if (data) tables.push({ tag, data });
  return buildSfnt(tables, { flavor: font.sfntVersion.toString('latin1') });
}

// A copy of a font whose glyphs edit(glyphs) replaces (Buffers, one per
// glyph), with a long loca (or the given format); head's indexToLocFormat
// follows.
function withGlyphs(fontBytes, edit, { indexToLocFormat = 1, checkSumAdjustment } = {}) {
  const font = sfnt.parseSfnt(fontBytes);
  const head = Buffer.from(font.tables.get('head'));
  const numGlyphs = sfnt.readNumGlyphs(font.tables.get('maxp'));
  const offsets = sfnt.locaOffsets(font.tables.get('loca'), sfnt.readIndexToLocFormat(head), numGlyphs);
  const glyf = font.tables.get('glyf');
  const glyphs = edit(offsets.slice(0, -1).map((o, i) => glyf.subarray(o, offsets[i + 1])));
  const entry = indexToLocFormat ? 4 : 2;
  const loca = Buffer.alloc(entry * (glyphs.length + 1));
  let at = 0;
  const put = (i) => (entry === 4 ? loca.writeUInt32BE(at, 4 * i) : loca.writeUInt16BE(at / 2, 2 * i));
  glyphs.forEach((g, i) => {
    put(i);
    at += g.length;
  });
  put(glyphs.length);
  head.writeInt16BE(indexToLocFormat, 50);
  const replaced = new Map([['glyf', Buffer.concat(glyphs)], ['loca', loca], ['head', head]]);
  const tables = font.records.map((r) => ({ tag: r.tag, data: replaced.get(r.tag) || font.tables.get(r.tag) }));
  return buildSfnt(tables, { flavor: font.sfntVersion.toString('latin1'), checkSumAdjustment });
}

// A simple glyph of one contour of n points, all on the curve at (0, 0):
// its flags are one repeated flag, 2 bytes for every 256 points, while the
// rebuilt glyph has a flag byte for each point. Padded to 4 bytes.
function densePointGlyph(n) {
  const flags = [];
  for (let left = n; left > 0; left -= 256) flags.push(0x31 | 0x08, Math.min(left, 256) - 1);
  const g = Buffer.alloc((14 + flags.length + 3) & ~3);
  g.writeInt16BE(1, 0);
  g.writeUInt16BE(n - 1, 10);
  Buffer.from(flags).copy(g, 14);
  return g;
}

// The entries of a WOFF2 file for glyf, loca and head, and what they say of
// the loca format: the transformed glyf's indexFormat, loca's origLength and
// the stored head's indexToLocFormat.
function locaFormats(woff2) {
  const file = readWoff2(woff2);
  return file.entries.filter((e) => e.tag === 'glyf').map((glyf) => {
    const k = file.entries.indexOf(glyf);
    const heads = file.entries.filter((e) => e.tag === 'head').map((e) => file.tableData(e).readInt16BE(50));
    return {
      transformed: glyf.transformVersion === 0,
      indexFormat: glyf.transformVersion === 0 ? readTransformedGlyf(file.tableData(glyf)).indexFormat : null,
      locaLength: file.entries[k + 1].origLength,
      heads,
    };
  });
}

test('a glyf rebuilt past 131,070 bytes from a short loca gets long offsets, in head too; up to that, short ones', () => {
  const good = makeSmallTrueTypeFont({ variant: 0 });
  const numGlyphs = sfnt.readNumGlyphs(sfnt.parseSfnt(good).tables.get('maxp'));
  // Glyphs 2, 3 and 4 of so many points that the rebuilt glyf reaches the
  // bound, from an input glyf of a few hundred bytes.
  const dense = (points) => withGlyphs(good, (g) => g.map((x, i) => {
    if (i === 2 || i === 4) return densePointGlyph(50000);
    return i === 3 ? densePointGlyph(points) : x;
  }), { indexToLocFormat: 0 });
  const rebuiltSize = (font) => sfnt.parseSfnt(decode(encode(font))).tables.get('glyf').length;
  const start = 1002;  // a glyph of 14 + 1002 bytes, no padding
  const lastShort = start + 131068 - rebuiltSize(dense(start));
  assert.equal(rebuiltSize(dense(lastShort)), 131068);
  assertRoundTrip(dense(lastShort), encode(dense(lastShort)), { indexToLocFormat: 0 });
  assert.deepEqual(locaFormats(encode(dense(lastShort))),
    [{ transformed: true, indexFormat: 0, locaLength: 2 * (numGlyphs + 1), heads: [0] }]);

  const long = dense(lastShort + 1);
  const { out } = assertRoundTrip(long, encode(long), { indexToLocFormat: 1 });
  const back = sfnt.parseSfnt(out);
  assert.equal(back.tables.get('glyf').length, 131072);
  assert.equal(back.tables.get('loca').length, 4 * (numGlyphs + 1));
  assert.deepEqual(locaFormats(encode(long)), [{ transformed: true, indexFormat: 1, locaLength: 4 * (numGlyphs + 1), heads: [1] }]);
});

test('collections: a head shared with a glyf that needs long offsets turns every glyf it serves long, or none', () => {
  const [a, b] = [0, 1].map((variant) => makeSmallTrueTypeFont({ variant, checkSumAdjustment: 0 }));
  const opts = { indexToLocFormat: 0, checkSumAdjustment: 0 };
  const long = withGlyphs(a, (g) => g.map((x, i) => (i === 2 || i === 3 ? densePointGlyph(65535) : x)), opts);
  const short = withGlyphs(b, (g) => g, opts);
  const ttc = buildTtc([short, long]);
  assert.equal(sfnt.parseTtc(ttc).fonts[0].records.find((r) => r.tag === 'head').offset,
    sfnt.parseTtc(ttc).fonts[1].records.find((r) => r.tag === 'head').offset, 'one head');
  assertRoundTrip(ttc, encode(ttc), { indexToLocFormat: 1 });
  const numGlyphs = sfnt.readNumGlyphs(sfnt.parseSfnt(a).tables.get('maxp'));
  const longEntry = { transformed: true, indexFormat: 1, locaLength: 4 * (numGlyphs + 1), heads: [1] };
  assert.deepEqual(locaFormats(encode(ttc)), [longEntry, longEntry]);

  // The short font's loca lists a glyph more than numGlyphs: its glyf is
  // stored as it is, with that loca, so head stays short, and so does the
  // other glyf, stored as it is too.
  const shortLoca = sfnt.parseSfnt(short).tables.get('loca');
  const extraEntry = Buffer.concat([shortLoca, shortLoca.subarray(-2)]);
  const stored = withTable(short, 'loca', extraEntry);
  const fixed = buildTtc([stored, long].map((f) => {
    const font = sfnt.parseSfnt(f);
    return buildSfnt(font.records.map((r) => ({ tag: r.tag, data: font.tables.get(r.tag) })), { checkSumAdjustment: 0 });
  }));
  assertRoundTrip(fixed, encode(fixed), { indexToLocFormat: 0 });
  const storedEntry = (length) => ({ transformed: false, indexFormat: null, locaLength: length, heads: [0] });
  assert.deepEqual(locaFormats(encode(fixed)), [storedEntry(extraEntry.length), storedEntry(2 * (numGlyphs + 1))]);
});

// A collection of n fonts that all point at one offset table of one record.
function sameOffsetTable(n) {
  const at = 12 + 4 * n;
  const b = Buffer.alloc(at + 28);
  b.write('ttcf', 0, 'latin1');
  b.writeUInt32BE(0x00010000, 4);
  b.writeUInt32BE(n, 8);
  for (let i = 0; i < n; i++) b.writeUInt32BE(at, 12 + 4 * i);
  b.writeUInt32BE(0x00010000, at);
  b.writeUInt16BE(1, at + 4);
  b.write('head', at + 12, 'latin1');
  return b;
}

test('bad input is refused with code "Invalid" and the defect named', () => {
  const good = makeSmallTrueTypeFont({ variant: 0 });
  const font = sfnt.parseSfnt(good);
  const loca = font.tables.get('loca');
  const glyf = font.tables.get('glyf');
  const pastGlyf = Buffer.from(loca);
  pastGlyf.writeUInt16BE((glyf.length + 8) / 2, loca.length - 2);
  const tableOutside = Buffer.from(good);
  tableOutside.writeUInt32BE(good.length, 12 + 8); // the first record's offset: the end of the file
  const duplicate = Buffer.from(good);
  duplicate.write(good.toString('latin1', 12, 16), 28, 'latin1'); // the second record takes the first one's tag
  const head = (edit) => {
    const h = Buffer.from(font.tables.get('head'));
    edit(h);
    return withTable(good, 'head', h);
  };
  const replace = (index, bytes) => (glyphs) => glyphs.map((g, i) => (i === index ? bytes : g));
  const simple = (endPts, rest) => {
    const b = Buffer.alloc(10 + 2 * endPts.length);
    b.writeInt16BE(endPts.length, 0);
    endPts.forEach((e, i) => b.writeUInt16BE(e, 10 + 2 * i));
    return Buffer.concat([b, Buffer.from(rest)]);
  };
  const cases = [
    [Buffer.alloc(0), 'Font header truncated'],
    [Buffer.from('wOF2\0\0\0\0\0\0\0\0', 'latin1'), 'Not a TrueType or OpenType font or collection'],
    [good.subarray(0, 40), 'Table directory runs past the end of the file'],
    [tableOutside, 'Table lies outside the file'],
    [duplicate, 'Font lists a table twice'],
    [Buffer.from('ttcf\0\x01\0\0\0\0\0\0', 'latin1'), 'Collection holds no fonts'],
    [Buffer.from('ttcf\0\x03\0\0\0\0\0\x01\0\0\0\0', 'latin1'), 'Invalid collection version'],
    [Buffer.from('ttcf\0\x01\0\0\0\0\0\x02\0\0\0\x14', 'latin1'), 'Table directory runs past the end of the file'],
    [sameOffsetTable(100), 'Fonts of the collection overlap'],
    [withTable(good, 'head', null), 'Font has no head table'],
    [withTable(good, 'head', font.tables.get('head').subarray(0, 50)), 'head table too short'],
    [head((h) => h.writeInt16BE(2, 50)), 'Invalid indexToLocFormat in head table'],
    [withTable(good, 'loca', null), 'glyf table without loca table'],
    [withTable(good, 'glyf', null), 'loca table without glyf table'],
    [withTable(good, 'maxp', null), 'glyf table without maxp table'],
    [withTable(good, 'maxp', Buffer.from([0, 0, 0x50, 0])), 'maxp table too short'],
    [withTable(good, 'loca', loca.subarray(0, loca.length - 2)), 'loca table does not fit glyf table'],
    [withTable(good, 'loca', pastGlyf), 'loca table does not fit glyf table'],
    [withGlyphs(good, replace(2, Buffer.alloc(6))), 'Glyph runs past its loca entry'],
    [withGlyphs(good, (g) => g.map((x, i) => (i === 2 ? x.subarray(0, x.length - 4) : x))), 'Glyph runs past its loca entry'],
    [withGlyphs(good, replace(5, Buffer.from([0xff, 0xff, 0, 0, 0, 0, 0, 9, 0, 9, 0, 0x20, 0, 1, 0]))), 'Glyph runs past its loca entry'],
    [withGlyphs(good, replace(2, simple([5, 3], [0, 0]))), 'Contour end points out of order'],
    // 3 points; the flag (on curve, x and y one positive byte each) and 3 repeats: 4
    [withGlyphs(good, replace(2, simple([2], [0, 0, 0x3f, 3, 1, 2, 3, 4, 5, 6]))), 'Flag repeat runs past the last point'],
    // 2 points; the flag with a repeat count of 0, then with 1: 3
    [withGlyphs(good, replace(2, simple([1], [0, 0, 0x3f, 0, 0x3f, 1, 1, 2, 3, 4]))), 'Flag repeat runs past the last point'],
    [withGlyphs(good, replace(1, Buffer.from([0, 0, 0, 0, 0, 0, 0, 9, 0, 9]))), 'Glyph with zero contours has a non-zero bounding box'],
  ];
  for (const [input, message] of cases) {
    assert.throws(() => encode(input), (err) => {
      assert.equal(err.message, message);
      assert.equal(err.code, 'Invalid', `${message}: code`);
      return true;
    });
  }
  // A head with loca format 2 in a font that shares glyf and loca with a
  // valid font, as alone.
  const format2 = head((h) => h.writeInt16BE(2, 50));
  for (const fonts of [[good, format2], [format2, good]]) {
    assert.throws(() => encode(buildTtc(fonts)), { code: 'Invalid', message: 'Invalid indexToLocFormat in head table' });
  }
  // A font that reads the shared short loca as a long one, or with a glyph
  // more than it holds, is refused as it would be alone.
  const format1 = head((h) => h.writeInt16BE(1, 50));
  const moreGlyphs = withTable(good, 'maxp', (() => {
    const m = Buffer.from(font.tables.get('maxp'));
    m.writeUInt16BE(m.readUInt16BE(4) + 1, 4);
    return m;
  })());
  for (const other of [format1, moreGlyphs]) {
    assert.throws(() => encode(buildTtc([good, other])), { code: 'Invalid', message: 'loca table does not fit glyf table' });
  }
  // Fonts sharing a loca with different glyf tables.
  const longer = withTable(good, 'glyf', Buffer.concat([glyf, Buffer.alloc(4)]));
  assert.throws(() => encode(buildTtc([good, longer])), { code: 'Invalid', message: 'Fonts share a glyf or loca table but not its partner' });
  // A glyph with zero contours and a zero box is stored as an empty glyph;
  // one with instructions too keeps glyf untransformed, and exact.
  const zeroBox = withGlyphs(good, replace(1, Buffer.alloc(12)));
  assertRoundTrip(zeroBox);
  assert.equal(readWoff2(encode(zeroBox)).entries.find((e) => e.tag === 'glyf').transformVersion, 0);
  const withInstructions = withGlyphs(good, replace(1, Buffer.from([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xb0, 0])));
  const woff2 = encode(withInstructions);
  assert.equal(readWoff2(woff2).entries.find((e) => e.tag === 'glyf').transformVersion, 3);
  const back = sfnt.parseSfnt(decode(woff2));
  assert.ok(back.tables.get('glyf').equals(sfnt.parseSfnt(withInstructions).tables.get('glyf')));
});

test('a "true" font is written with the TrueType flavor; OTTO and collections keep theirs', () => {
  const good = makeSmallTrueTypeFont({ variant: 3 });
  const apple = Buffer.from(good);
  apple.write('true', 0, 'latin1');
  const file = readWoff2(encode(apple));
  assert.equal(file.flavor, '\0\x01\0\0');
  assert.equal(readWoff2(encode(read('source-code-pro-it-otf.otf'))).flavor, 'OTTO');
});
