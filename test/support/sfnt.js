'use strict';

// Reading side of the tests: a deliberately plain sfnt/TTC reader and glyf
// parser. Decoder output is judged against what this module reads, so it
// favours strictness and clear failures over tolerance.

const assert = require('node:assert/strict');

const TTCF = 0x74746366; // 'ttcf'
const CHECKSUM_MAGIC = 0xb1b0afba;

function fail(msg) {
  throw new Error(msg);
}

function need(buf, offset, size, what) {
  if (offset < 0 || size < 0 || offset + size > buf.length) {
    fail(`${what}: needs bytes ${offset}..${offset + size} but only ${buf.length} available`);
  }
}

function tagString(buf, offset) {
  return buf.toString('latin1', offset, offset + 4);
}

function parseSfnt(buf, offset = 0) {
  need(buf, offset, 12, 'sfnt header');
  const numTables = buf.readUInt16BE(offset + 4);
  need(buf, offset + 12, numTables * 16, 'table records');
  const font = {
    sfntVersion: buf.subarray(offset, offset + 4),
    numTables,
    searchRange: buf.readUInt16BE(offset + 6),
    entrySelector: buf.readUInt16BE(offset + 8),
    rangeShift: buf.readUInt16BE(offset + 10),
    records: [],
    tables: new Map(),
  };
  for (let i = 0; i < numTables; i++) {
    const p = offset + 12 + i * 16;
    const rec = {
      tag: tagString(buf, p),
      checksum: buf.readUInt32BE(p + 4),
      offset: buf.readUInt32BE(p + 8),
      length: buf.readUInt32BE(p + 12),
    };
    need(buf, rec.offset, rec.length, `table '${rec.tag}'`);
    font.records.push(rec);
    // First record wins on duplicates; checkSfntStructure rejects them anyway.
    if (!font.tables.has(rec.tag)) font.tables.set(rec.tag, buf.subarray(rec.offset, rec.offset + rec.length));
  }
  return font;
}

function parseTtc(buf) {
  need(buf, 0, 12, 'TTC header');
  if (buf.readUInt32BE(0) !== TTCF) fail(`TTC header: tag is '${tagString(buf, 0)}', not 'ttcf'`);
  const version = buf.readUInt32BE(4);
  const numFonts = buf.readUInt32BE(8);
  need(buf, 12, numFonts * 4, 'TTC offset table');
  const offsets = [];
  for (let i = 0; i < numFonts; i++) offsets.push(buf.readUInt32BE(12 + i * 4));
  const ttc = { version, numFonts, offsets, fonts: offsets.map((off) => parseSfnt(buf, off)) };
  if (version === 0x00020000) {
    const p = 12 + numFonts * 4;
    need(buf, p, 12, 'TTC 2.0 DSIG fields');
    ttc.dsigTag = buf.readUInt32BE(p);
    ttc.dsigLength = buf.readUInt32BE(p + 4);
    ttc.dsigOffset = buf.readUInt32BE(p + 8);
  }
  return ttc;
}

function tableChecksum(buf) {
  let sum = 0;
  const whole = buf.length & ~3;
  for (let i = 0; i < whole; i += 4) sum = (sum + buf.readUInt32BE(i)) >>> 0;
  if (whole < buf.length) {
    let last = 0;
    for (let i = whole; i < whole + 4; i++) last = (last << 8) | (i < buf.length ? buf[i] : 0);
    sum = (sum + (last >>> 0)) >>> 0;
  }
  return sum;
}

function headChecksum(head) {
  if (head.length < 12) return tableChecksum(head);
  const copy = Buffer.from(head);
  copy.fill(0, 8, 12);
  return tableChecksum(copy);
}

function searchFields(numTables) {
  let entrySelector = 0;
  while (1 << (entrySelector + 1) <= numTables) entrySelector++;
  const searchRange = (1 << entrySelector) * 16;
  return { searchRange, entrySelector, rangeShift: numTables * 16 - searchRange };
}

function compareTags(a, b) {
  return Buffer.compare(Buffer.from(a, 'latin1'), Buffer.from(b, 'latin1'));
}

