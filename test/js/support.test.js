'use strict';

// Self-tests of the test-side toolkit (test/support). None of this needs the
// native decoder; the decoder's own tests rely on these pieces being right.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const sfnt = require('../support/sfnt');
const enc = require('../support/woff2-encoder');
const synth = require('../support/synth-font');

const FIXTURES = path.join(__dirname, '..', 'fixtures');
const fixture = (name) => fs.readFileSync(path.join(FIXTURES, name));
const FONTS = ['katex-main-regular.ttf', 'font-awesome-4-webfont.ttf', 'source-code-pro-it-otf.otf'];
const TT_FONTS = FONTS.filter((f) => f.endsWith('.ttf'));

// Reads a WOFF2 header, table directory and collection directory, and
// splits the decompressed block into each entry's stored bytes. It does not
// undo any transform.
function readWoff2(buf) {
  const header = {
    signature: buf.toString('latin1', 0, 4),
    flavor: buf.subarray(4, 8),
    length: buf.readUInt32BE(8),
    numTables: buf.readUInt16BE(12),
    reserved: buf.readUInt16BE(14),
    totalSfntSize: buf.readUInt32BE(16),
    totalCompressedSize: buf.readUInt32BE(20),
    majorVersion: buf.readUInt16BE(24),
    minorVersion: buf.readUInt16BE(26),
    metaOffset: buf.readUInt32BE(28),
    privOffset: buf.readUInt32BE(40),
  };
  let p = 48;
  const base128 = () => {
    let v = 0;
    for (;;) {
      const b = buf[p++];
      v = v * 128 + (b & 0x7f);
      if (!(b & 0x80)) return v;
    }
  };
  const u255 = () => {
    const c = buf[p++];
    if (c === 253) return buf.readUInt16BE((p += 2) - 2);
    if (c === 254) return 506 + buf[p++];
    if (c === 255) return 253 + buf[p++];
    return c;
  };
  const tables = [];
  for (let i = 0; i < header.numTables; i++) {
    const flags = buf[p++];
    let tag = enc.KNOWN_TAGS[flags & 63];
    if ((flags & 63) === 63) {
      tag = buf.toString('latin1', p, p + 4);
      p += 4;
    }
    const version = flags >> 6;
    const t = { flags, tag, version, origLength: base128() };
    if (tag === 'glyf' || tag === 'loca' ? version !== 3 : version !== 0) t.transformLength = base128();
    tables.push(t);
  }
  let collection = null;
  if (header.flavor.toString('latin1') === 'ttcf') {
    collection = { version: buf.readUInt32BE(p), fonts: [] };
    p += 4;
    const numFonts = u255();
    for (let i = 0; i < numFonts; i++) {
      const n = u255();
      const flavor = buf.subarray(p, p + 4);
      p += 4;
      const indices = [];
      for (let k = 0; k < n; k++) indices.push(u255());
      collection.fonts.push({ flavor, indices });
    }
  }
  const block = zlib.brotliDecompressSync(buf.subarray(p, p + header.totalCompressedSize));
  let off = 0;
  for (const t of tables) {
    const len = t.transformLength ?? t.origLength;
    t.data = block.subarray(off, off + len);
    off += len;
  }
  assert.equal(off, block.length, 'data block holds more than the directory describes');
  return { header, tables, collection, blockOffset: p };
}

const glyfArgs = (font) => [
  font.tables.get('glyf'),
  font.tables.get('loca'),
  sfnt.readIndexToLocFormat(font.tables.get('head')),
  sfnt.readNumGlyphs(font.tables.get('maxp')),
];

// Header fields and stream slices of a transformed glyf.
function glyfStreams(t) {
  const names = ['nContour', 'nPoints', 'flag', 'glyph', 'composite', 'bbox', 'instruction'];
  const out = {
    optionFlags: t.readUInt16BE(2),
    numGlyphs: t.readUInt16BE(4),
    indexFormat: t.readUInt16BE(6),
  };
  let p = 36;
  names.forEach((n, k) => {
    const size = t.readUInt32BE(8 + 4 * k);
    out[n] = t.subarray(p, p + size);
    p += size;
  });
  out.rest = t.subarray(p);
  return out;
}

const bitSet = (bitmap, i) => (bitmap[i >> 3] & (0x80 >> (i & 7))) !== 0;

