'use strict';
// WOFF 1.0 for the tests, written from the format alone and sharing no code
// with the module: readWoff reads a file's header, directory and tables
// (inflating them with Node's zlib) so that tests judge the encoder's
// output by reading it; buildWoff lays a file out from tables, with
// metadata and private data, for the decoder's tests and the fuzz seeds.

const zlib = require('node:zlib');

const HEADER_SIZE = 44;
const ENTRY_SIZE = 20;

function checksum(buf) {
  let sum = 0;
  const whole = buf.length & ~3;
  for (let i = 0; i < whole; i += 4) sum = (sum + buf.readUInt32BE(i)) >>> 0;
  if (whole < buf.length) {
    const last = Buffer.alloc(4);
    buf.copy(last, 0, whole);
    sum = (sum + last.readUInt32BE(0)) >>> 0;
  }
  return sum;
}

// head's checksum is taken with its checkSumAdjustment at 0.
function tableChecksum(tag, data) {
  let sum = checksum(data);
  if (tag === 'head' && data.length >= 12) sum = (sum - data.readUInt32BE(8)) >>> 0;
  return sum;
}

const pad4 = (n) => (n + 3) & ~3;

function readWoff(buf) {
  if (buf.length < HEADER_SIZE) throw new Error('shorter than a WOFF header');
  const header = {
    signature: buf.toString('latin1', 0, 4),
    flavor: buf.subarray(4, 8),
    length: buf.readUInt32BE(8),
    numTables: buf.readUInt16BE(12),
    reserved: buf.readUInt16BE(14),
    totalSfntSize: buf.readUInt32BE(16),
    majorVersion: buf.readUInt16BE(20),
    minorVersion: buf.readUInt16BE(22),
    metaOffset: buf.readUInt32BE(24),
    metaLength: buf.readUInt32BE(28),
    metaOrigLength: buf.readUInt32BE(32),
    privOffset: buf.readUInt32BE(36),
    privLength: buf.readUInt32BE(40),
  };
  const entries = [];
  for (let i = 0; i < header.numTables; i++) {
    const at = HEADER_SIZE + ENTRY_SIZE * i;
    entries.push({
      tag: buf.toString('latin1', at, at + 4),
      offset: buf.readUInt32BE(at + 4),
      compLength: buf.readUInt32BE(at + 8),
      origLength: buf.readUInt32BE(at + 12),
      origChecksum: buf.readUInt32BE(at + 16),
    });
  }
  // The table's own bytes: inflated where compLength is below origLength.
  const tableData = (e) => {
    const stored = buf.subarray(e.offset, e.offset + e.compLength);
    return e.compLength < e.origLength ? zlib.inflateSync(stored) : stored;
  };
  return { header, entries, tableData };
}

// tables: [{ tag, data, compress }] in the font's order; the directory is
// written in tag order unless `directoryOrder` gives the tags' order.
function buildWoff({ flavor = Buffer.from([0, 1, 0, 0]), tables, metadata, privateData, directoryOrder, majorVersion = 1, minorVersion = 0 }) {
  const stored = tables.map((t) => {
    if (!t.compress) return t.data;
    const z = zlib.deflateSync(t.data, { level: 9 });
    return z.length < t.data.length ? z : t.data;
  });
  let at = HEADER_SIZE + ENTRY_SIZE * tables.length;
  const offsets = stored.map((s) => {
    const o = at;
    at += pad4(s.length);
    return o;
  });
  const meta = metadata ? zlib.deflateSync(Buffer.from(metadata)) : Buffer.alloc(0);
  const metaOffset = meta.length ? at : 0;
  let end = at + meta.length;
  const priv = privateData ? Buffer.from(privateData) : Buffer.alloc(0);
  const privOffset = priv.length ? pad4(end) : 0;
  if (priv.length) end = privOffset + priv.length;

  const out = Buffer.alloc(end);
  out.write('wOFF', 0, 'latin1');
  Buffer.from(flavor).copy(out, 4);
  out.writeUInt32BE(end, 8);
  out.writeUInt16BE(tables.length, 12);
  out.writeUInt32BE(12 + 16 * tables.length + tables.reduce((s, t) => s + pad4(t.data.length), 0), 16);
  out.writeUInt16BE(majorVersion, 20);
  out.writeUInt16BE(minorVersion, 22);
  out.writeUInt32BE(metaOffset, 24);
  out.writeUInt32BE(meta.length, 28);
  out.writeUInt32BE(metadata ? Buffer.byteLength(metadata) : 0, 32);
  out.writeUInt32BE(privOffset, 36);
  out.writeUInt32BE(priv.length, 40);
  const order = tables.map((t, i) => i);
  if (directoryOrder) order.sort((a, b) => directoryOrder.indexOf(tables[a].tag) - directoryOrder.indexOf(tables[b].tag));
  else order.sort((a, b) => (tables[a].tag < tables[b].tag ? -1 : tables[a].tag > tables[b].tag ? 1 : 0));
  order.forEach((i, k) => {
    const p = HEADER_SIZE + ENTRY_SIZE * k;
    out.write(tables[i].tag, p, 'latin1');
    out.writeUInt32BE(offsets[i], p + 4);
    out.writeUInt32BE(stored[i].length, p + 8);
    out.writeUInt32BE(tables[i].data.length, p + 12);
    out.writeUInt32BE(tableChecksum(tables[i].tag, tables[i].data), p + 16);
  });
  stored.forEach((s, i) => s.copy(out, offsets[i]));
  meta.copy(out, metaOffset);
  priv.copy(out, privOffset);
  return out;
}

module.exports = { readWoff, buildWoff, tableChecksum, HEADER_SIZE, ENTRY_SIZE };