// Checks one font's directory and tables. `claimed` collects byte ranges in
// use across a whole file so overlaps between fonts of a collection are seen.
function checkFont(buf, font, where, claimed) {
  const n = font.numTables;
  assert.ok(n >= 1, `${where}: numTables ${n}: an offset table lists at least one table`);
  // From 4,096 tables on, searchRange cannot hold its figure: not checked.
  if (n < 4096) {
    const want = searchFields(n);
    assert.equal(font.searchRange, want.searchRange, `${where}: searchRange`);
    assert.equal(font.entrySelector, want.entrySelector, `${where}: entrySelector`);
    assert.equal(font.rangeShift, want.rangeShift, `${where}: rangeShift`);
  }
  for (let i = 1; i < n; i++) {
    const a = font.records[i - 1].tag;
    const b = font.records[i].tag;
    assert.ok(compareTags(a, b) < 0, `${where}: records not sorted by tag ('${a}' before '${b}')`);
  }
  for (const rec of font.records) {
    const what = `${where}: table '${rec.tag}'`;
    assert.equal(rec.offset % 4, 0, `${what} offset ${rec.offset} not 4-aligned`);
    const end = rec.offset + rec.length;
    assert.ok(end <= buf.length, `${what} ends at ${end}, past the file (${buf.length})`);
    const padEnd = Math.min((end + 3) & ~3, buf.length);
    for (let i = end; i < padEnd; i++) assert.equal(buf[i], 0, `${what} padding byte at ${i} not zero`);
    const data = buf.subarray(rec.offset, end);
    const sum = rec.tag === 'head' ? headChecksum(data) : tableChecksum(data);
    assert.equal(rec.checksum, sum, `${what} checksum 0x${rec.checksum.toString(16)} != 0x${sum.toString(16)}`);
    claimed.push({ start: rec.offset, end: (end + 3) & ~3, what });
  }
}

// Ranges may be shared exactly (tables shared by fonts of a collection) but
// must never partly overlap.
function checkNoOverlap(claimed) {
  const sorted = claimed.filter((r) => r.end > r.start).sort((a, b) => a.start - b.start || a.end - b.end);
  for (let i = 1; i < sorted.length; i++) {
    const a = sorted[i - 1];
    const b = sorted[i];
    if (a.start === b.start && a.end === b.end) continue;
    assert.ok(b.start >= a.end, `${b.what} overlaps ${a.what}`);
  }
}

function checkSfntStructure(buf, { collection = false } = {}) {
  const claimed = [];
  assert.equal(buf.length % 4, 0, `file length ${buf.length} not a multiple of 4`);
  if (!collection) {
    const font = parseSfnt(buf);
    claimed.push({ start: 0, end: 12 + font.numTables * 16, what: 'table directory' });
    checkFont(buf, font, 'font', claimed);
    checkNoOverlap(claimed);
    assert.ok(font.tables.has('head'), 'font has no head table');
    const total = tableChecksum(buf);
    assert.equal(total, CHECKSUM_MAGIC, `whole-file checksum 0x${total.toString(16)} (checkSumAdjustment wrong)`);
    return font;
  }
  // Header and offsets first, so a bad offset is reported as such rather
  // than as whatever garbage it points at.
  need(buf, 0, 12, 'TTC header');
  const version = buf.readUInt32BE(4);
  const numFonts = buf.readUInt32BE(8);
  // A collection of no fonts is well formed here (decode and encode refuse
  // one); test/support/output_check.h checks the same rules.
  assert.ok(version === 0x00010000 || version === 0x00020000, `TTC version 0x${version.toString(16)}`);
  const headerEnd = 12 + 4 * numFonts + (version === 0x00020000 ? 12 : 0);
  need(buf, 0, headerEnd, 'TTC header');
  for (let i = 0; i < numFonts; i++) {
    const off = buf.readUInt32BE(12 + 4 * i);
    assert.equal(off % 4, 0, `font ${i} offset ${off} not 4-aligned`);
    assert.ok(off >= headerEnd, `font ${i} directory inside the TTC header`);
    assert.ok(off + 12 <= buf.length, `font ${i} offset ${off} past the end of the file`);
  }
  const ttc = parseTtc(buf);
  if (ttc.version === 0x00020000) {
    if (ttc.dsigLength || ttc.dsigOffset) {
      assert.equal(ttc.dsigOffset % 4, 0, 'DSIG offset not 4-aligned');
      assert.ok(ttc.dsigOffset + ttc.dsigLength <= buf.length, 'DSIG past end of file');
      claimed.push({ start: ttc.dsigOffset, end: ttc.dsigOffset + ttc.dsigLength, what: 'DSIG' });
    }
  }
  claimed.push({ start: 0, end: headerEnd, what: 'TTC header' });
  ttc.fonts.forEach((font, i) => {
    const off = ttc.offsets[i];
    claimed.push({ start: off, end: off + 12 + font.numTables * 16, what: `font ${i} directory` });
    checkFont(buf, font, `font ${i}`, claimed);
  });
  checkNoOverlap(claimed);
  return ttc;
}