describe('sfnt reader', () => {
  it('reads the fixtures and finds them well formed', () => {
    for (const name of FONTS) {
      const buf = fixture(name);
      const font = sfnt.checkSfntStructure(buf);
      assert.equal(font.records.length, font.numTables, name);
      for (const rec of font.records) assert.equal(font.tables.get(rec.tag).length, rec.length);
      const cff = name.endsWith('.otf');
      assert.equal(font.sfntVersion.toString('latin1'), cff ? 'OTTO' : '\0\x01\0\0');
      assert.equal(font.tables.has('CFF '), cff);
      assert.equal(font.tables.has('glyf'), !cff);
    }
  });

  it('computes table checksums with a zero-padded last word', () => {
    const cases = [
      [[], 0],
      [[0x12], 0x12000000],
      [[1, 2, 3, 4, 5], 0x01020304 + 0x05000000],
      [[0xff, 0xff, 0xff, 0xff, 0, 0, 0, 1], 0], // wraps mod 2^32
    ];
    for (const [bytes, want] of cases) assert.equal(sfnt.tableChecksum(Buffer.from(bytes)), want);
  });

  it('rejects each kind of structural damage', () => {
    const good = synth.makeSmallTrueTypeFont();
    const font = sfnt.parseSfnt(good);
    const rec = (tag) => 12 + 16 * font.records.findIndex((r) => r.tag === tag);
    const head = font.records.find((r) => r.tag === 'head');
    assert.equal(head.length % 4, 2, 'head should leave padding to damage');
    const cases = [
      ['records out of order', (b) => {
        const first = Buffer.from(b.subarray(12, 28));
        b.copy(b, 12, 28, 44);
        first.copy(b, 28);
      }, /not sorted/],
      ['searchRange', (b) => b.writeUInt16BE(b.readUInt16BE(6) + 16, 6), /searchRange/],
      ['entrySelector', (b) => b.writeUInt16BE(b.readUInt16BE(8) + 1, 8), /entrySelector/],
      ['rangeShift', (b) => b.writeUInt16BE(0, 10), /rangeShift/],
      ['table byte flipped', (b) => { b[font.records.find((r) => r.tag === 'name').offset + 20] ^= 1; }, /'name' checksum/],
      ['record checksum', (b) => b.writeUInt32BE(b.readUInt32BE(rec('cmap') + 4) ^ 0x100, rec('cmap') + 4), /'cmap' checksum/],
      ['checkSumAdjustment', (b) => b.writeUInt32BE(b.readUInt32BE(head.offset + 8) + 1, head.offset + 8), /whole-file checksum/],
      ['padding not zero', (b) => { b[head.offset + head.length] = 1; }, /padding/],
      ['misaligned offset', (b) => b.writeUInt32BE(b.readUInt32BE(rec('hhea') + 8) + 2, rec('hhea') + 8), /not 4-aligned/],
      ['table past the end', (b) => b.writeUInt32BE(0x10000, rec('post') + 12), /needs bytes/],
      ['overlapping tables', (b) => {
        // hhea moved onto the start of head, with a checksum to match.
        b.writeUInt32BE(head.offset, rec('hhea') + 8);
        b.writeUInt32BE(sfnt.tableChecksum(b.subarray(head.offset, head.offset + 36)), rec('hhea') + 4);
      }, /'hhea' overlaps|'head' overlaps/],
      ['no tables', (b) => b.writeUInt16BE(0, 4), /numTables 0/],
    ];
    assert.doesNotThrow(() => sfnt.checkSfntStructure(good));
    for (const [what, damage, msg] of cases) {
      const bad = Buffer.from(good);
      damage(bad);
      assert.throws(() => sfnt.checkSfntStructure(bad), msg, what);
    }
  });

  it('checks collections: header, font offsets and shared tables', () => {
    const fonts = [0, 1, 2].map((variant) => synth.makeSmallTrueTypeFont({ variant }));
    for (const version of [0x00010000, 0x00020000]) {
      const ttc = synth.buildTtc(fonts, { version });
      const parsed = sfnt.checkSfntStructure(ttc, { collection: true });
      assert.equal(parsed.numFonts, 3);
      assert.equal(parsed.version, version);
      // Identical tables are stored once and shared.
      const cmapOffsets = new Set(parsed.fonts.map((f) => f.records.find((r) => r.tag === 'cmap').offset));
      assert.equal(cmapOffsets.size, 1);
      parsed.fonts.forEach((f, i) => assert.deepEqual(f.tables, sfnt.parseSfnt(fonts[i]).tables));
    }
    // A collection of no fonts is well formed, though neither direction takes one.
    const empty = Buffer.from('7474636600010000000000000000000000000000000000000000000000000000', 'hex').subarray(0, 12);
    assert.equal(sfnt.checkSfntStructure(empty, { collection: true }).numFonts, 0);
    const ttc = synth.buildTtc(fonts);
    const cases = [
      ['not ttcf', (b) => b.write('ttcg', 0, 'latin1'), /not 'ttcf'/],
      ['version', (b) => b.writeUInt32BE(0x00030000, 4), /TTC version/],
      ['font offset misaligned', (b) => b.writeUInt32BE(b.readUInt32BE(16) + 2, 16), /not 4-aligned/],
      ['font offset past the end', (b) => b.writeUInt32BE(b.length, 16), /past the end/],
      ['font directory in header', (b) => b.writeUInt32BE(0, 16), /inside the TTC header/],
      ['table checksum', (b) => { b[b.length - 1] ^= 0xff; }, /checksum|padding/],
    ];
    for (const [what, damage, msg] of cases) {
      const bad = Buffer.from(ttc);
      damage(bad);
      assert.throws(() => sfnt.checkSfntStructure(bad, { collection: true }), msg, what);
    }
  });
});

