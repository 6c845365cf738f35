'use strict';

// Synthetic TrueType fonts for tests and benchmarks: deterministic for a
// given seed, valid as sfnt files, and built to push the glyf transform
// through every point-delta band, the long 255UInt16 forms, composites,
// instructions and the explicit-bbox path.

const { parseSfnt, tableChecksum, searchFields, compareTags, CHECKSUM_MAGIC, glyphFlags, componentFlags } = require('./sfnt');

const { ON_CURVE, X_SHORT, Y_SHORT, REPEAT, X_SAME, Y_SAME, OVERLAP_SIMPLE } = glyphFlags;
const {
  ARG_1_AND_2_ARE_WORDS,
  WE_HAVE_A_SCALE,
  MORE_COMPONENTS,
  WE_HAVE_AN_X_AND_Y_SCALE,
  WE_HAVE_A_TWO_BY_TWO,
  WE_HAVE_INSTRUCTIONS,
} = componentFlags;
const ARGS_ARE_XY_VALUES = 0x0002;
const ROUND_XY_TO_GRID = 0x0004;
const USE_MY_METRICS = 0x0200;
const OVERLAP_COMPOUND = 0x0400;

// mulberry32: small, fast and good enough to spread test data around.
function makeRng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)); // inclusive
  next.chance = (p) => next() < p;
  next.sign = () => (next() < 0.5 ? -1 : 1);
  next.bytes = (n) => {
    const b = Buffer.alloc(n);
    for (let i = 0; i < n; i++) b[i] = Math.floor(next() * 256);
    return b;
  };
  return next;
}

const pad4 = (n) => (n + 3) & ~3;
const u16 = (v) => {
  const b = Buffer.alloc(2);
  b.writeUInt16BE(v & 0xffff);
  return b;
};
const i16 = (v) => {
  const b = Buffer.alloc(2);
  b.writeInt16BE(v);
  return b;
};

// ---------------------------------------------------------------------------
// glyph writers

function bboxOf(points) {
  if (!points.length) return { xMin: 0, yMin: 0, xMax: 0, yMax: 0 };
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return { xMin: Math.min(...xs), yMin: Math.min(...ys), xMax: Math.max(...xs), yMax: Math.max(...ys) };
}

// Writes a simple glyph the way a font editor would: short/same coordinate
// forms and repeated flags wherever they apply. `bbox` overrides the header
// bbox (to make it differ from the points on purpose).
function writeSimpleGlyph({ endPts, points, instructions = Buffer.alloc(0), overlap = false, bbox }) {
  const box = bbox || bboxOf(points);
  const flags = [];
  const xBytes = [];
  const yBytes = [];
  let px = 0;
  let py = 0;
  points.forEach((p, i) => {
    let f = p.onCurve ? ON_CURVE : 0;
    if (i === 0 && overlap) f |= OVERLAP_SIMPLE;
    const axis = (d, shortBit, sameBit, out) => {
      if (d === 0) return sameBit;
      if (d >= -255 && d <= 255) {
        out.push(Math.abs(d));
        return shortBit | (d > 0 ? sameBit : 0);
      }
      if (d < -32768 || d > 32767) throw new RangeError(`coordinate delta ${d} does not fit int16`);
      out.push(...i16(d));
      return 0;
    };
    f |= axis(p.x - px, X_SHORT, X_SAME, xBytes);
    f |= axis(p.y - py, Y_SHORT, Y_SAME, yBytes);
    px = p.x;
    py = p.y;
    flags.push(f);
  });
  const flagBytes = [];
  for (let i = 0; i < flags.length; ) {
    let run = 1;
    while (i + run < flags.length && flags[i + run] === flags[i] && run < 256) run++;
    if (run >= 3) {
      flagBytes.push(flags[i] | REPEAT, run - 1);
    } else {
      for (let k = 0; k < run; k++) flagBytes.push(flags[i]);
    }
    i += run;
  }
  return Buffer.concat([
    i16(endPts.length),
    i16(box.xMin),
    i16(box.yMin),
    i16(box.xMax),
    i16(box.yMax),
    ...endPts.map(u16),
    u16(instructions.length),
    instructions,
    Buffer.from(flagBytes),
    Buffer.from(xBytes),
    Buffer.from(yBytes),
  ]);
}

