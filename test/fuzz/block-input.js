'use strict';
// The input layout of block_fuzzer (block_fuzzer.cc has the full layout):
// options byte, numTables, directory length, directory, decompressed block.
// toBlockInput turns a WOFF2 file into that layout, for seeds;
// fromBlockInput wraps such an input back into a WOFF2 file the way the
// target does, so that a block_fuzzer finding can be kept as a WOFF2
// regression fixture.

const path = require('node:path');
const zlib = require('node:zlib');
const { woff2Header } = require(path.join(__dirname, '..', 'support', 'woff2-encoder'));

const HEADER_SIZE = 48;
const FLAVORS = [0x00010000, 0x4f54544f /* OTTO */, 0x74746366 /* ttcf */, 0x74727565 /* true */];
const TTCF = FLAVORS[2];
const EXPLICIT_TAG = 63;

// A read position over a WOFF2 directory; every read throws past the end.
class Cursor {
  constructor(buf, pos) {
    this.buf = buf;
    this.pos = pos;
  }
  u8() {
    if (this.pos >= this.buf.length) throw new Error('directory runs past the end of the file');
    return this.buf[this.pos++];
  }
  skip(n) {
    if (this.buf.length - this.pos < n) throw new Error('directory runs past the end of the file');
    this.pos += n;
  }
  base128() {
    let v = 0;
    for (let i = 0; i < 5; i++) {
      const b = this.u8();
      v = v * 128 + (b & 0x7f);
      if (!(b & 0x80)) return v;
    }
    throw new Error('UIntBase128 longer than five bytes');
  }
  u255() {
    const code = this.u8();
    if (code === 253) {
      const hi = this.u8();
      return (hi << 8) | this.u8();
    }
    if (code === 254) return 506 + this.u8();
    if (code === 255) return 253 + this.u8();
    return code;
  }
}

// Reads numTables entries of a table directory at the cursor: each entry's
// known-tag index (63: an explicit tag), whether it is transformed, and
// where its bytes lie in the decompressed block.
function tableDirectory(c, numTables) {
  const entries = [];
  let offset = 0;
  for (let i = 0; i < numTables; i++) {
    const flags = c.u8();
    const index = flags & 0x3f;
    if (index === EXPLICIT_TAG) c.skip(4);
    let length = c.base128(); // origLength
    const version = flags >> 6;
    const glyfOrLoca = index === 10 || index === 11;
    const transformed = glyfOrLoca ? version !== 3 : version !== 0;
    if (transformed) length = c.base128(); // transformLength
    entries.push({ index, transformed, offset, length });
    offset += length;
  }
  return entries;
}

// Where the directories of a well-formed WOFF2 file end and its Brotli
// stream begins.
function directoryEnd(woff2) {
  const flavor = woff2.readUInt32BE(4);
  const c = new Cursor(woff2, HEADER_SIZE);
  tableDirectory(c, woff2.readUInt16BE(12));
  if (flavor === TTCF) {
    c.skip(4); // version
    const numFonts = c.u255();
    for (let f = 0; f < numFonts; f++) {
      const n = c.u255();
      c.skip(4); // flavor
      for (let t = 0; t < n; t++) c.u255();
    }
  }
  return c.pos;
}

// smallWindow: compress with Brotli's smallest window, so that the decoder
// takes a block of more than 1 KiB into place part by part.
function toBlockInput(woff2, { quality = 0, smallWindow = false } = {}) {
  const flavor = FLAVORS.indexOf(woff2.readUInt32BE(4));
  if (flavor < 0) throw new Error('not a flavor block_fuzzer can write');
  const end = directoryEnd(woff2);
  const compressedLength = woff2.readUInt32BE(20);
  const block = zlib.brotliDecompressSync(woff2.subarray(end, end + compressedLength));
  const directory = woff2.subarray(HEADER_SIZE, end);
  if (directory.length > 0xffff) throw new Error('directory longer than block_fuzzer can describe');
  const fixed = Buffer.alloc(5);
  fixed[0] = flavor | (quality === 1 ? 4 : 0) | (smallWindow ? 8 : 0);
  fixed.writeUInt16BE(woff2.readUInt16BE(12), 1);
  fixed.writeUInt16BE(directory.length, 3);
  return Buffer.concat([fixed, directory, block]);
}

function fromBlockInput(input) {
  if (input.length < 5) throw new Error('block_fuzzer ignores inputs shorter than 5 bytes');
  const options = input[0];
  const numTables = input.readUInt16BE(1);
  const directoryLength = Math.min(input.readUInt16BE(3), input.length - 5);
  const directory = input.subarray(5, 5 + directoryLength);
  const block = input.subarray(5 + directoryLength);
  const compressed = zlib.brotliCompressSync(block, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: options & 4 ? 1 : 0,
      [zlib.constants.BROTLI_PARAM_MODE]: zlib.constants.BROTLI_MODE_FONT,
      [zlib.constants.BROTLI_PARAM_LGWIN]: options & 8 ? 10 : 22,
    },
  });
  const body = HEADER_SIZE + directory.length + compressed.length;
  const length = (body + 3) & ~3;
  const h = woff2Header({
    flavor: FLAVORS[options & 3],
    length,
    numTables,
    totalSfntSize: (12 + 16 * numTables + block.length) >>> 0, // a hint
    totalCompressedSize: compressed.length,
    majorVersion: 1,
  });
  return Buffer.concat([h, directory, compressed, Buffer.alloc(length - body)]);
}

// The transformed glyf tables of a well-formed single-font WOFF2 file, as
// they stand in its decompressed block (for glyf_fuzzer's seeds).
function transformedGlyfTables(woff2) {
  if (woff2.readUInt32BE(4) === TTCF) return [];
  const c = new Cursor(woff2, HEADER_SIZE);
  const found = tableDirectory(c, woff2.readUInt16BE(12)).filter((e) => e.index === 10 && e.transformed);
  const compressedLength = woff2.readUInt32BE(20);
  const block = zlib.brotliDecompressSync(woff2.subarray(c.pos, c.pos + compressedLength));
  return found.map((t) => block.subarray(t.offset, t.offset + t.length));
}

module.exports = { toBlockInput, fromBlockInput, directoryEnd, transformedGlyfTables };