describe('glyf parser', () => {
  it('parses every fixture glyph and survives a rewrite', () => {
    for (const name of TT_FONTS) {
      const font = sfnt.parseSfnt(fixture(name));
      const [glyf, loca, fmt, numGlyphs] = glyfArgs(font);
      const glyphs = sfnt.parseGlyf(glyf, loca, fmt, numGlyphs);
      assert.equal(glyphs.length, numGlyphs);
      const offsets = sfnt.locaOffsets(loca, fmt, numGlyphs);
      let simple = 0;
      glyphs.forEach((g, i) => {
        assert.equal(g === null, offsets[i] === offsets[i + 1], `${name} glyph ${i} emptiness`);
        if (!g) return;
        assert.ok(g.numberOfContours > 0, `${name} glyph ${i}: fixtures have only simple outlines`);
        simple++;
        assert.equal(g.points.length, g.endPts.at(-1) + 1);
        for (const p of g.points) {
          assert.ok(p.x >= -32768 && p.x <= 32767 && p.y >= -32768 && p.y <= 32767);
        }
        // Writing the parsed outline back (with its stored bbox) and reading it
        // again must give the same glyph.
        const again = sfnt.parseGlyph(synth.writeSimpleGlyph({ ...g, overlap: g.points[0].overlap, bbox: g }));
        assert.deepEqual(again, g, `${name} glyph ${i} rewrite`);
      });
      assert.ok(simple > numGlyphs * 0.9, `${name}: only ${simple} of ${numGlyphs} glyphs have outlines`);
    }
  });

  it('decodes repeated flags and the short/same coordinate forms', () => {
    const g = Buffer.from([
      0x00, 0x01, 0xfe, 0xde, 0xff, 0xec, 0x00, 0x0a, 0x03, 0xd4, // 1 contour, bbox
      0x00, 0x03, // endPts: 4 points
      0x00, 0x02, 0xaa, 0xbb, // instructions
      0x57, // on, x short +, y short -, overlap
      0x38, 0x01, // off, x same, y same, repeated once more
      0x01, // on, x and y as int16
      0x0a, 0xfe, 0xd4, // x: +10, -300
      0x14, 0x03, 0xe8, // y: -20, +1000
    ]);
    const parsed = sfnt.parseGlyph(g);
    assert.deepEqual(parsed, {
      numberOfContours: 1,
      xMin: -290,
      yMin: -20,
      xMax: 10,
      yMax: 980,
      endPts: [3],
      instructions: Buffer.from([0xaa, 0xbb]),
      points: [
        { x: 10, y: -20, onCurve: true, overlap: true },
        { x: 10, y: -20, onCurve: false, overlap: false },
        { x: 10, y: -20, onCurve: false, overlap: false },
        { x: -290, y: 980, onCurve: true, overlap: false },
      ],
    });
  });

  it('keeps composite components raw, with or without instructions', () => {
    const bbox = { xMin: -5, yMin: -6, xMax: 700, yMax: 800 };
    const components = [
      { glyphIndex: 3, args: [1, -1] }, // byte offsets
      { glyphIndex: 4, args: [300, -400], scale: 0x2000 }, // word offsets
      { glyphIndex: 5, flags: 0, args: [2, 600], scale: [0x4000, 0x1000] }, // point numbers
      { glyphIndex: 6, args: [0, 0], scale: [1, 2, 3, 4] },
    ];
    const sizes = 6 + 10 + 12 + 14;
    for (const instructions of [null, Buffer.alloc(0), Buffer.from([1, 2, 3])]) {
      const g = sfnt.parseGlyph(synth.writeCompositeGlyph({ bbox, components, instructions }));
      assert.equal(g.numberOfContours, -1);
      assert.deepEqual({ xMin: g.xMin, yMin: g.yMin, xMax: g.xMax, yMax: g.yMax }, bbox);
      assert.equal(g.components.length, sizes);
      assert.deepEqual(g.instructions, instructions);
      assert.equal(g.components.readUInt16BE(sizes - 12), 6, 'last component glyph index');
    }
  });

  it('throws on malformed glyph data', () => {
    const simple = synth.writeSimpleGlyph({
      endPts: [1, 3],
      points: [[0, 0], [500, 0], [500, 500], [0, 500]].map(([x, y]) => ({ x, y, onCurve: true })),
    });
    const composite = synth.writeCompositeGlyph({
      bbox: { xMin: 0, yMin: 0, xMax: 1, yMax: 1 },
      components: [{ glyphIndex: 0, args: [0, 0] }, { glyphIndex: 0, args: [1, 1] }],
      instructions: Buffer.from([7]),
    });
    const glyphCases = [
      ['header cut short', simple.subarray(0, 8), /header/],
      ['endPts decreasing', Buffer.concat([simple.subarray(0, 10), Buffer.from([0, 3, 0, 1]), simple.subarray(14)]), /not increasing/],
      ['instructions past end', Buffer.concat([simple.subarray(0, 14), Buffer.from([0xff, 0xff])]), /instructions/],
      ['flag repeat past last point', Buffer.concat([simple.subarray(0, 16), Buffer.from([0x39, 4])]), /repeat/],
      ['coordinates cut short', simple.subarray(0, simple.length - 1), /coordinates/],
      ['component cut short', composite.subarray(0, 10 + 6 + 3), /component/],
      ['composite instructions cut short', composite.subarray(0, composite.length - 1), /instructions/],
    ];
    for (const [what, g, msg] of glyphCases) assert.throws(() => sfnt.parseGlyph(g), msg, what);

    const glyf = Buffer.concat([simple, Buffer.alloc(simple.length % 2)]);
    const loca = (...offs) => Buffer.concat(offs.map((o) => { const b = Buffer.alloc(2); b.writeUInt16BE(o / 2); return b; }));
    assert.equal(sfnt.parseGlyf(glyf, loca(0, glyf.length), 0, 1).length, 1);
    const locaCases = [
      ['loca too short', () => sfnt.parseGlyf(glyf, loca(0), 0, 1), /loca/],
      ['offsets going back', () => sfnt.parseGlyf(glyf, loca(0, glyf.length, 0), 0, 2), /below glyph/],
      ['glyph past glyf', () => sfnt.parseGlyf(glyf, loca(0, glyf.length + 2), 0, 1), /past glyf/],
      ['bad indexToLocFormat', () => sfnt.parseGlyf(glyf, loca(0, glyf.length), 2, 1), /indexToLocFormat/],
    ];
    for (const [what, fn, msg] of locaCases) assert.throws(fn, msg, what);
  });
});