// components: [{ glyphIndex, flags (extra bits such as ROUND_XY_TO_GRID),
//   args: [a, b], scale: number | [x, y] | [a, b, c, d] (F2Dot14 raw) }]
// Size-dependent bits (words, scale kind, MORE_COMPONENTS, instructions)
// are derived here.
function writeCompositeGlyph({ bbox, components, instructions = null }) {
  const parts = [i16(-1), i16(bbox.xMin), i16(bbox.yMin), i16(bbox.xMax), i16(bbox.yMax)];
  components.forEach((c, k) => {
    const xy = (c.flags ?? ARGS_ARE_XY_VALUES) & ARGS_ARE_XY_VALUES;
    let flags = (c.flags ?? ARGS_ARE_XY_VALUES) & ~(ARG_1_AND_2_ARE_WORDS | MORE_COMPONENTS | WE_HAVE_INSTRUCTIONS);
    flags &= ~(WE_HAVE_A_SCALE | WE_HAVE_AN_X_AND_Y_SCALE | WE_HAVE_A_TWO_BY_TWO);
    const [a, b] = c.args;
    const words = xy ? a < -128 || a > 127 || b < -128 || b > 127 : a > 255 || b > 255;
    if (words) flags |= ARG_1_AND_2_ARE_WORDS;
    if (k < components.length - 1) flags |= MORE_COMPONENTS;
    else if (instructions) flags |= WE_HAVE_INSTRUCTIONS;
    const scale = c.scale === undefined ? [] : [].concat(c.scale);
    if (scale.length === 1) flags |= WE_HAVE_A_SCALE;
    else if (scale.length === 2) flags |= WE_HAVE_AN_X_AND_Y_SCALE;
    else if (scale.length === 4) flags |= WE_HAVE_A_TWO_BY_TWO;
    parts.push(u16(flags), u16(c.glyphIndex));
    if (words) parts.push(xy ? i16(a) : u16(a), xy ? i16(b) : u16(b));
    else parts.push(Buffer.from([a & 0xff, b & 0xff]));
    for (const s of scale) parts.push(i16(s));
  });
  if (instructions) parts.push(u16(instructions.length), instructions);
  return Buffer.concat(parts);
}

// ---------------------------------------------------------------------------
// sfnt writers

// tables: [{ tag, data }] in any order. Writes a sorted directory, 4-byte
// aligned zero-padded tables, checksums and head.checkSumAdjustment (unless
// a fixed value is given, e.g. to keep head identical across fonts).
function buildSfnt(tables, { flavor = '\0\x01\0\0', checkSumAdjustment } = {}) {
  const sorted = [...tables].sort((a, b) => compareTags(a.tag, b.tag));
  const n = sorted.length;
  const dirSize = 12 + 16 * n;
  let offset = dirSize;
  const layout = sorted.map((t) => {
    const data = Buffer.from(t.data);
    if (t.tag === 'head') data.fill(0, 8, 12);
    const rec = { tag: t.tag, data, offset };
    offset += pad4(data.length);
    return rec;
  });
  const out = Buffer.alloc(offset);
  Buffer.from(flavor, 'latin1').copy(out, 0);
  const sf = searchFields(n);
  out.writeUInt16BE(n, 4);
  out.writeUInt16BE(sf.searchRange, 6);
  out.writeUInt16BE(sf.entrySelector, 8);
  out.writeUInt16BE(sf.rangeShift, 10);
  layout.forEach((r, i) => {
    const p = 12 + 16 * i;
    out.write(r.tag, p, 'latin1');
    out.writeUInt32BE(tableChecksum(r.data), p + 4);
    out.writeUInt32BE(r.offset, p + 8);
    out.writeUInt32BE(r.data.length, p + 12);
    r.data.copy(out, r.offset);
  });
  const head = layout.find((r) => r.tag === 'head');
  if (head) {
    const adj = checkSumAdjustment ?? (CHECKSUM_MAGIC - tableChecksum(out)) >>> 0;
    out.writeUInt32BE(adj >>> 0, head.offset + 8);
  }
  return out;
}

