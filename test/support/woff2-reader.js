'use strict';

// Reading side of the encoder's tests: a plain WOFF2 reader of its own (the
// header, the table directory, the collection directory, the Brotli block
// through Node's zlib, and the parts of a transformed glyf table), so that
// what the encoder writes is judged without its own code or the decoder.

const zlib = require('node:zlib');

const KNOWN_TAGS = [
  'cmap', 'head', 'hhea', 'hmtx', 'maxp', 'name', 'OS/2', 'post', 'cvt ', 'fpgm', 'glyf', 'loca', 'prep', 'CFF ',
  'VORG', 'EBDT', 'EBLC', 'gasp', 'hdmx', 'kern', 'LTSH', 'PCLT', 'VDMX', 'vhea', 'vmtx', 'BASE', 'GDEF', 'GPOS',
  'GSUB', 'EBSC', 'JSTF', 'MATH', 'CBDT', 'CBLC', 'COLR', 'CPAL', 'SVG ', 'sbix', 'acnt', 'avar', 'bdat', 'bloc',
  'bsln', 'cvar', 'fdsc', 'feat', 'fmtx', 'fvar', 'gvar', 'hsty', 'just', 'lcar', 'mort', 'morx', 'opbd', 'prop',
  'trak', 'Zapf', 'Silf', 'Glat', 'Gloc', 'Feat', 'Sill',
];

function fail(msg) {
  throw new Error(`WOFF2 reader: ${msg}`);
}

class Reader {
  constructor(buf, pos = 0) {
    this.buf = buf;
    this.pos = pos;
  }
  need(n, what) {
    if (this.pos + n > this.buf.length) fail(`${what} runs past the end`);
  }
  u8(what = 'u8') {
    this.need(1, what);
    return this.buf[this.pos++];
  }
  u16(what = 'u16') {
    this.need(2, what);
    const v = this.buf.readUInt16BE(this.pos);
    this.pos += 2;
    return v;
  }
  u32(what = 'u32') {
    this.need(4, what);
    const v = this.buf.readUInt32BE(this.pos);
    this.pos += 4;
    return v;
  }
  tag(what = 'tag') {
    this.need(4, what);
    const t = this.buf.toString('latin1', this.pos, this.pos + 4);
    this.pos += 4;
    return t;
  }
  // UIntBase128; `shortest` is false when it was written with a leading 0x80.
  base128(what) {
    const first = this.buf[this.pos];
    let v = 0;
    for (let i = 0; i < 5; i++) {
      const b = this.u8(what);
      v = v * 128 + (b & 0x7f);
      if (!(b & 0x80)) return { value: v, shortest: first !== 0x80 };
    }
    return fail(`${what}: UIntBase128 longer than 5 bytes`);
  }
  // 255UInt16; `shortest` tells whether no shorter form holds the value.
  u255(what) {
    const code = this.u8(what);
    let v;
    let size = 1;
    if (code === 253) {
      v = this.u16(what);
      size = 3;
    } else if (code === 254) {
      v = 506 + this.u8(what);
      size = 2;
    } else if (code === 255) {
      v = 253 + this.u8(what);
      size = 2;
    } else v = code;
    const best = v < 253 ? 1 : v < 762 ? 2 : 3;
    return { value: v, shortest: size === best };
  }
}