describe('WOFF2 encoder pieces', () => {
  it('writes UIntBase128 and 255UInt16 in their shortest forms', () => {
    const base128 = [[0, [0]], [127, [0x7f]], [128, [0x81, 0x00]], [16383, [0xff, 0x7f]],
      [16384, [0x81, 0x80, 0x00]], [0xffffffff, [0x8f, 0xff, 0xff, 0xff, 0x7f]]];
    for (const [n, bytes] of base128) assert.deepEqual([...enc.uintBase128(n)], bytes, `UIntBase128 ${n}`);
    const u255 = [[0, [0]], [252, [252]], [253, [255, 0]], [505, [255, 252]], [506, [254, 0]],
      [761, [254, 255]], [762, [253, 0x02, 0xfa]], [65535, [253, 0xff, 0xff]]];
    for (const [n, bytes] of u255) assert.deepEqual([...enc.uint255(n)], bytes, `255UInt16 ${n}`);
    assert.throws(() => enc.uintBase128(2 ** 32), RangeError);
    assert.throws(() => enc.uint255(65536), RangeError);
  });

  it('picks the smallest triplet for each point delta', () => {
    // [dx, dy, flag, data bytes], worked out by hand from the triplet table.
    const cases = [
      [0, 0, 1, [0]],
      [0, -5, 0, [5]],
      [0, 300, 3, [44]],
      [0, -1279, 8, [255]],
      [-5, 0, 10, [5]],
      [769, 0, 17, [1]],
      [1, 1, 23, [0x00]],
      [-64, 64, 82, [0xff]],
      [17, -33, 20 + 0x10 + 0x08 + 1, [0x00]],
      [65, 1, 87, [64, 0]],
      [-1, 65, 84 + 2, [0, 64]],
      [768, -768, 117, [0xff, 0xff]],
      [769, 1, 123, [48, 0x10, 1]],
      [0, 1280, 123, [0, 0x05, 0x00]],
      [-4095, -4095, 120, [0xff, 0xff, 0xff]],
      [4096, 0, 127, [0x10, 0x00, 0x00, 0x00]],
      [-30000, 20000, 126, [0x75, 0x30, 0x4e, 0x20]],
    ];
    for (const [dx, dy, flag, bytes] of cases) {
      assert.deepEqual(enc.encodeTriplet(dx, dy), { flag, bytes }, `(${dx}, ${dy})`);
    }
  });

  it('transforms the fixtures glyf exactly as stored in their .woff2', () => {
    // The fixtures' .woff2 files were made from these very .ttf files, so the
    // transformed glyf must agree byte for byte: same streams, same triplet
    // sizes, same explicit bboxes.
    for (const name of TT_FONTS) {
      const font = sfnt.parseSfnt(fixture(name));
      const mine = enc.transformGlyf(...glyfArgs(font));
      const stored = readWoff2(fixture(name.replace(/\.ttf$/, '.woff2'))).tables.find((t) => t.tag === 'glyf');
      assert.equal(stored.version, 0);
      assert.ok(mine.equals(stored.data), `${name}: transformed glyf differs`);

      const s = glyfStreams(mine);
      const [, , fmt, numGlyphs] = glyfArgs(font);
      assert.equal(s.numGlyphs, numGlyphs);
      assert.equal(s.indexFormat, fmt);
      assert.equal(s.rest.length, 0);
      assert.equal(s.nContour.length, 2 * numGlyphs);
    }
  });

  it('lays out glyf streams for simple, composite and empty glyphs', () => {
    const ttf = synth.makeTrueTypeFont({ numGlyphs: 300, seed: 11, overlap: 0.1 });
    const font = sfnt.parseSfnt(ttf);
    const args = glyfArgs(font);
    const glyphs = sfnt.parseGlyf(...args);
    const numGlyphs = args[3];
    const bitmapSize = 4 * Math.floor((numGlyphs + 31) / 32);

    const kinds = { empty: 0, composite: 0, overlap: 0, badBbox: 0 };
    let points = 0;
    let instructionBytes = 0;
    let componentBytes = 0;
    const explicit = new Set();
    const overlapping = new Set();
    glyphs.forEach((g, i) => {
      if (!g) return kinds.empty++;
      if (g.instructions) instructionBytes += g.instructions.length;
      if (g.numberOfContours < 0) {
        kinds.composite++;
        componentBytes += g.components.length;
        return explicit.add(i);
      }
      points += g.points.length;
      const xs = g.points.map((p) => p.x);
      const ys = g.points.map((p) => p.y);
      if (g.xMin !== Math.min(...xs) || g.xMax !== Math.max(...xs) || g.yMin !== Math.min(...ys) || g.yMax !== Math.max(...ys)) {
        kinds.badBbox++;
        explicit.add(i);
      }
      if (g.points[0].overlap) overlapping.add(i);
    });
    kinds.overlap = overlapping.size;
    for (const [k, n] of Object.entries(kinds)) assert.ok(n > 0, `synthetic font should have ${k} glyphs`);

    const check = (t, bboxes) => {
      const s = glyfStreams(t);
      assert.equal(s.numGlyphs, numGlyphs);
      for (let i = 0; i < numGlyphs; i++) {
        const g = glyphs[i];
        assert.equal(s.nContour.readInt16BE(2 * i), g ? Math.max(g.numberOfContours, -1) : 0);
      }
      assert.equal(s.flag.length, points);
      assert.equal(s.composite.length, componentBytes);
      assert.equal(s.instruction.length, instructionBytes);
      for (let i = 0; i < numGlyphs; i++) assert.equal(bitSet(s.bbox, i), bboxes.has(i), `bbox bit of glyph ${i}`);
      assert.equal(s.bbox.length, bitmapSize + 8 * bboxes.size);
      return s;
    };

    const s = check(enc.transformGlyf(...args), explicit);
    assert.equal(s.optionFlags, 1);
    assert.equal(s.rest.length, (numGlyphs + 7) >> 3);
    for (let i = 0; i < numGlyphs; i++) assert.equal(bitSet(s.rest, i), overlapping.has(i), `overlap bit of glyph ${i}`);

    const nonEmpty = new Set(glyphs.map((g, i) => (g ? i : -1)).filter((i) => i >= 0));
    const all = check(enc.transformGlyf(...args, { storeAllBboxes: true, overlap: false, indexFormat: 1 }), nonEmpty);
    assert.equal(all.optionFlags, 0);
    assert.equal(all.rest.length, 0);
    assert.equal(all.indexFormat, 1);
  });

  it('transforms hmtx only in the ways the font allows', () => {
    // Two full metrics and a two-entry lsb tail.
    const hmtx = Buffer.from([0x01, 0xf4, 0, 10, 0x02, 0x58, 0, 20, 0, 30, 0xff, 0xd8]);
    const lsbs = [10, 20, 30, -40];
    const adv = [0x01, 0xf4, 0x02, 0x58];
    const cases = [
      [lsbs, true, [3, ...adv]],
      [[10, 21, 30, -40], true, [2, ...adv, 0, 10, 0, 20]],
      [[10, 20, 30, -41], true, [1, ...adv, 0, 30, 0xff, 0xd8]],
      [lsbs, 1, [1, ...adv, 0, 30, 0xff, 0xd8]],
      [lsbs, 2, [2, ...adv, 0, 10, 0, 20]],
      [[11, 20, 30, -41], true, null],
    ];
    for (const [xMins, flags, want] of cases) {
      const got = enc.transformHmtx(hmtx, 2, 4, xMins, flags);
      assert.deepEqual(got && [...got], want, `xMins ${xMins}, flags ${flags}`);
    }
    assert.throws(() => enc.transformHmtx(hmtx, 2, 4, [10, 21, 30, -40], 1), /not allowed/);
    assert.throws(() => enc.transformHmtx(hmtx, 2, 4, lsbs, 0), /not allowed/);
    assert.throws(() => enc.transformHmtx(hmtx.subarray(0, 10), 2, 4, lsbs), /needs 12/);
    // Forced flags are written as given, for decoder error tests.
    assert.deepEqual([...enc.transformHmtx(hmtx, 2, 4, [0, 0, 0, 0], 0, { force: true })], [0, ...adv, 0, 10, 0, 20, 0, 30, 0xff, 0xd8]);
  });
});