// fonts: sfnt Buffers. Byte-identical tables are stored once and shared.
function buildTtc(fonts, { version = 0x00010000 } = {}) {
  const parsed = fonts.map((f) => parseSfnt(f));
  const headerSize = 12 + 4 * parsed.length + (version === 0x00020000 ? 12 : 0);
  let offset = headerSize;
  const fontOffsets = parsed.map((f) => {
    const at = offset;
    offset += 12 + 16 * f.numTables;
    return at;
  });
  const stored = new Map(); // content key -> offset
  const blobs = [];
  const recs = parsed.map((f) =>
    f.records.map((r) => {
      const data = f.tables.get(r.tag);
      const key = `${r.tag}:${data.toString('base64')}`;
      if (!stored.has(key)) {
        stored.set(key, offset);
        blobs.push({ offset, data });
        offset += pad4(data.length);
      }
      return { ...r, offset: stored.get(key) };
    }),
  );
  const out = Buffer.alloc(offset);
  out.write('ttcf', 0, 'latin1');
  out.writeUInt32BE(version, 4);
  out.writeUInt32BE(parsed.length, 8);
  fontOffsets.forEach((o, i) => out.writeUInt32BE(o, 12 + 4 * i));
  parsed.forEach((f, i) => {
    const at = fontOffsets[i];
    f.sfntVersion.copy(out, at);
    out.writeUInt16BE(f.numTables, at + 4);
    out.writeUInt16BE(f.searchRange, at + 6);
    out.writeUInt16BE(f.entrySelector, at + 8);
    out.writeUInt16BE(f.rangeShift, at + 10);
    recs[i].forEach((r, k) => {
      const p = at + 12 + 16 * k;
      out.write(r.tag, p, 'latin1');
      out.writeUInt32BE(r.checksum, p + 4);
      out.writeUInt32BE(r.offset, p + 8);
      out.writeUInt32BE(r.length, p + 12);
    });
  });
  for (const b of blobs) b.data.copy(out, b.offset);
  return out;
}

// ---------------------------------------------------------------------------
// tables

function headTable({ bbox, indexToLocFormat, unitsPerEm = 1000 }) {
  const b = Buffer.alloc(54);
  b.writeUInt32BE(0x00010000, 0);
  b.writeUInt32BE(0x00010000, 4); // fontRevision
  b.writeUInt32BE(0x5f0f3cf5, 12);
  b.writeUInt16BE(0x000b, 16); // baseline at y=0, lsb at x=0, integer ppem
  b.writeUInt16BE(unitsPerEm, 18);
  b.writeUInt32BE(0xdc000000, 24); // created, 2020-ish in 1904 seconds
  b.writeUInt32BE(0xdc000000, 32);
  b.writeInt16BE(bbox.xMin, 36);
  b.writeInt16BE(bbox.yMin, 38);
  b.writeInt16BE(bbox.xMax, 40);
  b.writeInt16BE(bbox.yMax, 42);
  b.writeUInt16BE(8, 46); // lowestRecPPEM
  b.writeInt16BE(2, 48);
  b.writeInt16BE(indexToLocFormat, 50);
  return b;
}

function hheaTable({ numberOfHMetrics, advanceWidthMax, bbox }) {
  const b = Buffer.alloc(36);
  b.writeUInt32BE(0x00010000, 0);
  b.writeInt16BE(800, 4);
  b.writeInt16BE(-200, 6);
  b.writeUInt16BE(advanceWidthMax, 10);
  b.writeInt16BE(bbox.xMin, 12);
  b.writeInt16BE(0, 14);
  b.writeInt16BE(bbox.xMax, 16);
  b.writeInt16BE(1, 18); // caretSlopeRise
  b.writeUInt16BE(numberOfHMetrics, 34);
  return b;
}

function maxpTable(m) {
  const b = Buffer.alloc(32);
  b.writeUInt32BE(0x00010000, 0);
  b.writeUInt16BE(m.numGlyphs, 4);
  b.writeUInt16BE(m.maxPoints, 6);
  b.writeUInt16BE(m.maxContours, 8);
  b.writeUInt16BE(m.maxCompositePoints, 10);
  b.writeUInt16BE(m.maxCompositeContours, 12);
  b.writeUInt16BE(2, 14); // maxZones
  b.writeUInt16BE(16, 16); // maxTwilightPoints
  b.writeUInt16BE(16, 18); // maxStorage
  b.writeUInt16BE(8, 20); // maxFunctionDefs
  b.writeUInt16BE(0, 22);
  b.writeUInt16BE(256, 24); // maxStackElements
  b.writeUInt16BE(m.maxSizeOfInstructions, 26);
  b.writeUInt16BE(m.maxComponentElements, 28);
  b.writeUInt16BE(m.maxComponentDepth, 30);
  return b;
}

