'use strict';

// A small WOFF2 writer for building test inputs. It has two layers:
// buildWoff2() writes exactly the directory and data it is given (so tests
// can produce broken files on purpose), and encodeFont()/encodeCollection()
// turn real sfnt files into well-formed WOFF2, with the glyf/loca and hmtx
// transforms available.

const crypto = require('node:crypto');
const zlib = require('node:zlib');
const sfnt = require('./sfnt');

const KNOWN_TAGS = [
  'cmap', 'head', 'hhea', 'hmtx', 'maxp', 'name', 'OS/2', 'post',
  'cvt ', 'fpgm', 'glyf', 'loca', 'prep', 'CFF ', 'VORG', 'EBDT',
  'EBLC', 'gasp', 'hdmx', 'kern', 'LTSH', 'PCLT', 'VDMX', 'vhea',
  'vmtx', 'BASE', 'GDEF', 'GPOS', 'GSUB', 'EBSC', 'JSTF', 'MATH',
  'CBDT', 'CBLC', 'COLR', 'CPAL', 'SVG ', 'sbix', 'acnt', 'avar',
  'bdat', 'bloc', 'bsln', 'cvar', 'fdsc', 'feat', 'fmtx', 'fvar',
  'gvar', 'hsty', 'just', 'lcar', 'mort', 'morx', 'opbd', 'prop',
  'trak', 'Zapf', 'Silf', 'Glat', 'Gloc', 'Feat', 'Sill',
];
const TAG_INDEX = new Map(KNOWN_TAGS.map((t, i) => [t, i]));

const HEADER_SIZE = 48;

function fourBytes(v, what) {
  const b = Buffer.isBuffer(v) ? v : Buffer.from(v, 'latin1');
  if (b.length !== 4) throw new Error(`${what} must be 4 bytes, got ${b.length}`);
  return b;
}

function uintBase128(n) {
  if (!Number.isInteger(n) || n < 0 || n > 0xffffffff) throw new RangeError(`UIntBase128 value ${n}`);
  const bytes = [n & 0x7f];
  for (let v = Math.floor(n / 128); v > 0; v = Math.floor(v / 128)) bytes.unshift((v & 0x7f) | 0x80);
  return Buffer.from(bytes);
}

function uint255(n) {
  if (!Number.isInteger(n) || n < 0 || n > 0xffff) throw new RangeError(`255UInt16 value ${n}`);
  if (n < 253) return Buffer.from([n]);
  if (n < 506) return Buffer.from([255, n - 253]);
  if (n < 762) return Buffer.from([254, n - 506]);
  return Buffer.from([253, n >> 8, n & 0xff]);
}

// In whole numbers, not 32-bit ones: sizes reach 4 GiB.
const round4 = (n) => Math.ceil(n / 4) * 4;

function isTransformed(tag, version) {
  return tag === 'glyf' || tag === 'loca' ? version !== 3 : version !== 0;
}

function normaliseTable(t) {
  const tag = fourBytes(t.tag, 'table tag').toString('latin1');
  const data = t.data || Buffer.alloc(0);
  const transformVersion = t.transformVersion ?? (tag === 'glyf' || tag === 'loca' ? 3 : 0);
  if (transformVersion < 0 || transformVersion > 3) throw new RangeError(`transformVersion ${transformVersion}`);
  const transformed = isTransformed(tag, transformVersion);
  return {
    tag,
    data,
    transformVersion,
    origLength: t.origLength ?? data.length,
    transformLength: transformed ? (t.transformLength ?? data.length) : undefined,
    explicitTag: Boolean(t.explicitTag) || !TAG_INDEX.has(tag),
  };
}

function directoryEntry(t) {
  const parts = [];
  const index = t.explicitTag ? 63 : TAG_INDEX.get(t.tag);
  parts.push(Buffer.from([index | (t.transformVersion << 6)]));
  if (index === 63) parts.push(Buffer.from(t.tag, 'latin1'));
  parts.push(uintBase128(t.origLength));
  if (t.transformLength !== undefined) parts.push(uintBase128(t.transformLength));
  return Buffer.concat(parts);
}

