'use strict';
// What makes a decode result "a valid font" in the hostile table, checked
// from the bytes alone (as the fuzz targets check it): every offset table
// inside the file with its records sorted by tag, every table inside the
// file, 4-aligned, zero-padded and matching its record's checksum, and a
// single font summing to 0xB1B0AFBA. Returns the first violation, or null.

const TRUETYPE = 0x00010000;
const OTTO = 0x4f54544f;
const TTCF = 0x74746366;
const HEAD = 0x68656164;

function wordSum(buf, start = 0, end = buf.length) {
  let sum = 0;
  let i = start;
  for (; end - i >= 4; i += 4) sum = (sum + buf.readUInt32BE(i)) >>> 0;
  for (let shift = 24; i < end; i++, shift -= 8) sum = (sum + buf[i] * 2 ** shift) >>> 0;
  return sum;
}

function checkOffsetTable(buf, at) {
  if (at + 12 > buf.length) return 'offset table outside the file';
  const n = buf.readUInt16BE(at + 4);
  if (at + 12 + 16 * n > buf.length) return 'table records outside the file';
  for (let i = 0; i < n; i++) {
    const r = at + 12 + 16 * i;
    const tag = buf.readUInt32BE(r);
    if (i > 0 && buf.readUInt32BE(r - 16) > tag) return 'table records not sorted by tag';
    const checksum = buf.readUInt32BE(r + 4);
    const offset = buf.readUInt32BE(r + 8);
    const length = buf.readUInt32BE(r + 12);
    if (offset % 4 !== 0) return 'table not 4-aligned';
    if (offset + length > buf.length) return 'table outside the file';
    let sum = wordSum(buf, offset, offset + length);
    if (tag === HEAD && length >= 12) sum = (sum - buf.readUInt32BE(offset + 8)) >>> 0;
    if (sum !== checksum) return 'table checksum differs from its record';
    for (let p = offset + length; p % 4 !== 0 && p < buf.length; p++) if (buf[p] !== 0) return 'non-zero padding';
  }
  return null;
}

function checkFont(buf) {
  if (buf.length < 12 || buf.length % 4 !== 0) return 'file too short or not a multiple of 4 bytes';
  const signature = buf.readUInt32BE(0);
  if (signature === TRUETYPE || signature === OTTO) {
    return checkOffsetTable(buf, 0) ?? (wordSum(buf) === 0xb1b0afba ? null : 'whole-font checksum is not 0xB1B0AFBA');
  }
  if (signature !== TTCF) return 'unknown sfnt version';
  if (buf.readUInt32BE(4) !== 0x00010000) return 'collection header version is not 1.0';
  const numFonts = buf.readUInt32BE(8);
  if (12 + 4 * numFonts > buf.length) return 'font offsets outside the file';
  for (let f = 0; f < numFonts; f++) {
    const v = checkOffsetTable(buf, buf.readUInt32BE(12 + 4 * f));
    if (v) return `font ${f}: ${v}`;
  }
  return null;
}

module.exports = { checkFont };