function cmapTable(numGlyphs) {
  // One segment mapping U+0020.. onto glyphs 1.., plus the 0xFFFF terminator.
  const last = Math.min(0x20 + Math.max(numGlyphs - 2, 0), 0xfffe);
  const segs = [
    { start: 0x20, end: last, delta: (1 - 0x20) & 0xffff },
    { start: 0xffff, end: 0xffff, delta: 1 },
  ];
  const segX2 = segs.length * 2;
  const sf = searchFields(segs.length);
  const sub = Buffer.concat([
    u16(4),
    u16(16 + segs.length * 8),
    u16(0),
    u16(segX2),
    u16(sf.searchRange / 8),
    u16(sf.entrySelector),
    u16(segX2 - sf.searchRange / 8),
    ...segs.map((s) => u16(s.end)),
    u16(0),
    ...segs.map((s) => u16(s.start)),
    ...segs.map((s) => u16(s.delta)),
    ...segs.map(() => u16(0)),
  ]);
  return Buffer.concat([u16(0), u16(1), u16(3), u16(1), Buffer.from([0, 0, 0, 12]), sub]);
}

function nameTable(family) {
  const strings = [
    [1, family],
    [2, 'Regular'],
    [3, `${family}-Regular-test`],
    [4, `${family} Regular`],
    [5, 'Version 1.000'],
    [6, `${family.replace(/\s+/g, '')}-Regular`],
  ].map(([id, s]) => [id, Buffer.from(s, 'utf16le').swap16()]);
  const recs = [];
  let off = 0;
  for (const [id, data] of strings) {
    recs.push(Buffer.concat([u16(3), u16(1), u16(0x409), u16(id), u16(data.length), u16(off)]));
    off += data.length;
  }
  return Buffer.concat([u16(0), u16(strings.length), u16(6 + 12 * strings.length), ...recs, ...strings.map((s) => s[1])]);
}

function postTable() {
  const b = Buffer.alloc(32);
  b.writeUInt32BE(0x00030000, 0);
  b.writeInt16BE(-100, 8);
  b.writeInt16BE(50, 10);
  return b;
}

function os2Table({ avgWidth }) {
  const b = Buffer.alloc(96);
  b.writeUInt16BE(4, 0);
  b.writeInt16BE(avgWidth, 2);
  b.writeUInt16BE(400, 4);
  b.writeUInt16BE(5, 6);
  b.writeInt16BE(800, 68); // sTypoAscender
  b.writeInt16BE(-200, 70);
  b.writeUInt16BE(1000, 74); // usWinAscent
  b.writeUInt16BE(300, 76);
  b.writeUInt16BE(0x20, 64); // usFirstCharIndex
  b.writeUInt16BE(0xffff, 66);
  b.writeUInt16BE(0x40, 62); // fsSelection REGULAR
  return b;
}

// ---------------------------------------------------------------------------
// random glyphs

const COORD_LIMIT = 16000;

// One point delta, drawn so that, over many points, every triplet band is
// hit: single-axis moves, both-axis moves of each size, and long jumps.
function randomStep(rng, x, y) {
  const band = rng.int(0, 9);
  let dx;
  let dy;
  switch (band) {
    case 0: dx = 0; dy = rng.sign() * rng.int(0, 1279); break;
    case 1: dx = rng.sign() * rng.int(0, 1279); dy = 0; break;
    case 2: case 3: case 4: dx = rng.sign() * rng.int(1, 64); dy = rng.sign() * rng.int(1, 64); break;
    case 5: case 6: dx = rng.sign() * rng.int(1, 768); dy = rng.sign() * rng.int(65, 768); break;
    case 7: dx = rng.sign() * rng.int(769, 4095); dy = rng.sign() * rng.int(0, 4095); break;
    case 8: dx = rng.sign() * rng.int(0, 300); dy = rng.sign() * rng.int(1280, 4095); break;
    default: {
      // A long jump to anywhere, so the 16-bit band gets real use.
      const nx = rng.int(-COORD_LIMIT, COORD_LIMIT);
      const ny = rng.int(-COORD_LIMIT, COORD_LIMIT);
      return [nx, ny];
    }
  }
  if (Math.abs(x + dx) > COORD_LIMIT) dx = -dx;
  if (Math.abs(y + dy) > COORD_LIMIT) dy = -dy;
  return [x + dx, y + dy];
}