function collectionDirectory(collection) {
  const parts = [];
  const head = Buffer.alloc(4);
  head.writeUInt32BE(collection.version ?? 0x00010000);
  parts.push(head, uint255(collection.fonts.length));
  for (const font of collection.fonts) {
    parts.push(uint255(font.indices.length), fourBytes(font.flavor, 'font flavor'));
    for (const i of font.indices) parts.push(uint255(i));
  }
  return Buffer.concat(parts);
}

// Modulo 2^32, as the header's field holds it: a directory that claims
// 4 GiB or more of tables wraps around.
function estimateSfntSize(tables, collection) {
  const tableBytes = tables.reduce((s, t) => s + round4(t.origLength), 0);
  if (!collection) return (12 + 16 * tables.length + tableBytes) % 2 ** 32;
  const version = collection.version ?? 0x00010000;
  let size = 12 + 4 * collection.fonts.length + (version === 0x00020000 ? 12 : 0);
  for (const f of collection.fonts) size += 12 + 16 * f.indices.length;
  return (size + tableBytes) % 2 ** 32;
}

// `window`: Brotli's window bits (10 to 24; 22 when not given). A small
// window makes the decoder take a large block part by part.
function compress(data, quality = 11, window = undefined) {
  return zlib.brotliCompressSync(data, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: quality,
      [zlib.constants.BROTLI_PARAM_MODE]: zlib.constants.BROTLI_MODE_FONT,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length,
      ...(window === undefined ? {} : { [zlib.constants.BROTLI_PARAM_LGWIN]: window }),
    },
  });
}

// The 48-byte WOFF2 header, the one writer of it for every test and tool:
// each field from `fields` (a missing one is 0; the signature "wOF2"); the
// signature and flavor as four bytes or, the flavor, as a number.
function woff2Header(fields) {
  const f = {
    signature: 'wOF2', flavor: 0, length: 0, numTables: 0, reserved: 0, totalSfntSize: 0, totalCompressedSize: 0,
    majorVersion: 0, minorVersion: 0, metaOffset: 0, metaLength: 0, metaOrigLength: 0, privOffset: 0, privLength: 0,
  };
  for (const [k, v] of Object.entries(fields)) {
    if (!(k in f)) throw new Error(`unknown WOFF2 header field '${k}'`);
    f[k] = v;
  }
  const h = Buffer.alloc(HEADER_SIZE);
  fourBytes(f.signature, 'signature').copy(h, 0);
  if (typeof f.flavor === 'number') h.writeUInt32BE(f.flavor, 4);
  else fourBytes(f.flavor, 'flavor').copy(h, 4);
  h.writeUInt32BE(f.length, 8);
  h.writeUInt16BE(f.numTables, 12);
  h.writeUInt16BE(f.reserved, 14);
  h.writeUInt32BE(f.totalSfntSize, 16);
  h.writeUInt32BE(f.totalCompressedSize, 20);
  h.writeUInt16BE(f.majorVersion, 24);
  h.writeUInt16BE(f.minorVersion, 26);
  h.writeUInt32BE(f.metaOffset, 28);
  h.writeUInt32BE(f.metaLength, 32);
  h.writeUInt32BE(f.metaOrigLength, 36);
  h.writeUInt32BE(f.privOffset, 40);
  h.writeUInt32BE(f.privLength, 44);
  return h;
}

