'use strict';
// The hostile inputs of bench/hostile.js, made here rather than shipped: each
// row is a name and a function that returns the file's bytes. They aim at
// what a decoder sizes from numbers in the file (lengths, counts, stream
// sizes) and at what a Brotli or zlib stream can expand to, in WOFF2 files
// and in WOFF 1.0 files.

const path = require('node:path');
const zlib = require('node:zlib');
const support = path.join(__dirname, '..', '..', 'test', 'support');
const { buildWoff2, compressZeros, uint255, woff2Header, zeroStream } = require(path.join(support, 'woff2-encoder'));
const { buildWoff, HEADER_SIZE, ENTRY_SIZE } = require(path.join(support, 'woff1'));
const { searchFields, CHECKSUM_MAGIC } = require(path.join(support, 'sfnt'));

const GiB = 1024 * 1024 * 1024;
const U32_MAX = 0xffffffff;

// ---------------------------------------------------------------------------
// small tables

function head(indexToLocFormat = 0) {
  const b = Buffer.alloc(54);
  b.writeUInt32BE(0x00010000, 0); // version
  b.writeUInt32BE(0x5f0f3cf5, 12); // magicNumber
  b.writeUInt16BE(1000, 18); // unitsPerEm
  b.writeInt16BE(indexToLocFormat, 50);
  return b;
}

const u16 = (v) => {
  const b = Buffer.alloc(2);
  b.writeUInt16BE(v & 0xffff);
  return b;
};