function randomInstructions(rng) {
  const r = rng();
  if (r < 0.6) return Buffer.alloc(0);
  if (r < 0.95) return rng.bytes(rng.int(1, 40));
  // Long enough for the two- and three-byte 255UInt16 forms.
  return rng.bytes(rng.chance(0.5) ? rng.int(253, 761) : rng.int(762, 2000));
}

function randomSimple(rng, { contours, points, overlap, contourSizes }) {
  const sizes = contourSizes || Array.from({ length: rng.int(1, contours) }, () => rng.int(1, points));
  const pts = [];
  const endPts = [];
  let x = rng.int(-500, 500);
  let y = rng.int(-500, 500);
  for (const n of sizes) {
    for (let k = 0; k < n; k++) {
      // The first point of the glyph keeps its start so glyphs stay small.
      if (pts.length) [x, y] = randomStep(rng, x, y);
      pts.push({ x, y, onCurve: rng.chance(0.6) });
    }
    endPts.push(pts.length - 1);
  }
  return { endPts, points: pts, instructions: randomInstructions(rng), overlap };
}

function shiftX(glyph, dx) {
  return { ...glyph, points: glyph.points.map((p) => ({ ...p, x: p.x + dx })) };
}

function glyphStats(desc) {
  return { points: desc.points.length, contours: desc.endPts.length };
}

// Builds a font from glyph descriptors: { kind: 'empty' } |
// { kind: 'simple', endPts, points, instructions, overlap, bbox? } |
// { kind: 'composite', bbox, components, instructions }.
function assembleFont(descs, opts) {
  const numGlyphs = descs.length;
  const bufs = descs.map((d) => {
    if (d.kind === 'empty') return Buffer.alloc(0);
    if (d.kind === 'composite') return writeCompositeGlyph(d);
    return writeSimpleGlyph(d);
  });
  const headers = descs.map((d, i) => {
    if (d.kind === 'empty') return null;
    const b = bufs[i];
    return { xMin: b.readInt16BE(2), yMin: b.readInt16BE(4), xMax: b.readInt16BE(6), yMax: b.readInt16BE(8) };
  });
  const rawSize = bufs.reduce((s, b) => s + b.length + 3, 0);
  // Short offsets top out at 128 KiB; stay well below so a decoder's rebuilt
  // glyf (which need not be byte-identical) still fits the format.
  const indexToLocFormat = opts.indexToLocFormat ?? (rawSize < 0x10000 ? 0 : 1);
  const align = indexToLocFormat ? 4 : 2;
  const offsets = [0];
  const parts = [];
  let off = 0;
  for (const b of bufs) {
    const padded = (b.length + align - 1) & ~(align - 1);
    parts.push(b, Buffer.alloc(padded - b.length));
    off += padded;
    offsets.push(off);
  }
  const glyf = Buffer.concat(parts);
  if (!indexToLocFormat && off > 0x1fffe) throw new Error('glyf too large for short loca');
  const loca = Buffer.concat(offsets.map((o) => {
    const b = Buffer.alloc(align);
    if (indexToLocFormat) b.writeUInt32BE(o);
    else b.writeUInt16BE(o / 2);
    return b;
  }));

  const present = headers.filter(Boolean);
  const bbox = opts.bbox || (present.length
    ? {
        xMin: Math.min(...present.map((h) => h.xMin)),
        yMin: Math.min(...present.map((h) => h.yMin)),
        xMax: Math.max(...present.map((h) => h.xMax)),
        yMax: Math.max(...present.map((h) => h.yMax)),
      }
    : { xMin: 0, yMin: 0, xMax: 0, yMax: 0 });

  const nhm = opts.numberOfHMetrics ?? Math.max(1, numGlyphs - Math.floor(numGlyphs / 8));
  const advances = opts.advances;
  const bad = new Set(opts.badLsbGlyphs || []);
  const hmtx = Buffer.alloc(4 * nhm + 2 * (numGlyphs - nhm));
  for (let i = 0; i < numGlyphs; i++) {
    const lsb = (headers[i] ? headers[i].xMin : 0) + (bad.has(i) ? 1 : 0);
    if (i < nhm) {
      hmtx.writeUInt16BE(advances[i], 4 * i);
      hmtx.writeInt16BE(lsb, 4 * i + 2);
    } else {
      hmtx.writeInt16BE(lsb, 4 * nhm + 2 * (i - nhm));
    }
  }

  let maxp = opts.maxp;
  if (!maxp) {
    maxp = { numGlyphs, maxPoints: 0, maxContours: 0, maxCompositePoints: 0, maxCompositeContours: 0,
      maxSizeOfInstructions: 0, maxComponentElements: 0, maxComponentDepth: 0 };
    const stats = descs.map((d) => (d.kind === 'simple' ? glyphStats(d) : { points: 0, contours: 0 }));
    descs.forEach((d) => {
      if (d.kind === 'empty') return;
      if (d.instructions) maxp.maxSizeOfInstructions = Math.max(maxp.maxSizeOfInstructions, d.instructions.length);
      if (d.kind === 'simple') {
        maxp.maxPoints = Math.max(maxp.maxPoints, d.points.length);
        maxp.maxContours = Math.max(maxp.maxContours, d.endPts.length);
      } else {
        // Components only ever point at simple or empty glyphs here.
        const pts = d.components.reduce((s, c) => s + stats[c.glyphIndex].points, 0);
        const cts = d.components.reduce((s, c) => s + stats[c.glyphIndex].contours, 0);
        maxp.maxCompositePoints = Math.max(maxp.maxCompositePoints, pts);
        maxp.maxCompositeContours = Math.max(maxp.maxCompositeContours, cts);
        maxp.maxComponentElements = Math.max(maxp.maxComponentElements, d.components.length);
        maxp.maxComponentDepth = 1;
      }
    });
  }
  maxp = { ...maxp, numGlyphs };

  const tables = [
    { tag: 'head', data: headTable({ bbox, indexToLocFormat, unitsPerEm: opts.unitsPerEm }) },
    { tag: 'hhea', data: hheaTable({ numberOfHMetrics: nhm, advanceWidthMax: Math.max(...advances.slice(0, nhm)), bbox }) },
    { tag: 'maxp', data: maxpTable(maxp) },
    { tag: 'hmtx', data: hmtx },
    { tag: 'loca', data: loca },
    { tag: 'glyf', data: glyf },
    { tag: 'cmap', data: cmapTable(numGlyphs) },
    { tag: 'name', data: nameTable(opts.family || 'Synth Test') },
    { tag: 'post', data: postTable() },
  ];
  if (opts.os2 !== false) {
    const avgWidth = Math.round(advances.slice(0, nhm).reduce((s, a) => s + a, 0) / nhm);
    tables.push({ tag: 'OS/2', data: os2Table({ avgWidth }) });
  }
  for (const t of opts.extraTables || []) tables.push(t);
  return buildSfnt(tables, { checkSumAdjustment: opts.checkSumAdjustment });
}