// Writes a WOFF2 file from an explicit table directory. Nothing is checked,
// so tests can build damaged files: tables are stored in the given order, a
// tag outside the known list (or explicitTag) gets an explicit tag, and
// `compressed`, `totalSfntSize` and `header` replace what would be computed.
// `pad: false` leaves out the zero padding after the compressed block.
function buildWoff2({
  flavor,
  tables,
  collection,
  trailing,
  compressed,
  totalSfntSize,
  header = {},
  quality = 11,
  window,
  pad = true,
}) {
  const entries = tables.map(normaliseTable);
  const flavorBytes = fourBytes(flavor ?? (collection ? 'ttcf' : '\0\x01\0\0'), 'flavor');
  const directory = Buffer.concat([
    ...entries.map(directoryEntry),
    ...(collection ? [collectionDirectory(collection)] : []),
  ]);
  const block = compressed ?? compress(Buffer.concat(entries.map((t) => t.data)), quality, window);
  const blockEnd = HEADER_SIZE + directory.length + block.length;
  // Anything that follows the font data starts on a 4-byte boundary.
  const padding = Buffer.alloc(pad ? round4(blockEnd) - blockEnd : 0);
  const tail = trailing ?? Buffer.alloc(0);
  const fileLength = blockEnd + padding.length + tail.length;

  const fields = {
    signature: 'wOF2',
    flavor: flavorBytes,
    length: fileLength,
    numTables: entries.length,
    reserved: 0,
    totalSfntSize: totalSfntSize ?? estimateSfntSize(entries, collection),
    totalCompressedSize: block.length,
    majorVersion: 1,
    minorVersion: 0,
    metaOffset: 0,
    metaLength: 0,
    metaOrigLength: 0,
    privOffset: 0,
    privLength: 0,
  };
  for (const [k, v] of Object.entries(header)) {
    // A misspelt override would silently leave the default in place.
    if (!(k in fields)) throw new Error(`unknown WOFF2 header field '${k}'`);
    fields[k] = v;
  }
  const h = woff2Header(fields);
  return Buffer.concat([h, directory, block, padding, tail]);
}

// ---------------------------------------------------------------------------
// glyf/loca transform

// Smallest triplet encoding of one point delta. Returns the flag (without
// the off-curve bit) and the data bytes. The bands, in order of size:
//   0..9     dx == 0, |dy| < 1280, one byte
//   10..19   dy == 0, |dx| < 1280, one byte
//   20..83   both in 1..64, one byte of two nibbles
//   84..119  both in 1..768, two bytes
//   120..123 both < 4096, three bytes (12 bits each)
//   124..127 anything else that fits 16 bits, four bytes
function encodeTriplet(dx, dy) {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  const xs = dx >= 0 ? 1 : 0;
  const ys = dy >= 0 ? 1 : 0;
  if (ax > 0xffff || ay > 0xffff) throw new RangeError(`point delta (${dx}, ${dy}) too large`);
  if (dx === 0 && ay < 1280) return { flag: ((ay >> 8) << 1) | ys, bytes: [ay & 0xff] };
  if (dy === 0 && ax < 1280) return { flag: 10 + (((ax >> 8) << 1) | xs), bytes: [ax & 0xff] };
  if (ax >= 1 && ax <= 64 && ay >= 1 && ay <= 64) {
    const ex = ax - 1;
    const ey = ay - 1;
    const b0 = (ex & 0x30) | ((ey & 0x30) >> 2) | (ys << 1) | xs;
    return { flag: 20 + b0, bytes: [((ex & 0x0f) << 4) | (ey & 0x0f)] };
  }
  if (ax >= 1 && ax <= 768 && ay >= 1 && ay <= 768) {
    const ex = ax - 1;
    const ey = ay - 1;
    return { flag: 84 + 12 * (ex >> 8) + 4 * (ey >> 8) + (ys << 1) + xs, bytes: [ex & 0xff, ey & 0xff] };
  }
  if (ax < 4096 && ay < 4096) {
    return { flag: 120 + (ys << 1) + xs, bytes: [ax >> 4, ((ax & 0x0f) << 4) | (ay >> 8), ay & 0xff] };
  }
  return { flag: 124 + (ys << 1) + xs, bytes: [ax >> 8, ax & 0xff, ay >> 8, ay & 0xff] };
}

class ByteSink {
  constructor() {
    this.chunks = [];
    this.length = 0;
  }
  push(buf) {
    this.chunks.push(buf);
    this.length += buf.length;
  }
  bytes(arr) {
    this.push(Buffer.from(arr));
  }
  int16(v) {
    const b = Buffer.alloc(2);
    b.writeInt16BE(v);
    this.push(b);
  }
  toBuffer() {
    return Buffer.concat(this.chunks, this.length);
  }
}