// A distinct explicit tag for filler table i: 'x' and three bytes of i.
const fillerTag = (i) => Buffer.from([0x78, (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff]).toString('latin1');

// A transformed glyf table from its streams. Stream sizes are taken from the
// streams unless `sizes` replaces them (to claim what is not there).
function transformedGlyf({
  numGlyphs,
  indexFormat = 0,
  optionFlags = 0,
  nContour = Buffer.alloc(0),
  nPoints = Buffer.alloc(0),
  flags = Buffer.alloc(0),
  glyph = Buffer.alloc(0),
  composite = Buffer.alloc(0),
  bboxBitmap = Buffer.alloc(4 * Math.floor((numGlyphs + 31) / 32)),
  bboxValues = Buffer.alloc(0),
  instructions = Buffer.alloc(0),
  sizes,
}) {
  const h = Buffer.alloc(36);
  h.writeUInt16BE(0, 0); // reserved
  h.writeUInt16BE(optionFlags, 2);
  h.writeUInt16BE(numGlyphs, 4);
  h.writeUInt16BE(indexFormat, 6);
  const streams = [nContour, nPoints, flags, glyph, composite, Buffer.concat([bboxBitmap, bboxValues]), instructions];
  streams.forEach((s, i) => h.writeUInt32BE(sizes ? sizes[i] : s.length, 8 + 4 * i));
  return Buffer.concat([h, ...streams]);
}

// A TrueType font whose only outlines are the given transformed glyf table.
function glyfFont(glyf, { indexFormat = 0 } = {}) {
  return buildWoff2({
    tables: [
      { tag: 'head', data: head(indexFormat) },
      { tag: 'glyf', data: glyf, transformVersion: 0 },
      { tag: 'loca', data: Buffer.alloc(0), transformVersion: 0, origLength: 0 },
    ],
  });
}

function header(fields) {
  const rest = fields.rest ?? 0;  // the meta and private blocks' fields
  return woff2Header({
    flavor: fields.flavor ?? 0x00010000,
    length: fields.length ?? 0,
    numTables: fields.numTables ?? 0,
    reserved: fields.reserved ?? 0,
    totalSfntSize: fields.totalSfntSize ?? 0,
    totalCompressedSize: fields.totalCompressedSize ?? 0,
    majorVersion: fields.majorVersion ?? 0,
    minorVersion: fields.minorVersion ?? 0,
    metaOffset: rest, metaLength: rest, metaOrigLength: rest, privOffset: rest, privLength: rest,
  });
}

// ---------------------------------------------------------------------------
// WOFF 1.0

// A zlib stream of `total` zero bytes.
const zlibZeroStream = (total) => compressZeros(zlib.createDeflate({ level: 9 }), total);

// A WOFF 1.0 file of the given tables (stored as given), then with the
// fields of its directory entries replaced: `entries` maps a tag to
// { offset, compLength, origLength, origChecksum }, `header` a header
// field's byte offset to its 32-bit value. totalSfntSize is made to agree
// with the origLengths, and head's checkSumAdjustment to the font that
// decoding lays out (WOFF 1.0 keeps the stored checksums), so that a file
// that decodes is a valid font.
function woffFile(tables, { entries = {}, header = {} } = {}) {
  const file = buildWoff({ tables });
  const numTables = file.readUInt16BE(12);
  const records = [];
  for (let i = 0; i < numTables; i++) {
    const at = HEADER_SIZE + ENTRY_SIZE * i;
    const tag = file.toString('latin1', at, at + 4);
    ['offset', 'compLength', 'origLength', 'origChecksum'].forEach((field, k) => {
      if (entries[tag]?.[field] !== undefined) file.writeUInt32BE(entries[tag][field], at + 4 + 4 * k);
    });
    records.push({ tag, offset: file.readUInt32BE(at + 4), origLength: file.readUInt32BE(at + 12), checksum: file.readUInt32BE(at + 16) });
  }
  // Decoding writes the directory in tag order (the order buildWoff wrote)
  // and the tables in their order in the file.
  const { searchRange, entrySelector, rangeShift } = searchFields(numTables);
  // searchRange and rangeShift are 16-bit fields: from 4,096 tables on they wrap.
  let sum = 0x00010000 + numTables * 0x10000 + (searchRange & 0xffff) + entrySelector * 0x10000 + (rangeShift & 0xffff);
  let sfntOffset = 12 + 16 * numTables;
  for (const r of [...records].sort((a, b) => a.offset - b.offset)) {
    sum += r.tag.split('').reduce((t, c) => t * 256 + c.charCodeAt(0), 0) + 2 * r.checksum + sfntOffset + r.origLength;
    sfntOffset += Math.ceil(r.origLength / 4) * 4;
  }
  file.writeUInt32BE(Math.min(sfntOffset, U32_MAX), 16);
  const head = records.find((r) => r.tag === 'head');
  file.writeUInt32BE((CHECKSUM_MAGIC - (sum % 2 ** 32) + 2 ** 32) % 2 ** 32, head.offset + 8);
  for (const [offset, value] of Object.entries(header)) file.writeUInt32BE(value, Number(offset));
  return file;
}

// ---------------------------------------------------------------------------
// the rows

async function hostileInputs() {
  const gibOfZeros = await zeroStream(GiB);
  const rows = [];
  const row = (name, build, note, options) => rows.push({ name, build, note, options });

  row('claims 4 GiB: totalSfntSize and table lengths, 1 KiB of data', () =>
    buildWoff2({
      totalSfntSize: U32_MAX,
      tables: [
        { tag: 'head', data: head() },
        { tag: 'cmap', data: Buffer.alloc(1024), origLength: U32_MAX - 54 - 1024 },
      ],
    }));
  row('table lengths adding up past 4 GiB', () =>
    buildWoff2({
      tables: [
        { tag: 'head', data: head() },
        { tag: 'cmap', data: Buffer.alloc(4), origLength: U32_MAX },
      ],
    }));
  row('Brotli bomb: 1 GiB of zeros for a 54-byte directory', () =>
    buildWoff2({ tables: [{ tag: 'head', data: Buffer.alloc(54) }], compressed: gibOfZeros }));

  {
    const n = 65535;
    row('65,535 empty glyphs (transformed glyf)', () => glyfFont(transformedGlyf({ numGlyphs: n, nContour: Buffer.alloc(2 * n) })));
  }
  {
    // numberOfContours is int16: 32,767 is the most a simple glyph can have.
    const contours = 32767;
    row('one glyph of 32,767 empty contours (int16 maximum)', () =>
      glyfFont(transformedGlyf({
        numGlyphs: 1,
        nContour: u16(contours),
        nPoints: Buffer.alloc(contours), // 0 points in each
        glyph: Buffer.from([0]), // instructionLength 0
      })));
    row('one glyph of 32,767 one-point contours', () =>
      glyfFont(transformedGlyf({
        numGlyphs: 1,
        indexFormat: 1, // the glyph outgrows what short loca offsets reach
        nContour: u16(contours),
        nPoints: Buffer.alloc(contours, 1),
        flags: Buffer.alloc(contours, 0), // triplet 0: dx 0, one byte of dy
        glyph: Buffer.concat([Buffer.alloc(contours, 7), Buffer.from([0])]),
      }), { indexFormat: 1 }));
  }
  {
    const n = 65535;
    const tables = [{ tag: 'head', data: head() }];
    for (let i = 1; i < n; i++) tables.push({ tag: fillerTag(i), data: Buffer.alloc(0) });
    row('65,535 table directory entries', () => buildWoff2({ tables }));
  }
  for (const [fonts, filler] of [[5000, 250], [65535, 16]]) {
    const tables = [
      { tag: 'head', data: head() },
      { tag: 'glyf', data: Buffer.alloc(0), transformVersion: 3 },
      { tag: 'loca', data: Buffer.alloc(2), transformVersion: 3 },
    ];
    for (let i = 0; i < filler; i++) tables.push({ tag: fillerTag(i), data: Buffer.alloc(4, i) });
    const every = tables.map((_, i) => i);
    row(`collection: ${fonts.toLocaleString('en')} fonts, each listing all ${tables.length} tables`, () =>
      buildWoff2({
        flavor: 'ttcf',
        tables,
        collection: { fonts: Array.from({ length: fonts }, () => ({ flavor: '\0\x01\0\0', indices: every })) },
      }));
  }
  {
    // Glyph g is a composite of glyph g + 1; the last one is a simple glyph.
    const n = 65535;
    const composite = [];
    for (let g = 0; g + 1 < n; g++) composite.push(u16(0x0002), u16(g + 1), Buffer.from([0, 0])); // ARGS_ARE_XY_VALUES, byte args
    row('composite chain 65,534 deep', () =>
      glyfFont(transformedGlyf({
        numGlyphs: n,
        indexFormat: 1,
        nContour: Buffer.concat([...Array.from({ length: n - 1 }, () => u16(0xffff)), u16(1)]),
        nPoints: Buffer.from([1]),
        flags: Buffer.from([0]),
        glyph: Buffer.from([0, 0]),
        composite: Buffer.concat(composite),
        bboxBitmap: compositeBitmap(n, (g) => g + 1 < n),
        bboxValues: Buffer.alloc(8 * (n - 1)),
      }), { indexFormat: 1 }));
  }
  {
    // Glyph 0 refers to itself; glyphs 1 and 2 to each other.
    const composite = Buffer.concat([
      u16(0x0002), u16(0), Buffer.from([0, 0]),
      u16(0x0002), u16(2), Buffer.from([0, 0]),
      u16(0x0002), u16(1), Buffer.from([0, 0]),
    ]);
    row('composite cycles: a glyph of itself, two glyphs of each other', () =>
      glyfFont(transformedGlyf({
        numGlyphs: 3,
        nContour: Buffer.concat([u16(0xffff), u16(0xffff), u16(0xffff)]),
        composite,
        bboxBitmap: compositeBitmap(3, () => true),
        bboxValues: Buffer.alloc(24),
      })));
  }

  // Header and size fields at 0 and at their maximum.
  row('header: every field 0, nothing after it', () => header({}));
  row('header: every field at its maximum, nothing after it', () =>
    header({ numTables: 0xffff, length: U32_MAX, reserved: 0xffff, totalSfntSize: U32_MAX, totalCompressedSize: U32_MAX,
      majorVersion: 0xffff, minorVersion: 0xffff, rest: U32_MAX }));
  row('header: every field the decoder ignores at its maximum', () =>
    buildWoff2({
      tables: [{ tag: 'head', data: head() }],
      header: { length: U32_MAX, reserved: 0xffff, totalSfntSize: U32_MAX, totalCompressedSize: U32_MAX, majorVersion: 0xffff,
        minorVersion: 0xffff, metaOffset: U32_MAX, metaLength: U32_MAX, metaOrigLength: U32_MAX, privOffset: U32_MAX, privLength: U32_MAX },
    }));
  row('directory: every length 0', () =>
    buildWoff2({ tables: [{ tag: 'head', data: Buffer.alloc(0) }, { tag: 'cmap', data: Buffer.alloc(0) }] }));
  row('directory: 65,535 entries claimed, 1 present', () =>
    Buffer.concat([header({ numTables: 0xffff }), Buffer.from([0x01, 0x36])]));
  row('glyf: every stream size at its maximum', () =>
    glyfFont(transformedGlyf({ numGlyphs: 0xffff, sizes: Array(7).fill(U32_MAX) })));
  row('glyf: every header field 0', () => glyfFont(transformedGlyf({ numGlyphs: 0 })));
  row('glyf: 65,535 glyphs, long loca, no stream data', () =>
    glyfFont(transformedGlyf({ numGlyphs: 0xffff, indexFormat: 1, bboxBitmap: Buffer.alloc(0) }), { indexFormat: 1 }));
  row('glyf: origLength and transformLength at maximum', () =>
    buildWoff2({
      tables: [
        { tag: 'head', data: head() },
        { tag: 'glyf', data: transformedGlyf({ numGlyphs: 0 }), transformVersion: 0, origLength: U32_MAX, transformLength: U32_MAX - 54 },
        { tag: 'loca', data: Buffer.alloc(0), transformVersion: 0, origLength: U32_MAX },
      ],
    }));
  row('collection: 65,535 fonts of 65,535 tables claimed, nothing present', () =>
    Buffer.concat([header({ flavor: 0x74746366, numTables: 1 }), Buffer.from([0x01, 0x36]), u16(1), u16(0),
      uint255(0xffff), uint255(0xffff), Buffer.from('\0\x01\0\0', 'latin1')]));
  row('collection: 0 fonts', () =>
    buildWoff2({ flavor: 'ttcf', tables: [{ tag: 'head', data: head() }], collection: { fonts: [] } }));

  // WOFF 1.0: the same attacks on its header, its directory and zlib.
  const zlibGibOfZeros = await zlibZeroStream(GiB);
  const bomb = { tag: 'zero', data: zlibGibOfZeros };
  row('WOFF: claims 4 GiB: totalSfntSize and a table\'s origLength, 1 KiB of data', () =>
    woffFile([{ tag: 'head', data: head() }, { tag: 'cmap', data: Buffer.alloc(1024) }],
      { entries: { cmap: { origLength: U32_MAX - 1024 } }, header: { 16: U32_MAX } }));
  row(`WOFF: zlib bomb: 1 GiB of zeros for a table of ${(2 * zlibGibOfZeros.length).toLocaleString('en')} bytes`, () =>
    woffFile([{ tag: 'head', data: head() }, bomb], { entries: { zero: { origLength: 2 * zlibGibOfZeros.length } } }));
  {
    const n = 65535;
    const tables = [{ tag: 'head', data: head() }];
    for (let i = 1; i < n; i++) tables.push({ tag: fillerTag(i), data: Buffer.alloc(0) });
    row('WOFF: 65,535 table directory entries', () => woffFile(tables));
    const one = { offset: HEADER_SIZE + ENTRY_SIZE * n, compLength: 54, origLength: 54 };
    const entries = Object.fromEntries(tables.map((t) => [t.tag, one]));
    row('WOFF: 65,535 directory entries, all of one table\'s bytes', () => woffFile(tables, { entries }));
  }
  row('WOFF: header: every field at its maximum, nothing after it', () => {
    const b = Buffer.alloc(HEADER_SIZE, 0xff);
    b.write('wOFF', 0, 'latin1');
    return b;
  });
  row('WOFF: directory: 65,535 entries claimed, 1 present', () => {
    const b = woffFile([{ tag: 'head', data: head() }]);
    b.writeUInt16BE(0xffff, 12);
    return b.subarray(0, HEADER_SIZE + ENTRY_SIZE);
  });
  row('WOFF: valid 1 GiB font: a table of 1 GiB of zeros', () =>
    woffFile([{ tag: 'head', data: head() }, bomb], { entries: { zero: { origLength: GiB, origChecksum: 0 } } }),
  'not judged: a valid font this large costs what it decodes to');
  row('WOFF: valid 1 GiB font, maxOutputLength 16 MiB', () =>
    woffFile([{ tag: 'head', data: head() }, bomb], { entries: { zero: { origLength: GiB } } }),
  undefined, { maxOutputLength: 16 * 1024 * 1024 });

  // Not a target: a valid font whose size is the cost. Its directory asks for
  // 1 GiB and the stream delivers it, so the decoder must hold the block and
  // build the font from it; time and memory follow that size.
  row('valid 1 GiB font: the directory asks for 1 GiB of zeros and gets it', () =>
    buildWoff2({
      tables: [{ tag: 'head', data: Buffer.alloc(54) }, { tag: 'zero', data: Buffer.alloc(0), origLength: GiB - 54 }],
      compressed: gibOfZeros,
    }), 'not judged: a valid font this large costs what it decodes to');
  // The same font for a caller that takes no font above 16 MiB: refused from
  // its directory, before any decompression.
  row('valid 1 GiB font, maxOutputLength 16 MiB', () =>
    buildWoff2({
      tables: [{ tag: 'head', data: Buffer.alloc(54) }, { tag: 'zero', data: Buffer.alloc(0), origLength: GiB - 54 }],
      compressed: gibOfZeros,
    }), undefined, { maxOutputLength: 16 * 1024 * 1024 });
  return rows;
}

// A bbox bitmap with the bit of every glyph g for which has(g) set.
function compositeBitmap(numGlyphs, has) {
  const b = Buffer.alloc(4 * Math.floor((numGlyphs + 31) / 32));
  for (let g = 0; g < numGlyphs; g++) if (has(g)) b[g >> 3] |= 0x80 >> (g & 7);
  return b;
}

module.exports = { hostileInputs };