function readIndexToLocFormat(head) {
  need(head, 50, 2, 'head.indexToLocFormat');
  return head.readInt16BE(50);
}

function readNumGlyphs(maxp) {
  need(maxp, 4, 2, 'maxp.numGlyphs');
  return maxp.readUInt16BE(4);
}

function readNumberOfHMetrics(hhea) {
  need(hhea, 34, 2, 'hhea.numberOfHMetrics');
  return hhea.readUInt16BE(34);
}

function locaOffsets(loca, indexToLocFormat, numGlyphs) {
  if (indexToLocFormat !== 0 && indexToLocFormat !== 1) fail(`indexToLocFormat ${indexToLocFormat}`);
  const size = indexToLocFormat ? 4 : 2;
  need(loca, 0, (numGlyphs + 1) * size, 'loca');
  const offsets = new Array(numGlyphs + 1);
  for (let i = 0; i <= numGlyphs; i++) {
    offsets[i] = indexToLocFormat ? loca.readUInt32BE(i * 4) : loca.readUInt16BE(i * 2) * 2;
  }
  return offsets;
}

const ON_CURVE = 0x01;
const X_SHORT = 0x02;
const Y_SHORT = 0x04;
const REPEAT = 0x08;
const X_SAME = 0x10;
const Y_SAME = 0x20;
const OVERLAP_SIMPLE = 0x40;

const ARG_1_AND_2_ARE_WORDS = 0x0001;
const WE_HAVE_A_SCALE = 0x0008;
const MORE_COMPONENTS = 0x0020;
const WE_HAVE_AN_X_AND_Y_SCALE = 0x0040;
const WE_HAVE_A_TWO_BY_TWO = 0x0080;
const WE_HAVE_INSTRUCTIONS = 0x0100;

function parseSimple(g, glyph, what) {
  const n = glyph.numberOfContours;
  let p = 10;
  need(g, p, n * 2 + 2, `${what} endPtsOfContours`);
  const endPts = [];
  for (let i = 0; i < n; i++) {
    const e = g.readUInt16BE(p);
    p += 2;
    if (i > 0 && e <= endPts[i - 1]) fail(`${what}: endPtsOfContours not increasing`);
    endPts.push(e);
  }
  const numPoints = n ? endPts[n - 1] + 1 : 0;
  const insLen = g.readUInt16BE(p);
  p += 2;
  need(g, p, insLen, `${what} instructions`);
  glyph.endPts = endPts;
  glyph.instructions = g.subarray(p, p + insLen);
  p += insLen;

  const flags = new Uint8Array(numPoints);
  for (let i = 0; i < numPoints; ) {
    need(g, p, 1, `${what} flags`);
    const f = g[p++];
    flags[i++] = f;
    if (f & REPEAT) {
      need(g, p, 1, `${what} flag repeat count`);
      const count = g[p++];
      if (i + count > numPoints) fail(`${what}: flag repeat runs past the last point`);
      for (let k = 0; k < count; k++) flags[i++] = f;
    }
  }
  const readAxis = (shortBit, sameBit, label) => {
    const out = new Array(numPoints);
    let v = 0;
    for (let i = 0; i < numPoints; i++) {
      const f = flags[i];
      if (f & shortBit) {
        need(g, p, 1, `${what} ${label} coordinates`);
        v += f & sameBit ? g[p] : -g[p];
        p += 1;
      } else if (!(f & sameBit)) {
        need(g, p, 2, `${what} ${label} coordinates`);
        v += g.readInt16BE(p);
        p += 2;
      }
      out[i] = v;
    }
    return out;
  };
  const xs = readAxis(X_SHORT, X_SAME, 'x');
  const ys = readAxis(Y_SHORT, Y_SAME, 'y');
  glyph.points = new Array(numPoints);
  for (let i = 0; i < numPoints; i++) {
    glyph.points[i] = {
      x: xs[i],
      y: ys[i],
      onCurve: (flags[i] & ON_CURVE) !== 0,
      overlap: (flags[i] & OVERLAP_SIMPLE) !== 0,
    };
  }
  return glyph;
}