// A glyph with a header but no contours carries nothing WOFF2 can express,
// so it is sent (and comes back) as an empty glyph.
const isEmptyGlyph = (g) => g === null || g.numberOfContours === 0;

function computedBbox(points) {
  let xMin = Infinity;
  let yMin = Infinity;
  let xMax = -Infinity;
  let yMax = -Infinity;
  for (const p of points) {
    if (p.x < xMin) xMin = p.x;
    if (p.x > xMax) xMax = p.x;
    if (p.y < yMin) yMin = p.y;
    if (p.y > yMax) yMax = p.y;
  }
  return points.length ? { xMin, yMin, xMax, yMax } : { xMin: 0, yMin: 0, xMax: 0, yMax: 0 };
}

// Options: storeAllBboxes (explicit bbox for every non-empty glyph, not only
// where the points disagree), overlap (default true: carry OVERLAP_SIMPLE in
// the overlap bitmap), forceOverlapBitmap (write it even when all bits are
// clear), indexFormat and optionFlags (header overrides), glyphs (already
// parsed glyphs, to skip parsing again).
function transformGlyf(glyfBuf, locaBuf, indexToLocFormat, numGlyphs, options = {}) {
  const { storeAllBboxes = false, overlap = true, forceOverlapBitmap = false } = options;
  const indexFormat = options.indexFormat ?? indexToLocFormat;
  const glyphs = options.glyphs ?? sfnt.parseGlyf(glyfBuf, locaBuf, indexToLocFormat, numGlyphs);

  const nContour = new ByteSink();
  const nPoints = new ByteSink();
  const flagStream = new ByteSink();
  const glyphStream = new ByteSink();
  const composite = new ByteSink();
  const bboxValues = new ByteSink();
  const instructions = new ByteSink();
  const bboxBitmap = Buffer.alloc(4 * Math.floor((numGlyphs + 31) / 32));
  const overlapBitmap = Buffer.alloc((numGlyphs + 7) >> 3);
  let anyOverlap = false;

  const storeBbox = (i, g) => {
    bboxBitmap[i >> 3] |= 0x80 >> (i & 7);
    for (const v of [g.xMin, g.yMin, g.xMax, g.yMax]) bboxValues.int16(v);
  };
  const storeInstructions = (ins) => {
    glyphStream.push(uint255(ins.length));
    instructions.push(ins);
  };

  for (let i = 0; i < numGlyphs; i++) {
    const g = glyphs[i];
    if (isEmptyGlyph(g)) {
      nContour.int16(0);
      continue;
    }
    if (g.numberOfContours < 0) {
      nContour.int16(-1);
      composite.push(g.components);
      storeBbox(i, g);
      if (g.instructions !== null) storeInstructions(g.instructions);
      continue;
    }
    nContour.int16(g.numberOfContours);
    let prevEnd = -1;
    for (const e of g.endPts) {
      nPoints.push(uint255(e - prevEnd));
      prevEnd = e;
    }
    let x = 0;
    let y = 0;
    for (const p of g.points) {
      const t = encodeTriplet(p.x - x, p.y - y);
      flagStream.bytes([t.flag | (p.onCurve ? 0 : 0x80)]);
      glyphStream.bytes(t.bytes);
      x = p.x;
      y = p.y;
    }
    storeInstructions(g.instructions);
    const c = computedBbox(g.points);
    const differs = c.xMin !== g.xMin || c.yMin !== g.yMin || c.xMax !== g.xMax || c.yMax !== g.yMax;
    if (storeAllBboxes || differs) storeBbox(i, g);
    if (overlap && g.points.length && g.points[0].overlap) {
      overlapBitmap[i >> 3] |= 0x80 >> (i & 7);
      anyOverlap = true;
    }
  }

  const withOverlap = anyOverlap || forceOverlapBitmap;
  const streams = [
    nContour.toBuffer(),
    nPoints.toBuffer(),
    flagStream.toBuffer(),
    glyphStream.toBuffer(),
    composite.toBuffer(),
    Buffer.concat([bboxBitmap, bboxValues.toBuffer()]),
    instructions.toBuffer(),
  ];
  const header = Buffer.alloc(36);
  header.writeUInt16BE(0, 0);
  header.writeUInt16BE(options.optionFlags ?? (withOverlap ? 1 : 0), 2);
  header.writeUInt16BE(numGlyphs, 4);
  header.writeUInt16BE(indexFormat, 6);
  streams.forEach((s, k) => header.writeUInt32BE(s.length, 8 + 4 * k));
  return Buffer.concat([header, ...streams, ...(withOverlap ? [overlapBitmap] : [])]);
}