describe('WOFF2 files', () => {
  it('encodes the fixtures with a readable header and directory', () => {
    for (const name of FONTS) {
      const buf = fixture(name);
      const font = sfnt.parseSfnt(buf);
      const w = enc.encodeFont(buf, { quality: 4 });
      const { header, tables, collection } = readWoff2(w);
      assert.equal(header.signature, 'wOF2');
      assert.ok(header.flavor.equals(font.sfntVersion));
      assert.equal(header.length, w.length);
      assert.equal(w.length % 4, 0);
      assert.equal(header.numTables, font.numTables);
      assert.equal(header.reserved, 0);
      assert.deepEqual([header.majorVersion, header.minorVersion, header.metaOffset, header.privOffset], [1, 0, 0, 0]);
      // These fixtures are tightly packed, so the estimate is their exact size.
      assert.equal(header.totalSfntSize, buf.length);
      assert.equal(collection, null);
      assert.deepEqual(tables.map((t) => t.tag), font.records.map((r) => r.tag));
      for (const t of tables) {
        const orig = font.tables.get(t.tag);
        assert.equal(t.origLength, orig.length, `${name} ${t.tag} origLength`);
        if (t.tag === 'glyf') {
          assert.equal(t.version, 0);
          assert.ok(t.data.equals(enc.transformGlyf(...glyfArgs(font))));
        } else if (t.tag === 'loca') {
          assert.deepEqual([t.version, t.transformLength], [0, 0]);
        } else {
          assert.equal(t.version, 0);
          assert.equal(t.transformLength, undefined);
          assert.ok(t.data.equals(orig), `${name} ${t.tag} data`);
        }
      }
    }
  });

  it('honours transformGlyf, transformHmtx and order', () => {
    const buf = fixture('katex-main-regular.ttf');
    const font = sfnt.parseSfnt(buf);
    const nhm = sfnt.readNumberOfHMetrics(font.tables.get('hhea'));

    const plain = readWoff2(enc.encodeFont(buf, { transformGlyf: false, quality: 1 })).tables;
    for (const tag of ['glyf', 'loca']) {
      const t = plain.find((e) => e.tag === tag);
      assert.equal(t.version, 3);
      assert.equal(t.flags, enc.KNOWN_TAGS.indexOf(tag) | 0xc0);
      assert.ok(t.data.equals(font.tables.get(tag)));
    }

    const order = [...font.records.map((r) => r.tag)].reverse();
    const { tables } = readWoff2(enc.encodeFont(buf, { transformHmtx: true, order, quality: 1 }));
    assert.deepEqual(tables.map((t) => t.tag), order);
    const hmtx = tables.find((t) => t.tag === 'hmtx');
    assert.equal(hmtx.version, 1);
    assert.equal(hmtx.origLength, font.tables.get('hmtx').length);
    assert.equal(hmtx.transformLength, 1 + 2 * nhm);
    assert.equal(hmtx.data[0], 3);
    const orig = font.tables.get('hmtx');
    for (let i = 0; i < nhm; i++) assert.equal(hmtx.data.readUInt16BE(1 + 2 * i), orig.readUInt16BE(4 * i), `advance ${i}`);

    // A CFF font has no glyf to take lsbs from: `true` leaves hmtx alone,
    // explicit flags are an error.
    const otf = fixture('source-code-pro-it-otf.otf');
    assert.equal(readWoff2(enc.encodeFont(otf, { transformHmtx: true, quality: 1 })).tables.find((t) => t.tag === 'hmtx').version, 0);
    assert.throws(() => enc.encodeFont(otf, { transformHmtx: 3 }), /needs a glyf/);
    assert.throws(() => enc.encodeFont(buf, { order: ['ZZZZ'] }), /lacks/);
  });

  it('writes exactly the directory, block and header it is given', () => {
    const head = Buffer.alloc(54, 1);
    const w = enc.buildWoff2({
      flavor: 'OTTO',
      tables: [
        { tag: 'head', data: head },
        { tag: 'Zzz1', data: Buffer.from('abc') },
        { tag: 'cmap', data: Buffer.from('xyz'), explicitTag: true },
        { tag: 'name', data: Buffer.from('q'), transformVersion: 1, origLength: 300 },
        { tag: 'glyf', data: Buffer.from('gg'), transformVersion: 2, transformLength: 5 },
      ],
      quality: 1,
    });
    const dirEnd = 48 + 2 + 6 + 6 + 4 + 3;
    assert.deepEqual([...w.subarray(48, dirEnd)], [
      0x01, 54,
      63, ...Buffer.from('Zzz1'), 3,
      63, ...Buffer.from('cmap'), 3,
      0x45, 0x82, 0x2c, 1,
      0x8a, 2, 5,
    ]);
    const block = zlib.brotliDecompressSync(w.subarray(dirEnd, dirEnd + w.readUInt32BE(20)));
    assert.ok(block.equals(Buffer.concat([head, Buffer.from('abcxyzqgg')])));
    assert.equal(w.readUInt32BE(16), 12 + 16 * 5 + 56 + 4 + 4 + 300 + 4);

    const junk = Buffer.from('not brotli');
    const tail = Buffer.from('META');
    const odd = enc.buildWoff2({
      flavor: Buffer.from([1, 2, 3, 4]),
      tables: [{ tag: 'head', data: head }],
      compressed: junk,
      trailing: tail,
      header: { signature: 'wOFF', numTables: 9, totalSfntSize: 7, metaOffset: 60, minorVersion: 5 },
    });
    assert.equal(odd.toString('latin1', 0, 4), 'wOFF');
    assert.deepEqual([...odd.subarray(4, 8)], [1, 2, 3, 4]);
    assert.equal(odd.readUInt16BE(12), 9);
    assert.equal(odd.readUInt32BE(16), 7);
    assert.equal(odd.readUInt32BE(20), junk.length);
    assert.equal(odd.readUInt16BE(26), 5);
    assert.equal(odd.readUInt32BE(28), 60);
    assert.equal(odd.readUInt32BE(8), odd.length);
    const blockEnd = 48 + 2 + junk.length;
    assert.ok(odd.subarray(50, blockEnd).equals(junk));
    assert.ok(odd.subarray(odd.length - 4).equals(tail));
    assert.equal(odd.length, ((blockEnd + 3) & ~3) + tail.length);
    const unpadded = enc.buildWoff2({ tables: [{ tag: 'head', data: head }], compressed: junk, pad: false });
    assert.equal(unpadded.length, blockEnd);
    assert.throws(() => enc.buildWoff2({ tables: [], header: { lenght: 1 } }), /unknown WOFF2 header field/);
  });

  it('encodes collections, sharing identical tables and keeping loca after its glyf', () => {
    const fonts = [0, 1, 2].map((variant) => synth.makeSmallTrueTypeFont({ variant }));
    // Same outlines as variant 0 but a different head: glyf/loca shared, head not.
    fonts.push(synth.makeSmallTrueTypeFont({ variant: 0, checkSumAdjustment: 0 }));
    const parsed = fonts.map((f) => sfnt.parseSfnt(f));
    const ttc = synth.buildTtc(fonts, { version: 0x00020000 });

    const fromList = readWoff2(enc.encodeCollection(fonts, { quality: 1 }));
    const fromTtc = readWoff2(enc.encodeCollection(ttc, { quality: 1, transformHmtx: true }));
    assert.equal(fromList.collection.version, 0x00010000);
    assert.equal(fromTtc.collection.version, 0x00020000);

    for (const w of [fromList, fromTtc]) {
      const { header, tables, collection } = w;
      assert.equal(header.flavor.toString('latin1'), 'ttcf');
      assert.equal(header.numTables, tables.length);
      const count = (tag) => tables.filter((t) => t.tag === tag).length;
      assert.deepEqual(['glyf', 'loca', 'head', 'cmap', 'hmtx'].map(count), [3, 3, 4, 1, 1]);
      tables.forEach((t, i) => {
        if (t.tag === 'glyf') assert.equal(tables[i + 1].tag, 'loca', 'loca right after glyf');
      });
      assert.equal(collection.fonts.length, fonts.length);
      collection.fonts.forEach((cf, i) => {
        const font = parsed[i];
        assert.ok(cf.flavor.equals(font.sfntVersion));
        assert.deepEqual(cf.indices.map((k) => tables[k].tag), font.records.map((r) => r.tag));
        const glyf = cf.indices[font.records.findIndex((r) => r.tag === 'glyf')];
        assert.equal(cf.indices[font.records.findIndex((r) => r.tag === 'loca')], glyf + 1);
        for (const k of cf.indices) {
          const t = tables[k];
          if (t.tag !== 'glyf' && t.tag !== 'loca' && t.version === 0) assert.ok(t.data.equals(font.tables.get(t.tag)));
        }
      });
      assert.equal(collection.fonts[3].indices[parsed[3].records.findIndex((r) => r.tag === 'glyf')],
        collection.fonts[0].indices[parsed[0].records.findIndex((r) => r.tag === 'glyf')]);
    }
    // The size estimate is what a tightly packed collection takes.
    assert.equal(fromTtc.header.totalSfntSize, ttc.length);
    // hmtx is shared by all four fonts, and all four allow dropping both lsb arrays.
    const hmtx = fromTtc.tables.find((t) => t.tag === 'hmtx');
    assert.deepEqual([hmtx.version, hmtx.data[0], hmtx.transformLength], [1, 3, 1 + 2 * 4]);
  });
});