function randomComposite(rng, simpleIndices, descs, withInstructions) {
  const count = rng.int(1, 3);
  const components = [];
  for (let k = 0; k < count; k++) {
    const glyphIndex = simpleIndices[rng.int(0, simpleIndices.length - 1)];
    const big = rng.chance(0.3);
    const args = big ? [rng.int(-2000, 2000), rng.int(-2000, 2000)] : [rng.int(-100, 100), rng.int(-100, 100)];
    let flags = ARGS_ARE_XY_VALUES;
    if (rng.chance(0.3)) flags |= ROUND_XY_TO_GRID;
    if (k === 0 && rng.chance(0.3)) flags |= USE_MY_METRICS;
    if (k === 0 && rng.chance(0.1)) flags |= OVERLAP_COMPOUND;
    const c = { glyphIndex, flags, args };
    // Point-matching args: point numbers instead of offsets.
    if (rng.chance(0.1)) {
      c.flags = flags & ~ARGS_ARE_XY_VALUES;
      c.args = [rng.int(0, rng.chance(0.5) ? 40 : 600), rng.int(0, 40)];
    }
    const s = rng.int(0, 5);
    if (s === 1) c.scale = 0x2000; // 0.5
    else if (s === 2) c.scale = [0x4000, 0x3000];
    else if (s === 3) c.scale = [0x4000, 0x0800, -0x0800, 0x4000];
    components.push(c);
  }
  // The stored bbox is not the true union, which does not matter: composite
  // bboxes travel verbatim.
  const boxes = components.map((c) => descs[c.glyphIndex].header);
  const bbox = {
    xMin: Math.min(...boxes.map((b) => b.xMin)),
    yMin: Math.min(...boxes.map((b) => b.yMin)),
    xMax: Math.max(...boxes.map((b) => b.xMax)),
    yMax: Math.max(...boxes.map((b) => b.yMax)),
  };
  let instructions = null;
  if (withInstructions) instructions = rng.chance(0.2) ? Buffer.alloc(0) : randomInstructions(rng);
  return { kind: 'composite', bbox, components, instructions };
}