// ---------------------------------------------------------------------------
// hmtx transform

// Which of the two lsb arrays can be left out because every entry equals the
// glyph's xMin. Bit 0: the lsb of the first numberOfHMetrics glyphs; bit 1:
// the leftSideBearing tail.
function hmtxAllowedFlags(hmtx, numberOfHMetrics, numGlyphs, xMins) {
  let flags = 3;
  for (let i = 0; i < numGlyphs; i++) {
    const lsb = i < numberOfHMetrics
      ? hmtx.readInt16BE(i * 4 + 2)
      : hmtx.readInt16BE(numberOfHMetrics * 4 + (i - numberOfHMetrics) * 2);
    if (lsb !== xMins[i]) flags &= i < numberOfHMetrics ? ~1 : ~2;
  }
  return flags;
}

function hmtxSize(numberOfHMetrics, numGlyphs) {
  return 4 * numberOfHMetrics + 2 * (numGlyphs - numberOfHMetrics);
}

// flags: true picks what the font allows (null if it allows nothing);
// 1..3 demand that; `force` writes the given flags whatever they claim.
function transformHmtx(hmtx, numberOfHMetrics, numGlyphs, xMins, flags = true, { force = false } = {}) {
  if (numberOfHMetrics < 1 || numberOfHMetrics > numGlyphs) {
    throw new Error(`numberOfHMetrics ${numberOfHMetrics} with ${numGlyphs} glyphs`);
  }
  const size = hmtxSize(numberOfHMetrics, numGlyphs);
  if (hmtx.length < size) throw new Error(`hmtx is ${hmtx.length} bytes, needs ${size}`);
  const allowed = hmtxAllowedFlags(hmtx, numberOfHMetrics, numGlyphs, xMins);
  if (flags === true) {
    if (!allowed) return null;
    flags = allowed;
  } else if (!force && ((flags & ~3) || !flags || (flags & allowed) !== flags)) {
    throw new Error(`hmtx transform flags ${flags} not allowed by this font (allows ${allowed})`);
  }
  const out = new ByteSink();
  out.bytes([flags]);
  for (let i = 0; i < numberOfHMetrics; i++) out.push(hmtx.subarray(i * 4, i * 4 + 2));
  if (!(flags & 1)) {
    for (let i = 0; i < numberOfHMetrics; i++) out.push(hmtx.subarray(i * 4 + 2, i * 4 + 4));
  }
  if (!(flags & 2)) out.push(hmtx.subarray(numberOfHMetrics * 4, size));
  return out.toBuffer();
}

// ---------------------------------------------------------------------------
// whole fonts

function fontInfo(font) {
  const t = font.tables;
  const info = { font, glyphs: null, xMins: null };
  if (t.has('glyf') && t.has('loca') && t.has('head') && t.has('maxp')) {
    info.indexToLocFormat = sfnt.readIndexToLocFormat(t.get('head'));
    info.numGlyphs = sfnt.readNumGlyphs(t.get('maxp'));
    info.glyphs = sfnt.parseGlyf(t.get('glyf'), t.get('loca'), info.indexToLocFormat, info.numGlyphs);
    info.xMins = info.glyphs.map((g) => (isEmptyGlyph(g) ? 0 : g.xMin));
  }
  return info;
}

