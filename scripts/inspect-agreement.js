#!/usr/bin/env node
'use strict';
// inspect against what the package decodes, for any WOFF2, WOFF 1.0, sfnt
// or collection files:
//   - a WOFF2 file: its fonts are the decoded file's fonts, in order, and
//     each lists the decoded font's tables (inspect of the decoded font):
//     the same tags, each origLength the decoded table's length, but for a
//     transformed glyf (rebuilt glyph for glyph, its length its own) and a
//     transformed hmtx (rebuilt to numberOfHMetrics and numGlyphs, where
//     an encoder may have counted padding: reported apart); its metadata is
//     the metadata block as zlib decompresses it;
//   - a WOFF 1.0 file: its tables are the decoded font's, each origLength
//     the decoded table's length; its metadata is the block as zlib
//     inflates it;
//   - an sfnt font or collection: its fonts and their tables are those that
//     the offset tables list, as the test toolkit's reader reads them.
//
//   node scripts/inspect-agreement.js [--backend native|wasm] FILE...
//
// Prints a count and each disagreement; exits 1 when there is any.

const fs = require('node:fs');
const zlib = require('node:zlib');

// The disagreements of `info` (inspect of `bytes`) with what `u` decodes
// from them; `notes` collects the transformed hmtx tables whose origLength
// is not the rebuilt length.
function disagreements(u, bytes, info, notes = []) {
  const { parseSfnt, parseTtc } = require('../test/support/sfnt');
  const faults = [];
  const listed = (tables) => tables.map((t) => `${t.tag}:${t.length}`).sort().join(' ');
  if (info.format === 'woff') {
    // Every table as it is, in the font that decoding gives.
    const decoded = u.inspect(u.decode(bytes));
    const expected = info.tables.map((t) => ({ tag: t.tag, length: t.origLength }));
    if (listed(expected) !== listed(decoded.tables)) faults.push(`${listed(expected)} listed, ${listed(decoded.tables)} decoded`);
    if (info.metaLength > 0) {
      let xml;
      try {
        xml = zlib.inflateSync(bytes.subarray(info.metaOffset, info.metaOffset + info.metaLength)).toString('utf8');
      } catch {
        faults.push('metadata given for a block that zlib does not inflate');
      }
      if (xml !== undefined && xml !== info.metadata) faults.push('metadata differs from the block inflated');
    }
  } else if (info.format === 'woff2') {
    const decoded = u.inspect(u.decode(bytes));
    if (decoded.fonts.length !== info.fonts.length) faults.push(`${info.fonts.length} fonts, ${decoded.fonts.length} decoded`);
    info.fonts.forEach((font, i) => {
      const out = decoded.fonts[i];
      if (!out) return;
      const rebuilt = new Map(out.tables.map((t) => [t.tag, t.length]));
      const expected = font.tables.map((t) => {
        const length = t.transformed && t.tag === 'glyf' ? rebuilt.get('glyf') : t.origLength;
        if (t.transformed && t.tag === 'hmtx' && rebuilt.get('hmtx') !== t.origLength) {
          notes.push(`font ${i}: transformed hmtx origLength ${t.origLength}, rebuilt ${rebuilt.get('hmtx')}`);
          return { tag: t.tag, length: rebuilt.get('hmtx') };
        }
        return { tag: t.tag, length };
      });
      if (listed(expected) !== listed(out.tables)) faults.push(`font ${i}: ${listed(expected)} listed, ${listed(out.tables)} decoded`);
    });
    if (info.metaLength > 0) {
      let xml;
      try {
        xml = zlib.brotliDecompressSync(bytes.subarray(info.metaOffset, info.metaOffset + info.metaLength)).toString('utf8');
      } catch {
        faults.push('metadata given for a block that zlib does not decompress');
      }
      if (xml !== undefined && xml !== info.metadata) faults.push('metadata differs from the block decompressed');
    }
  } else {
    const buf = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const fonts = info.format === 'collection' ? parseTtc(buf).fonts : [parseSfnt(buf)];
    if (fonts.length !== info.fonts.length) faults.push(`${info.fonts.length} fonts, ${fonts.length} read`);
    fonts.forEach((font, i) => {
      const records = font.records.map((r) => `${r.tag}:${r.offset}:${r.length}:${r.checksum}`).join(' ');
      const got = (info.fonts[i]?.tables ?? []).map((t) => `${t.tag}:${t.offset}:${t.length}:${t.checksum}`).join(' ');
      if (records !== got) faults.push(`font ${i}: ${got} listed, ${records} read`);
    });
  }
  return faults;
}

module.exports = { disagreements };

if (require.main === module) {
  const args = process.argv.slice(2);
  const at = args.indexOf('--backend');
  if (at >= 0) {
    process.env.UNWOFF2_BACKEND = args[at + 1];
    args.splice(at, 2);
  }
  const u = require('..');
  let agree = 0;
  let refused = 0;
  let failed = 0;
  const notes = [];
  for (const file of args) {
    const bytes = fs.readFileSync(file);
    let info;
    try {
      info = u.inspect(bytes);
      if (info.format === 'woff2' || info.format === 'woff') u.decode(bytes, { strict: true });
    } catch (err) {
      refused++;
      console.log(`${file}: refused: ${err.message}`);
      continue;
    }
    const fileNotes = [];
    const faults = disagreements(u, bytes, info, fileNotes);
    for (const n of fileNotes) notes.push(`${file}: ${n}`);
    if (faults.length === 0) agree++;
    else {
      failed++;
      console.log(`${file}: ${faults.join('; ')}`);
    }
  }
  for (const n of notes) console.log(`note ${n}`);
  console.log(`${u.backend}: inspect agrees for ${agree} of ${args.length - refused} files (${refused} refused by inspect or strict decoding)`);
  process.exit(failed ? 1 : 0);
}