// Options (all optional): numGlyphs (1..65535), seed; contoursPerGlyph and
// pointsPerContour are upper bounds for random simple glyphs; composites,
// empties, overlap (OVERLAP_SIMPLE on the first point) and badBboxes (a header
// bbox wider than the points) are shares of glyphs; indexToLocFormat forces
// the loca format (default: long once glyf nears 64 KiB); numberOfHMetrics;
// badLsbGlyphs: glyph indices whose lsb is xMin + 1; extraTables: [{tag, data}];
// checkSumAdjustment: a fixed value instead of the correct one; family.
function makeTrueTypeFont({
  numGlyphs = 100,
  seed = 1,
  contoursPerGlyph = 3,
  pointsPerContour = 16,
  composites = 0.1,
  empties = 0.05,
  overlap = 0.05,
  badBboxes = 0.05,
  indexToLocFormat,
  numberOfHMetrics,
  badLsbGlyphs,
  extraTables,
  checkSumAdjustment,
  family,
} = {}) {
  if (numGlyphs < 1 || numGlyphs > 0xffff) throw new RangeError(`numGlyphs ${numGlyphs}`);
  const rng = makeRng(seed);
  const descs = [];
  const simpleIndices = [];
  const compositeShare = composites === true ? 0.1 : composites || 0;
  for (let i = 0; i < numGlyphs; i++) {
    let d;
    if (i === 0) {
      // .notdef: a plain box with an inner counter.
      d = {
        kind: 'simple',
        endPts: [3, 7],
        points: [[50, 0], [50, 700], [450, 700], [450, 0], [100, 50], [400, 50], [400, 650], [100, 650]]
          .map(([x, y]) => ({ x, y, onCurve: true })),
        instructions: Buffer.alloc(0),
      };
    } else if (i === 2 && numGlyphs > 3) {
      // Contour sizes that need each 255UInt16 form.
      d = { kind: 'simple', ...randomSimple(rng, { contourSizes: [5, 260, 520, 800] }) };
    } else if (i === 1 || rng.chance(empties)) {
      d = { kind: 'empty' };
    } else if (simpleIndices.length >= 2 && rng.chance(compositeShare)) {
      d = randomComposite(rng, simpleIndices, descs, rng.chance(0.4));
    } else {
      d = { kind: 'simple', ...randomSimple(rng, { contours: contoursPerGlyph, points: pointsPerContour, overlap: rng.chance(overlap) }) };
      if (rng.chance(badBboxes)) {
        const b = bboxOf(d.points);
        d.bbox = { ...b, xMax: b.xMax + rng.int(1, 50), yMin: b.yMin - rng.int(0, 50) };
      }
    }
    if (d.kind === 'simple') {
      d.header = d.bbox || bboxOf(d.points);
      simpleIndices.push(i);
    } else if (d.kind === 'composite') {
      d.header = d.bbox;
    }
    descs.push(d);
  }
  const advances = descs.map(() => rng.int(200, 1200));
  return assembleFont(descs, {
    indexToLocFormat,
    numberOfHMetrics,
    badLsbGlyphs,
    extraTables,
    checkSumAdjustment,
    family,
    advances,
  });
}

