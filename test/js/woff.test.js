'use strict';
// WOFF 1.0 both ways through the package: decode and decodeAsync take a
// WOFF file by its signature; encode and encodeAsync write one with
// { format: 'woff' }, judged by reading the file (test/support/woff1.js)
// and by decoding it back.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { decode, decodeAsync, encode, encodeAsync } = require('../..');
const sfnt = require('../support/sfnt');
const { makeSmallTrueTypeFont, buildTtc } = require('../support/synth-font');
const { readWoff, buildWoff, tableChecksum } = require('../support/woff1');

const fixtures = path.join(__dirname, '..', 'fixtures');
const read = (name) => fs.readFileSync(path.join(fixtures, name));
const shipped = fs.readdirSync(fixtures).filter((f) => f.endsWith('.woff')).sort();

// The tables of a font in the order of their offsets.
function tablesOf(font) {
  return [...sfnt.parseSfnt(font).records].sort((a, b) => a.offset - b.offset)
    .map((r) => ({ tag: r.tag, data: font.subarray(r.offset, r.offset + r.length) }));
}

test('the shipped WOFF files decode to the fonts of their WOFF2 siblings, table for table', async () => {
  assert.equal(shipped.length, 3);
  for (const name of shipped) {
    const font = decode(read(name));
    const layout = sfnt.parseSfnt(font);
    const sibling = sfnt.parseSfnt(decode(read(name.replace(/\.woff$/, '.woff2'))));
    // The WOFF2 file leaves DSIG out, rebuilds glyf and loca, and has head
    // with bit 11 set and its own adjustment.
    const tags = [...layout.tables.keys()].filter((t) => t !== 'DSIG').sort();
    assert.deepEqual(tags, [...sibling.tables.keys()].sort(), `${name}: tags`);
    for (const tag of tags) {
      if (!['glyf', 'loca', 'head'].includes(tag)) assert.ok(layout.tables.get(tag).equals(sibling.tables.get(tag)), `${name}: ${tag}`);
    }
    assert.ok((await decodeAsync(read(name))).equals(font), `${name}: decodeAsync`);
  }
});

test('a WOFF file comes back as it went in, metadata and private data left aside', () => {
  const font = makeSmallTrueTypeFont({ variant: 0 });
  const tables = tablesOf(font);
  const woff = buildWoff({ tables: tables.map((t, i) => ({ ...t, compress: i % 2 === 0 })), metadata: '<metadata version="1.0"/>', privateData: 'x' });
  assert.ok(decode(woff).equals(font));
});

test('decode refuses what a conforming user agent must refuse, with the same error on every call', async () => {
  const woff = buildWoff({ tables: tablesOf(makeSmallTrueTypeFont({ variant: 1 })).map((t) => ({ ...t, compress: true })) });
  const spoil = (f) => {
    const b = Buffer.from(woff);
    f(b);
    return b;
  };
  const firstEntry = 44;
  const cases = [
    [spoil((b) => b.writeUInt16BE(1, 14)), 'WOFF header reserved field is not zero'],
    [spoil((b) => b.writeUInt32BE(b.length + 4, 8)), 'WOFF header length does not match the file size'],
    [spoil((b) => b.writeUInt32BE(b.readUInt32BE(16) + 4, 16)), 'WOFF header totalSfntSize does not match the tables'],
    [Buffer.concat([spoil((b) => b.writeUInt32BE(b.length + 4, 8)), Buffer.alloc(4)]), 'Extraneous data in the WOFF file'],
    [spoil((b) => b.writeUInt32BE(b.readUInt32BE(firstEntry + 12) + 1, firstEntry + 8)), 'WOFF table compLength exceeds its origLength'],
    [spoil((b) => { b[b.readUInt32BE(firstEntry + 4)] = 1; }), 'WOFF table does not decompress with zlib'],
    // origLength 4 bytes short of what the stream gives, or 4 past it (and
    // totalSfntSize to match): zlib stops at origLength or ends before it.
    ...[-4, 4].map((by) => [spoil((b) => {
      const at = firstEntry + 20 * [...Array(b.readUInt16BE(12)).keys()].find((i) => {
        const e = firstEntry + 20 * i;
        return b.readUInt32BE(e + 8) < b.readUInt32BE(e + 12) && b.readUInt32BE(e + 12) % 4 === 0;
      });
      b.writeUInt32BE(b.readUInt32BE(at + 12) + by, at + 12);
      b.writeUInt32BE(b.readUInt32BE(16) + by, 16);
    }), 'WOFF table decompresses to a length other than its origLength']),
    [woff.subarray(0, 40), 'Truncated header'],
  ];
  for (const [input, message] of cases) {
    assert.throws(() => decode(input), { code: 'Invalid', message });
    await assert.rejects(decodeAsync(input), { code: 'Invalid', message });
  }
  const size = woff.readUInt32BE(16);
  assert.equal(decode(woff, { maxOutputLength: size }).length, size);
  assert.throws(() => decode(woff, { maxOutputLength: size - 1 }), { code: 'TooLarge' });
});

test('encode with format woff writes what the format asks, and decode gives the font back byte for byte', async () => {
  for (const name of fs.readdirSync(fixtures).filter((f) => /\.(ttf|otf)$/.test(f))) {
    const input = read(name);
    const woff = encode(input, { format: 'woff' });
    const { header, entries, tableData } = readWoff(woff);
    assert.equal(header.signature, 'wOFF');
    assert.equal(header.length, woff.length);
    assert.equal(header.totalSfntSize, input.length, `${name}: totalSfntSize`);
    assert.deepEqual(entries.map((e) => e.tag), [...entries.map((e) => e.tag)].sort(), `${name}: ascending`);
    for (const e of entries) {
      assert.ok(e.compLength <= e.origLength);
      assert.equal(e.origChecksum, tableChecksum(e.tag, tableData(e)), `${name}: ${e.tag} checksum`);
    }
    assert.ok(decode(woff).equals(input), `${name}: byte for byte`);
    assert.ok((await encodeAsync(input, { format: 'woff' })).equals(woff), `${name}: encodeAsync`);
    // A WOFF2 file still by default.
    assert.equal(encode(input).toString('latin1', 0, 4), 'wOF2');
    assert.ok(encode(input, { format: 'woff2' }).equals(encode(input)));
  }
});

test('quality: 10 by default for WOFF, 0 to 11 all giving the same font back', () => {
  const input = read('katex-main-regular.ttf');
  assert.ok(encode(input, { format: 'woff' }).equals(encode(input, { format: 'woff', quality: 10 })));
  for (const quality of [0, 5, 9, 11]) {
    assert.ok(decode(encode(input, { format: 'woff', quality })).equals(input), `quality ${quality}`);
  }
});

test('format: a bad value throws as Node.js does; a collection is refused', async () => {
  const input = makeSmallTrueTypeFont({ variant: 0 });
  assert.throws(() => encode(input, { format: 7 }), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => encode(input, { format: 'woff3' }), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
  await assert.rejects(encodeAsync(input, { format: 'WOFF' }), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => encode(input, { format: 'woff', quality: 12 }), { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' });
  const ttc = buildTtc([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 })]);
  assert.throws(() => encode(ttc, { format: 'woff' }), { code: 'Invalid', message: 'WOFF 1.0 cannot hold a font collection' });
});