describe('synthetic fonts', () => {
  it('makes valid, deterministic fonts that exercise every glyph kind and triplet', () => {
    const ttf = synth.makeTrueTypeFont({ numGlyphs: 400, seed: 3 });
    const font = sfnt.checkSfntStructure(ttf);
    assert.ok(ttf.equals(synth.makeTrueTypeFont({ numGlyphs: 400, seed: 3 })));
    assert.ok(!ttf.equals(synth.makeTrueTypeFont({ numGlyphs: 400, seed: 4 })));
    for (const tag of ['head', 'hhea', 'maxp', 'hmtx', 'loca', 'glyf', 'cmap', 'name', 'post']) {
      assert.ok(font.tables.has(tag), tag);
    }
    assert.equal(sfnt.readIndexToLocFormat(font.tables.get('head')), 0);
    assert.equal(sfnt.readNumGlyphs(font.tables.get('maxp')), 400);

    const glyphs = sfnt.fontGlyphs(font);
    const composites = glyphs.filter((g) => g && g.numberOfContours < 0);
    assert.ok(glyphs.some((g) => g === null));
    assert.ok(composites.some((g) => g.instructions === null));
    assert.ok(composites.some((g) => g.instructions !== null));
    assert.ok(glyphs.some((g) => g && g.instructions && g.instructions.length >= 253));
    // Glyph 2 carries contours long enough for every 255UInt16 form.
    const sizes = glyphs[2].endPts.map((e, k, a) => e - (k ? a[k - 1] : -1));
    assert.deepEqual(sizes, [5, 260, 520, 800]);

    const used = new Set();
    for (const g of glyphs) {
      if (!g || g.numberOfContours < 0) continue;
      let x = 0;
      let y = 0;
      for (const p of g.points) {
        used.add(enc.encodeTriplet(p.x - x, p.y - y).flag);
        ({ x, y } = p);
      }
    }
    assert.equal(used.size, 128, 'every triplet flag used');

    // lsb equals xMin throughout unless asked otherwise.
    const nhm = sfnt.readNumberOfHMetrics(font.tables.get('hhea'));
    const xMins = glyphs.map((g) => (g ? g.xMin : 0));
    assert.equal(enc.hmtxAllowedFlags(font.tables.get('hmtx'), nhm, 400, xMins), 3);
    const bad = sfnt.parseSfnt(synth.makeTrueTypeFont({ numGlyphs: 400, seed: 3, badLsbGlyphs: [nhm + 1] }));
    assert.equal(enc.hmtxAllowedFlags(bad.tables.get('hmtx'), nhm, 400, xMins), 1);
  });

  it('makes a CJK-sized font with long loca offsets', () => {
    const ttf = synth.makeTrueTypeFont({ numGlyphs: 30000, seed: 9, pointsPerContour: 24 });
    const font = sfnt.checkSfntStructure(ttf);
    assert.equal(sfnt.readNumGlyphs(font.tables.get('maxp')), 30000);
    assert.equal(sfnt.readIndexToLocFormat(font.tables.get('head')), 1);
    assert.equal(font.tables.get('loca').length, 4 * 30001);
    assert.ok(font.tables.get('glyf').length > 2e6, `glyf is ${font.tables.get('glyf').length} bytes`);
    assert.equal(sfnt.fontGlyphs(font).length, 30000);
  });

  it('makes small variants that differ only in glyf, loca and head', () => {
    const variants = [0, 1, 2, 3].map((variant) => sfnt.checkSfntStructure(synth.makeSmallTrueTypeFont({ variant })));
    const [first, ...rest] = variants;
    for (const v of rest) {
      assert.deepEqual(v.records.map((r) => r.tag), first.records.map((r) => r.tag));
      for (const [tag, data] of v.tables) {
        const same = data.equals(first.tables.get(tag));
        assert.equal(same, !['glyf', 'loca', 'head'].includes(tag), `${tag} shared?`);
      }
      assert.equal(sfnt.headChecksum(v.tables.get('head')), sfnt.headChecksum(first.tables.get('head')));
    }
    for (const v of variants) {
      const glyphs = sfnt.fontGlyphs(v);
      assert.equal(glyphs.length, 6);
      assert.equal(glyphs[1], null);
      assert.equal(glyphs[5].numberOfContours, -1);
      const xMins = glyphs.map((g) => (g ? g.xMin : 0));
      assert.equal(enc.hmtxAllowedFlags(v.tables.get('hmtx'), 4, 6, xMins), 3);
    }
  });
});