// A pixel font, as a bitmap font turned into outlines is: every glyph a few
// dozen pixels of an 8 x 8 grid, each pixel a square contour of 4 points,
// so that there are many points (and contours) for few bytes of file; and
// beside the outlines the bitmaps of a large strike (an 'EBDT' table of
// `strikePixels`-pixel bitmaps, the same grid scaled up), which make the
// decompressed data large and compress to almost nothing.
function makePixelFont({ numGlyphs = 5000, seed = 1, pixelsPerGlyph = 20, distinctShapes = 100, strikePixels = 64, family } = {}) {
  const rng = makeRng(seed);
  const grid = 8;
  const unit = 100;
  const descs = [];
  const patterns = [];
  const shapes = Array.from({ length: distinctShapes }, () => {
    const cells = new Set();
    while (cells.size < pixelsPerGlyph) cells.add(rng.int(0, grid * grid - 1));
    return [...cells].sort((a, b) => a - b);
  });
  for (let i = 0; i < numGlyphs; i++) {
    if (i === 1) {
      descs.push({ kind: 'empty' });
      patterns.push([]);
      continue;
    }
    // A few hundred shapes, each glyph one of them, as the letters of a
    // pixel font share their strokes.
    const on = shapes[rng.int(0, shapes.length - 1)];
    const points = [];
    const endPts = [];
    for (const cell of on) {
      const x = (cell % grid) * unit;
      const y = Math.floor(cell / grid) * unit;
      for (const [px, py] of [[x, y], [x, y + unit], [x + unit, y + unit], [x + unit, y]]) {
        points.push({ x: px, y: py, onCurve: true });
      }
      endPts.push(points.length - 1);
    }
    const d = { kind: 'simple', endPts, points, instructions: Buffer.alloc(0) };
    d.header = bboxOf(points);
    descs.push(d);
    patterns.push(on);
  }
  // The strike: one bit a pixel, rows padded to bytes, glyph after glyph.
  const rowBytes = strikePixels / 8;
  const scale = strikePixels / grid;
  const bitmaps = Buffer.alloc(4 + numGlyphs * strikePixels * rowBytes);
  bitmaps.writeUInt32BE(0x00020000, 0);
  patterns.forEach((on, g) => {
    const at = 4 + g * strikePixels * rowBytes;
    for (const cell of on) {
      const cx = cell % grid;
      const cy = Math.floor(cell / grid);
      for (let y = cy * scale; y < (cy + 1) * scale; y++) {
        for (let x = cx * scale; x < (cx + 1) * scale; x++) bitmaps[at + y * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
      }
    }
  });
  const advances = descs.map(() => grid * unit);
  return assembleFont(descs, { advances, extraTables: [{ tag: 'EBDT', data: bitmaps }], family: family || 'Synth Pixel' });
}

const SMALL_XMINS = [50, 0, 20, -30, 75, 20];

// Six glyphs: .notdef, space (empty), three simple glyphs, one composite.
// Variants differ only in glyph outlines (so glyf, loca and head's
// checkSumAdjustment differ); every glyph keeps the same xMin, and head's
// bbox and maxp are pinned, so all other tables are byte-identical across
// variants and hmtx still allows the lsb-dropping transform.
function makeSmallTrueTypeFont({ variant = 0, checkSumAdjustment, composite = true } = {}) {
  const rng = makeRng(0x5eed + variant * 7919);
  const descs = [];
  for (let i = 0; i < 6; i++) {
    let d;
    if (i === 1) d = { kind: 'empty' };
    else if (i === 5 && composite) {
      d = {
        kind: 'composite',
        bbox: { xMin: SMALL_XMINS[5], yMin: -100, xMax: 900, yMax: 900 },
        components: [
          { glyphIndex: 2, flags: ARGS_ARE_XY_VALUES, args: [0, 0] },
          { glyphIndex: 3, flags: ARGS_ARE_XY_VALUES | ROUND_XY_TO_GRID, args: [300 + variant, -20], scale: 0x3000 },
        ],
        instructions: variant % 2 ? Buffer.from([0xb0, variant & 0xff]) : null,
      };
    } else {
      const g = randomSimple(rng, { contours: 2, points: 6 + variant, overlap: false });
      g.instructions = i === 3 ? Buffer.from([0xb0, 0x01, 0x2c]) : Buffer.alloc(0);
      const xMin = Math.min(...g.points.map((p) => p.x));
      d = { kind: 'simple', ...shiftX(g, SMALL_XMINS[i] - xMin) };
    }
    descs.push(d);
  }
  return assembleFont(descs, {
    numberOfHMetrics: 4,
    advances: [500, 250, 600, 600, 700, 650],
    bbox: { xMin: -20000, yMin: -20000, xMax: 20000, yMax: 20000 },
    maxp: { maxPoints: 4000, maxContours: 8, maxCompositePoints: 8000, maxCompositeContours: 16,
      maxSizeOfInstructions: 64, maxComponentElements: 2, maxComponentDepth: 1 },
    indexToLocFormat: 0,
    checkSumAdjustment,
    family: 'Synth Small',
  });
}

module.exports = {
  makeRng,
  makeTrueTypeFont,
  makeSmallTrueTypeFont,
  makePixelFont,
  writeSimpleGlyph,
  writeCompositeGlyph,
  buildSfnt,
  buildTtc,
};