function readWoff2(buf) {
  const r = new Reader(buf);
  const file = {
    signature: r.tag('signature'),
    flavor: r.tag('flavor'),
    length: r.u32(),
    numTables: r.u16(),
    reserved: r.u16(),
    totalSfntSize: r.u32(),
    totalCompressedSize: r.u32(),
    majorVersion: r.u16(),
    minorVersion: r.u16(),
    metaOffset: r.u32(),
    metaLength: r.u32(),
    metaOrigLength: r.u32(),
    privOffset: r.u32(),
    privLength: r.u32(),
    entries: [],
    allShortest: true,
  };
  if (file.signature !== 'wOF2') fail('signature');
  let offset = 0;
  for (let i = 0; i < file.numTables; i++) {
    const flags = r.u8('entry flags');
    const knownTagIndex = flags & 0x3f;
    const transformVersion = flags >> 6;
    const tag = knownTagIndex === 63 ? r.tag('entry tag') : KNOWN_TAGS[knownTagIndex];
    const orig = r.base128(`${tag} origLength`);
    const nullTransform = tag === 'glyf' || tag === 'loca' ? transformVersion === 3 : transformVersion === 0;
    const transformed = !nullTransform;
    const t = transformed ? r.base128(`${tag} transformLength`) : null;
    if (!orig.shortest || (t && !t.shortest)) file.allShortest = false;
    const length = t ? t.value : orig.value;
    file.entries.push({ tag, knownTagIndex, transformVersion, transformed, origLength: orig.value, length, offset });
    offset += length;
  }
  file.blockLength = offset;
  if (file.flavor === 'ttcf') {
    const version = r.u32('collection version');
    const n = r.u255('numFonts');
    if (!n.shortest) file.allShortest = false;
    const fonts = [];
    for (let i = 0; i < n.value; i++) {
      const numTables = r.u255('numTables');
      const flavor = r.tag('font flavor');
      const indices = [];
      for (let k = 0; k < numTables.value; k++) {
        const x = r.u255('table index');
        if (!x.shortest) file.allShortest = false;
        indices.push(x.value);
      }
      fonts.push({ flavor, indices });
    }
    file.collection = { version, fonts };
  }
  file.directoryEnd = r.pos;
  if (r.pos + file.totalCompressedSize > buf.length) fail('compressed block runs past the end');
  const compressed = buf.subarray(r.pos, r.pos + file.totalCompressedSize);
  file.block = zlib.brotliDecompressSync(compressed);
  if (file.block.length !== offset) fail(`block holds ${file.block.length} bytes, the directory ${offset}`);
  // Brotli's window: WBITS from the stream's first bits (RFC 7932, 9.1).
  file.windowBits = brotliWindowBits(compressed);
  file.tableData = (e) => file.block.subarray(e.offset, e.offset + e.length);
  return file;
}

function brotliWindowBits(s) {
  const b = s[0];
  if ((b & 1) === 0) return 16;
  const n = (b >> 1) & 7;
  if (n !== 0) return 17 + n;
  const m = (b >> 4) & 7;
  return m === 0 ? 17 : m === 1 ? -1 : 8 + m;
}

// The parts of a transformed glyf table.
function readTransformedGlyf(table) {
  const r = new Reader(table);
  const h = {
    reserved: r.u16(),
    optionFlags: r.u16(),
    numGlyphs: r.u16(),
    indexFormat: r.u16(),
    nContourStreamSize: r.u32(),
    nPointsStreamSize: r.u32(),
    flagStreamSize: r.u32(),
    glyphStreamSize: r.u32(),
    compositeStreamSize: r.u32(),
    bboxStreamSize: r.u32(),
    instructionStreamSize: r.u32(),
  };
  let at = 36;
  const take = (n, what) => {
    if (at + n > table.length) fail(`glyf ${what} runs past the table`);
    const s = table.subarray(at, at + n);
    at += n;
    return s;
  };
  h.nContourStream = take(h.nContourStreamSize, 'nContourStream');
  h.nPointsStream = take(h.nPointsStreamSize, 'nPointsStream');
  h.flagStream = take(h.flagStreamSize, 'flagStream');
  h.glyphStream = take(h.glyphStreamSize, 'glyphStream');
  h.compositeStream = take(h.compositeStreamSize, 'compositeStream');
  const bbox = take(h.bboxStreamSize, 'bboxStream');
  const bitmapBytes = 4 * Math.floor((h.numGlyphs + 31) / 32);
  h.bboxBitmap = bbox.subarray(0, bitmapBytes);
  h.bboxValues = bbox.subarray(bitmapBytes);
  h.instructionStream = take(h.instructionStreamSize, 'instructionStream');
  h.overlapBitmap = h.optionFlags & 1 ? take(Math.ceil(h.numGlyphs / 8), 'overlapSimpleBitmap') : null;
  h.rest = table.length - at;
  h.bit = (bitmap, g) => (bitmap[g >> 3] & (0x80 >> (g & 7))) !== 0;
  h.contours = [];
  for (let g = 0; g < h.numGlyphs; g++) h.contours.push(h.nContourStream.readInt16BE(2 * g));
  return h;
}

module.exports = { readWoff2, readTransformedGlyf, KNOWN_TAGS, Reader };