// The glyf and loca entries of one font, made together because a transformed
// glyf stands for both. Options are transformGlyf's plus `transformGlyf`.
function glyfLocaEntries(info, options) {
  const t = info.font.tables;
  const glyf = t.get('glyf');
  const loca = t.get('loca');
  const want = options.transformGlyf ?? true;
  if (!want) return [{ tag: 'glyf', data: glyf }, { tag: 'loca', data: loca }];
  const indexFormat = options.indexFormat ?? info.indexToLocFormat;
  const data = transformGlyf(glyf, loca, info.indexToLocFormat, info.numGlyphs, {
    ...options,
    glyphs: info.glyphs,
    indexFormat,
  });
  return [
    { tag: 'glyf', data, transformVersion: 0, origLength: glyf.length },
    {
      tag: 'loca',
      data: Buffer.alloc(0),
      transformVersion: 0,
      origLength: (info.numGlyphs + 1) * (indexFormat ? 4 : 2),
      transformLength: 0,
    },
  ];
}

// users: every font (fontInfo) that will read this hmtx.
function hmtxEntry(hmtx, users, option) {
  const plain = { tag: 'hmtx', data: hmtx };
  if (!option) return plain;
  const first = users[0];
  if (!first.glyphs) {
    if (option === true) return plain;
    throw new Error('hmtx transform needs a glyf table');
  }
  const nhm = sfnt.readNumberOfHMetrics(first.font.tables.get('hhea'));
  let flags = option;
  if (option === true) {
    flags = 3;
    for (const u of users) flags &= hmtxAllowedFlags(hmtx, nhm, u.numGlyphs, u.xMins);
    if (!flags) return plain;
  }
  for (const u of users) transformHmtx(hmtx, nhm, u.numGlyphs, u.xMins, flags);
  return {
    tag: 'hmtx',
    data: transformHmtx(hmtx, nhm, first.numGlyphs, first.xMins, flags),
    transformVersion: 1,
    origLength: hmtxSize(nhm, first.numGlyphs),
  };
}

function applyOrder(entries, order) {
  if (!order) return entries;
  const byTag = new Map(entries.map((e) => [e.tag, e]));
  const out = [];
  for (const tag of order) {
    const e = byTag.get(tag);
    if (!e) throw new Error(`order names '${tag}', which the font lacks`);
    out.push(e);
    byTag.delete(tag);
  }
  return out.concat(entries.filter((e) => byTag.has(e.tag)));
}

// Options: transformGlyf (default true when there is glyf and loca),
// transformGlyf's own options, transformHmtx (false, true or flags 1..3),
// quality, window (Brotli window bits), order (tags to put first in the
// directory), woff2 (extra buildWoff2 arguments such as header or trailing).
function encodeFont(sfntBuf, options = {}) {
  const font = sfnt.parseSfnt(sfntBuf);
  const info = fontInfo(font);
  const pair = info.glyphs ? glyfLocaEntries(info, options) : null;
  const entries = font.records.map((rec) => {
    if (pair && rec.tag === 'glyf') return pair[0];
    if (pair && rec.tag === 'loca') return pair[1];
    if (rec.tag === 'hmtx') return hmtxEntry(font.tables.get('hmtx'), [info], options.transformHmtx ?? false);
    return { tag: rec.tag, data: font.tables.get(rec.tag) };
  });
  return buildWoff2({
    flavor: font.sfntVersion,
    tables: applyOrder(entries, options.order),
    quality: options.quality,
    window: options.window,
    ...(options.woff2 || {}),
  });
}