function parseComposite(g, glyph, what) {
  let p = 10;
  let haveInstructions = false;
  for (;;) {
    need(g, p, 4, `${what} component header`);
    const flags = g.readUInt16BE(p);
    let size = 4 + (flags & ARG_1_AND_2_ARE_WORDS ? 4 : 2);
    if (flags & WE_HAVE_A_SCALE) size += 2;
    else if (flags & WE_HAVE_AN_X_AND_Y_SCALE) size += 4;
    else if (flags & WE_HAVE_A_TWO_BY_TWO) size += 8;
    need(g, p, size, `${what} component`);
    p += size;
    if (flags & WE_HAVE_INSTRUCTIONS) haveInstructions = true;
    if (!(flags & MORE_COMPONENTS)) break;
  }
  glyph.components = g.subarray(10, p);
  glyph.instructions = null;
  if (haveInstructions) {
    need(g, p, 2, `${what} instruction length`);
    const len = g.readUInt16BE(p);
    need(g, p + 2, len, `${what} instructions`);
    glyph.instructions = g.subarray(p + 2, p + 2 + len);
  }
  return glyph;
}

function parseGlyph(g, what = 'glyph') {
  if (g.length === 0) return null;
  need(g, 0, 10, `${what} header`);
  const glyph = {
    numberOfContours: g.readInt16BE(0),
    xMin: g.readInt16BE(2),
    yMin: g.readInt16BE(4),
    xMax: g.readInt16BE(6),
    yMax: g.readInt16BE(8),
  };
  return glyph.numberOfContours >= 0 ? parseSimple(g, glyph, what) : parseComposite(g, glyph, what);
}

function parseGlyf(glyf, loca, indexToLocFormat, numGlyphs) {
  const offsets = locaOffsets(loca, indexToLocFormat, numGlyphs);
  const glyphs = new Array(numGlyphs);
  for (let i = 0; i < numGlyphs; i++) {
    const start = offsets[i];
    const end = offsets[i + 1];
    if (end < start) fail(`loca: offset of glyph ${i + 1} (${end}) below glyph ${i} (${start})`);
    if (end > glyf.length) fail(`loca: glyph ${i} ends at ${end}, past glyf (${glyf.length})`);
    glyphs[i] = parseGlyph(glyf.subarray(start, end), `glyph ${i}`);
  }
  return glyphs;
}

// Convenience for a parsed font (parseSfnt result or one of parseTtc's fonts).
function fontGlyphs(font) {
  const get = (tag) => font.tables.get(tag) || fail(`font has no '${tag}' table`);
  return parseGlyf(get('glyf'), get('loca'), readIndexToLocFormat(get('head')), readNumGlyphs(get('maxp')));
}

module.exports = {
  parseSfnt,
  parseTtc,
  tableChecksum,
  headChecksum,
  searchFields,
  checkSfntStructure,
  parseGlyf,
  parseGlyph,
  locaOffsets,
  fontGlyphs,
  readIndexToLocFormat,
  readNumGlyphs,
  readNumberOfHMetrics,
  compareTags,
  CHECKSUM_MAGIC,
  glyphFlags: { ON_CURVE, X_SHORT, Y_SHORT, REPEAT, X_SAME, Y_SAME, OVERLAP_SIMPLE },
  componentFlags: {
    ARG_1_AND_2_ARE_WORDS,
    WE_HAVE_A_SCALE,
    MORE_COMPONENTS,
    WE_HAVE_AN_X_AND_Y_SCALE,
    WE_HAVE_A_TWO_BY_TWO,
    WE_HAVE_INSTRUCTIONS,
  },
};