// input: a TTC Buffer or an array of sfnt Buffers. Same options as
// encodeFont (less order) plus version, the collection header version
// (default: the TTC's own, or 1.0 for an array).
function encodeCollection(input, options = {}) {
  let version = options.version ?? 0x00010000;
  let fonts;
  if (Buffer.isBuffer(input)) {
    const ttc = sfnt.parseTtc(input);
    version = options.version ?? ttc.version;
    fonts = ttc.fonts;
  } else {
    fonts = input.map((b) => sfnt.parseSfnt(b));
  }
  const infos = fonts.map(fontInfo);

  // Distinct tables keyed by tag and content. glyf and loca are keyed as a
  // pair, since a transformed glyf stands for both.
  const digests = new WeakMap();
  const digest = (buf) => {
    if (!digests.has(buf)) digests.set(buf, crypto.createHash('sha256').update(buf).digest('hex'));
    return digests.get(buf);
  };
  const keyOf = (info, tag) => {
    const t = info.font.tables;
    if (info.glyphs && (tag === 'glyf' || tag === 'loca')) {
      return `glyf+loca:${digest(t.get('glyf'))}:${digest(t.get('loca'))}`;
    }
    return `${tag}:${digest(t.get(tag))}`;
  };
  const shared = new Map(); // key -> { users: fonts reading that table }
  for (const info of infos) {
    for (const rec of info.font.records) {
      const key = keyOf(info, rec.tag);
      if (!shared.has(key)) shared.set(key, { users: [] });
      const s = shared.get(key);
      if (!s.users.includes(info)) s.users.push(info);
    }
  }

  const entries = [];
  const indexOf = new Map(); // key + tag -> directory index
  for (const info of infos) {
    for (const rec of info.font.records) {
      const key = keyOf(info, rec.tag);
      if (indexOf.has(`${key}|${rec.tag}`)) continue;
      if (info.glyphs && (rec.tag === 'glyf' || rec.tag === 'loca')) {
        const [glyf, loca] = glyfLocaEntries(info, options);
        indexOf.set(`${key}|glyf`, entries.push(glyf) - 1);
        indexOf.set(`${key}|loca`, entries.push(loca) - 1);
      } else if (rec.tag === 'hmtx') {
        const hmtx = hmtxEntry(info.font.tables.get('hmtx'), shared.get(key).users, options.transformHmtx ?? false);
        indexOf.set(`${key}|hmtx`, entries.push(hmtx) - 1);
      } else {
        indexOf.set(`${key}|${rec.tag}`, entries.push({ tag: rec.tag, data: info.font.tables.get(rec.tag) }) - 1);
      }
    }
  }
  const collection = {
    version,
    fonts: infos.map((info) => ({
      flavor: info.font.sfntVersion,
      indices: info.font.records.map((rec) => indexOf.get(`${keyOf(info, rec.tag)}|${rec.tag}`)),
    })),
  };
  return buildWoff2({
    flavor: 'ttcf',
    tables: entries,
    collection,
    quality: options.quality,
    window: options.window,
    ...(options.woff2 || {}),
  });
}

// `total` zero bytes through the compressing stream `c`, a piece at a time
// so that the zeros never exist whole; the whole compressed stream, or with
// `flush` (a flush operation of `c`) what it has written once flushed, the
// stream left unfinished.
function compressZeros(c, total, { flush } = {}) {
  const piece = Buffer.alloc(16 * 1024 * 1024);
  const parts = [];
  c.on('data', (d) => parts.push(d));
  return new Promise((resolve, reject) => {
    c.on('error', reject);
    c.on('end', () => resolve(Buffer.concat(parts)));
    let left = total;
    const write = () => {
      while (left > 0) {
        const n = Math.min(left, piece.length);
        left -= n;
        if (!c.write(piece.subarray(0, n))) return c.once('drain', write);
      }
      if (flush === undefined) return c.end();
      c.flush(flush, () => {
        resolve(Buffer.concat(parts));
        c.close();
      });
    };
    write();
  });
}

// `total` zero bytes as one Brotli stream. `unfinished`: the stream stops
// after the zeros without its last block, so that a decoder delivers them
// all and then fails for want of the rest.
function zeroStream(total, { unfinished = false } = {}) {
  const c = zlib.createBrotliCompress({
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 5, [zlib.constants.BROTLI_PARAM_LGWIN]: 24 },
  });
  return compressZeros(c, total, unfinished ? { flush: zlib.constants.BROTLI_OPERATION_FLUSH } : {});
}

module.exports = {
  zeroStream,
  compressZeros,
  KNOWN_TAGS,
  uintBase128,
  uint255,
  buildWoff2,
  woff2Header,
  compress,
  estimateSfntSize: (tables, collection) => estimateSfntSize(tables.map(normaliseTable), collection),
  encodeTriplet,
  transformGlyf,
  transformHmtx,
  hmtxAllowedFlags,
  encodeFont,
  encodeCollection,
};
