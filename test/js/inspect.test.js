'use strict';
// inspect, validate, strict decoding, and the metadata and private data
// that encode writes, on the backend under test; and the two backends
// against each other for the same calls.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const unwoff2 = require('../..');
const { decode, decodeAsync, encode, encodeAsync, inspect, validate, validateAsync } = unwoff2;
const { readWoff2 } = require('../support/woff2-reader');
const { buildWoff2 } = require('../support/woff2-encoder');
const { makeSmallTrueTypeFont, buildTtc } = require('../support/synth-font');
const { disagreements } = require('../../scripts/inspect-agreement');

const read = (name) => fs.readFileSync(path.join(__dirname, '..', 'fixtures', name));
const FIXTURES = ['katex-main-regular', 'font-awesome-4-webfont', 'source-code-pro-it-otf'];
const katexTtf = read('katex-main-regular.ttf');
const collection = buildTtc([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 })]);

const XML = '<?xml version="1.0" encoding="UTF-8"?>\n<metadata version="1.0"><uniqueid id="com.example.font.1"/>' +
  '<vendor name="Éditions ✓" url="https://example.com"/><description><text xml:lang="ja">説明 😀</text></description>' +
  '<license url="https://example.com/license"><text>&lt;free&gt;</text></license></metadata>';
const PRIVATE = Uint8Array.from({ length: 37 }, (_, i) => (i * 7) & 0xff);

// A small font's WOFF2 file from the test toolkit, with what the test gives.
const head = Buffer.alloc(54);
head.writeUInt32BE(0x5f0f3cf5, 12);
const TABLES = [{ tag: 'head', data: head }, { tag: 'name', data: Buffer.from('twenty-four bytes of it!') }];
const RAW = Buffer.concat(TABLES.map((t) => t.data));
const brotli = (bytes) => zlib.brotliCompressSync(bytes);

// The header's fields of a WOFF2 file, changed.
function withHeader(file, fields) {
  const out = Buffer.from(file);
  const at = { length: 8, reserved: 14, metaOffset: 28, metaLength: 32, metaOrigLength: 36, privOffset: 40, privLength: 44 };
  for (const [name, value] of Object.entries(fields)) {
    if (name === 'reserved') out.writeUInt16BE(value, at[name]);
    else out.writeUInt32BE(value, at[name]);
  }
  return out;
}

// A WOFF2 file with `block` as its metadata block, after the font data;
// or with the XML compressed as it should be.
function withMetadataBlock(block, origLength) {
  const file = buildWoff2({ tables: TABLES });
  return withHeader(Buffer.concat([file, block]), {
    length: file.length + block.length, metaOffset: file.length, metaLength: block.length, metaOrigLength: origLength,
  });
}

const withMetadata = (xml) => withMetadataBlock(brotli(Buffer.from(xml)), Buffer.byteLength(xml));

function thrown(fn) {
  try {
    fn();
  } catch (err) {
    return err;
  }
  assert.fail('did not throw');
}

test('inspect lists a WOFF2 file\'s directory in file order, each font its tables, and agrees with decode', () => {
  for (const name of FIXTURES) {
    const bytes = read(`${name}.woff2`);
    const info = inspect(bytes);
    const file = readWoff2(bytes);
    assert.equal(info.format, 'woff2');
    assert.equal(info.flavor, file.flavor);
    for (const field of ['length', 'numTables', 'totalSfntSize', 'totalCompressedSize', 'majorVersion', 'minorVersion',
      'metaOffset', 'metaLength', 'metaOrigLength', 'privOffset', 'privLength']) {
      assert.equal(info[field], file[field], `${name}: ${field}`);
    }
    assert.deepEqual(info.tables, file.entries.map((e) => ({
      tag: e.tag, transformVersion: e.transformVersion, transformed: e.transformed, origLength: e.origLength,
      ...(e.transformed ? { transformLength: e.length } : {}),
    })));
    assert.equal(info.fonts.length, 1);
    assert.equal(info.fonts[0].flavor, file.flavor);
    info.fonts[0].tables.forEach((t, i) => assert.equal(t, info.tables[i], 'the same table objects'));
    assert.equal('metadata' in info || 'privateData' in info, false);
    assert.deepEqual(disagreements(unwoff2, bytes, info), [], name);
  }
});

test('inspect reads sfnt fonts and collections by their offset tables, and WOFF2 collections font by font', () => {
  for (const name of ['katex-main-regular.ttf', 'source-code-pro-it-otf.otf']) {
    const info = inspect(read(name));
    assert.equal(info.format, 'sfnt');
    assert.equal(info.numTables, info.tables.length);
    assert.deepEqual(disagreements(unwoff2, read(name), info), [], name);
  }
  const ttc = inspect(collection);
  assert.equal(ttc.format, 'collection');
  assert.equal(ttc.flavor, 'ttcf');
  assert.equal(ttc.collectionVersion, 0x00010000);
  assert.equal(ttc.fonts.length, 2);
  assert.deepEqual(disagreements(unwoff2, collection, ttc), []);
  // A table the fonts share is listed once.
  const shared = ttc.fonts[0].tables.filter((t) => ttc.fonts[1].tables.includes(t));
  assert.ok(shared.length > 0 && ttc.tables.length < ttc.fonts[0].tables.length + ttc.fonts[1].tables.length);
  // Records that share their bytes under other tags are each listed, as the
  // font gives them: in a single font always, in a collection by tag.
  const records = (file, at) => Array.from({ length: file.readUInt16BE(at + 4) }, (_, i) => file.toString('latin1', at + 12 + 16 * i, at + 16 + 16 * i));
  const aliased = (file, at, from, to) => {
    const out = Buffer.from(file);
    out.copy(out, at + 12 + 16 * to + 8, at + 12 + 16 * from + 8, at + 12 + 16 * from + 16);
    return out;
  };
  const font = aliased(katexTtf, 0, 0, 1);
  const fontInfo = inspect(font);
  assert.deepEqual([fontInfo.numTables, fontInfo.fonts[0].tables.map((t) => t.tag)], [records(font, 0).length, records(font, 0)]);
  const second = collection.readUInt32BE(16);
  const ttcAliased = aliased(collection, second, 0, 1);
  assert.deepEqual(inspect(ttcAliased).fonts.map((f) => f.tables.map((t) => t.tag)),
    [records(ttcAliased, collection.readUInt32BE(12)), records(ttcAliased, second)]);

  const woff2 = encode(collection);
  const info = inspect(woff2);
  assert.equal(info.format, 'woff2');
  assert.equal(info.flavor, 'ttcf');
  assert.equal(info.collectionVersion, 0x00010000);
  assert.deepEqual(info.fonts.map((f) => f.flavor), ['\0\x01\0\0', '\0\x01\0\0']);
  assert.deepEqual(info.fonts.map((f) => f.tables.map((t) => t.tag).sort()), ttc.fonts.map((f) => f.tables.map((t) => t.tag).sort()));
  assert.deepEqual(disagreements(unwoff2, woff2, info), []);
});

test('encode writes metadata and private data that inspect gives back, in the format\'s layout, and decode ignores', () => {
  const plain = encode(katexTtf, { quality: 5 });
  for (const options of [{ metadata: XML, privateData: PRIVATE }, { metadata: XML }, { privateData: PRIVATE }]) {
    const file = encode(katexTtf, { quality: 5, ...options });
    const info = inspect(file);
    assert.equal(info.metadata, options.metadata);
    assert.deepEqual(info.privateData, options.privateData);
    assert.equal(info.length, file.length);
    const ends = [];
    if (options.metadata) {
      assert.equal(info.metaOffset % 4, 0);
      assert.equal(info.metaOffset, plain.length, 'right after the font data, padded to 4 bytes');
      assert.equal(info.metaOrigLength, Buffer.byteLength(XML));
      assert.equal(zlib.brotliDecompressSync(file.subarray(info.metaOffset, info.metaOffset + info.metaLength)).toString(), XML);
      ends.push(info.metaOffset + info.metaLength);
    }
    if (options.privateData) {
      assert.equal(info.privOffset % 4, 0);
      assert.equal(info.privOffset, options.metadata ? (ends[0] + 3) & ~3 : plain.length);
      ends.push(info.privOffset + info.privLength);
    }
    assert.equal(ends.at(-1), file.length, 'the last block ends the file');
    assert.deepEqual(validate(file), { valid: true, problems: [] });
    assert.deepEqual(decode(file), decode(plain));
    assert.deepEqual(decode(file, { strict: true }), decode(plain));
  }
});

test('inspect\'s privateData is a view of the bytes it read', () => {
  const file = encode(katexTtf, { quality: 0, privateData: PRIVATE });
  const info = inspect(file);
  assert.equal(Object.getPrototypeOf(info.privateData), Uint8Array.prototype);
  assert.equal(info.privateData.buffer, file.buffer);
  file[info.privOffset] ^= 0xff;
  assert.equal(info.privateData[0], PRIVATE[0] ^ 0xff);
});

test('maxMetadataLength bounds the XML that inspect inflates, from metaOrigLength or from the stream', () => {
  const xml = Buffer.from(XML);
  const file = encode(katexTtf, { quality: 0, metadata: XML });
  assert.equal(inspect(file, { maxMetadataLength: xml.length }).metadata, XML);
  const tooLarge = { code: 'TooLarge', message: 'Extended metadata would exceed maxMetadataLength' };
  assert.throws(() => inspect(file, { maxMetadataLength: xml.length - 1 }), tooLarge);
  // metaOrigLength that says less than the stream gives
  const understated = withMetadataBlock(brotli(Buffer.alloc(2 << 20, 0x20)), 10);
  assert.throws(() => inspect(understated), tooLarge);
  assert.equal(inspect(understated, { maxMetadataLength: 4 << 20 }).metadata.length, 2 << 20);
  for (const bad of [0, -1, 1.5, '1', null]) {
    assert.throws(() => inspect(file, { maxMetadataLength: bad }), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
  }
});

test('inspect refuses what decode refuses of the directories, and a metadata block it cannot read', () => {
  for (const bytes of [Buffer.alloc(10), Buffer.from('wOF2'), read('katex-main-regular.woff2').subarray(0, 60)]) {
    const expected = thrown(() => decode(bytes));
    assert.throws(() => inspect(bytes), { code: expected.code, message: expected.message });
  }
  assert.throws(() => inspect(withMetadataBlock(Buffer.from('<metadata version="1.0"/>'), 25)),
    { code: 'Invalid', message: 'Extended metadata cannot be decompressed' });
  const file = buildWoff2({ tables: TABLES });
  assert.throws(() => inspect(withHeader(file, { metaOffset: file.length, metaLength: 8, metaOrigLength: 8 })),
    { code: 'Invalid', message: 'Metadata or private block lies outside the file' });
});

test('metadata that is not UTF-8 reads as Buffer.toString reads it, U+FFFD for each ill-formed part', () => {
  const latin1 = Buffer.from('<metadata version="1.0"><vendor name="caf\xe9"/></metadata>', 'latin1');
  assert.equal(inspect(withMetadataBlock(brotli(latin1), latin1.length)).metadata, latin1.toString('utf8'));
  // Bytes drawn mostly from the lead and continuation bytes where UTF-8
  // decoders differ: overlong forms, surrogates, past U+10FFFF, cut short.
  const edges = [0x00, 0x22, 0x5c, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xed, 0xee, 0xef, 0xf0, 0xf4, 0xf5, 0xff];
  let seed = 1;
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
  for (let n = 0; n < 200; n++) {
    const bytes = Buffer.from(Array.from({ length: 1 + (next() % 24) }, () => edges[next() % edges.length]));
    assert.equal(inspect(withMetadataBlock(brotli(bytes), bytes.length)).metadata, bytes.toString('utf8'), bytes.toString('hex'));
  }
});

// Files with one fault each: the problems validate reports (code, and "!"
// when fatal), and whether strict decoding still decodes them.
const FAULTS = [
  { name: 'a valid file', file: buildWoff2({ tables: TABLES }), problems: [] },
  { name: 'a non-zero reserved field', file: buildWoff2({ tables: TABLES, header: { reserved: 1 } }),
    problems: ['conform-mustSetReserved2Zero'] },
  { name: 'bytes past the header\'s length', file: Buffer.concat([buildWoff2({ tables: TABLES }), Buffer.alloc(4)]),
    problems: ['HeaderLengthMismatch!', 'conform-noextraneous!'] },
  { name: 'bytes after the Brotli stream', file: buildWoff2({ tables: TABLES, compressed: Buffer.concat([brotli(RAW), Buffer.from([1, 2, 3])]) }),
    problems: ['conform-noextraneous!'] },
  { name: 'a stream cut short', file: buildWoff2({ tables: TABLES, compressed: brotli(RAW).subarray(0, 10) }),
    problems: ['conform-mustUseBrotli-FontData!'] },
  { name: 'a stream shorter than the tables', file: buildWoff2({ tables: TABLES, compressed: brotli(RAW.subarray(0, 70)) }),
    problems: ['conform-mustMatchUncompressedSize!'] },
  // Past the tables' total length, a stream is still rebuilt from as far
  // as decoding lets it run (16 MiB), and then no further.
  { name: 'a short head, and a stream 100 bytes too long',
    file: buildWoff2({ tables: [{ tag: 'head', data: head.subarray(0, 8) }], compressed: brotli(Buffer.concat([head.subarray(0, 8), Buffer.alloc(100)])) }),
    problems: ['conform-mustMatchUncompressedSize!', 'conform-noExtraData!', 'TruncatedHead!'] },
  { name: 'a short head, and a stream 16 MiB and a byte too long',
    file: buildWoff2({ tables: [{ tag: 'head', data: head.subarray(0, 8) }], compressed: brotli(Buffer.concat([head.subarray(0, 8), Buffer.alloc((16 << 20) + 1)])) }),
    problems: ['conform-mustMatchUncompressedSize!', 'conform-noExtraData!'] },
  { name: 'metadata that is not well-formed', file: withMetadata('<metadata version="1.0">'),
    problems: ['conform-metadata-wellformed'] },
  { name: 'metadata that begins with a CDATA section', file: withMetadata('<![CDATA[a]]><metadata version="1.0"/>'),
    problems: ['conform-metadata-wellformed'] },
  { name: 'metadata that the schema does not allow', file: withMetadata('<metadata version="1.0"><x/></metadata>'),
    problems: ['conform-metadata-schemavalid'] },
  { name: 'metadata longer than metaOrigLength', file: withMetadataBlock(brotli(Buffer.from('<metadata version="1.0"/>')), 10),
    problems: ['conform-metaOrigLength'] },
  { name: 'metadata stored as it is', file: withMetadataBlock(Buffer.from('<metadata version="1.0"/>'), 25),
    problems: ['conform-metadata-alwayscompress'] },
  { name: 'metadata that claim more than maxMetadataLength',
    file: withMetadataBlock(brotli(Buffer.from('<metadata version="1.0"><x/></metadata>')), (1 << 20) + 1),
    problems: ['MaxMetadataLengthExceeded'] },
];

test('validate reports every problem, fatal where user agents must refuse the file; strict decoding refuses for the first', async () => {
  for (const { name, file, problems } of FAULTS) {
    const result = validate(file);
    assert.deepEqual(result.problems.map((p) => p.code + (p.fatal ? '!' : '')), problems, name);
    assert.equal(result.valid, problems.length === 0, name);
    for (const p of result.problems) assert.ok(typeof p.message === 'string' && p.message.length > 0, name);
    assert.deepEqual(await validateAsync(file), result, name);
    const fatal = result.problems.find((p) => p.fatal);
    if (fatal) {
      const expected = { code: 'Invalid', message: fatal.message, conformance: fatal.code };
      assert.throws(() => decode(file, { strict: true }), expected, name);
      await assert.rejects(decodeAsync(file, { strict: true }), expected, name);
    } else {
      assert.deepEqual(decode(file, { strict: true }), decode(file), name);
    }
  }
});

test('strict decoding gives decode\'s bytes for good files, and its errors for what is not the file\'s fault', async () => {
  for (const name of FIXTURES) {
    const bytes = read(`${name}.woff2`);
    assert.deepEqual(decode(bytes, { strict: true }), decode(bytes), name);
    assert.deepEqual(await decodeAsync(bytes, { strict: true }), decode(bytes), name);
    assert.deepEqual(decode(bytes, { strict: false }), decode(bytes), name);
  }
  const tooLarge = thrown(() => decode(read('katex-main-regular.woff2'), { strict: true, maxOutputLength: 1000 }));
  assert.equal(tooLarge.code, 'TooLarge');
  assert.equal(tooLarge.conformance, undefined);
  assert.throws(() => decode(read('katex-main-regular.woff2'), { strict: 1 }), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
});

test('encode refuses metadata that validate would report, naming the problem, and private data that are not bytes', async () => {
  const cases = [
    { options: { metadata: '<metadata version="1.0"><x/></metadata>' }, name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE',
      message: /^The property 'options\.metadata' is not valid extended metadata \(.*<x>.*\)\. Received '<metadata/ },
    { options: { metadata: '<metadata version="1.0">' }, name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE', message: /not valid extended metadata/ },
    { options: { metadata: '' }, name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE', message: /not valid extended metadata/ },
    { options: { metadata: '<![CDATA[a]]>' }, name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE', message: /not valid extended metadata/ },
    { options: { metadata: Buffer.from(XML) }, name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE',
      message: /^The "options\.metadata" property must be of type string\. Received an instance of Buffer$/ },
    { options: { privateData: 'bytes' }, name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE', message: /"options\.privateData" property must be an instance of Buffer/ },
  ];
  for (const { options, ...expected } of cases) {
    assert.throws(() => encode(katexTtf, options), expected);
    await assert.rejects(encodeAsync(katexTtf, options), expected);
  }
  // What encode refuses, validate reports of the same XML in a file.
  const xml = '<metadata version="1.0"><x/></metadata>';
  const problem = validate(withMetadata(xml)).problems[0];
  assert.match(thrown(() => encode(katexTtf, { metadata: xml })).message, new RegExp(`\\(${problem.message.replace(/[()[\]]/g, '\\$&')}\\)`));
  const file = await encodeAsync(katexTtf, { quality: 0, metadata: XML, privateData: PRIVATE });
  assert.deepEqual(file, encode(katexTtf, { quality: 0, metadata: XML, privateData: PRIVATE }));
});

test('both backends give the same results for inspect, validate, strict decoding and encode with metadata', () => {
  const native = require(require('../../scripts/common').builtModule);
  const wasm = require('../../lib/wasm');
  const outcome = (fn) => {
    try {
      const value = fn();
      return Buffer.isBuffer(value) ? value.toString('base64') : value;
    } catch (err) {
      return { code: err.code, message: err.message, conformance: err.conformance };
    }
  };
  const inputs = [...FAULTS.map((f) => f.file), ...FIXTURES.map((f) => read(`${f}.woff2`)), katexTtf, collection,
    encode(katexTtf, { quality: 0, metadata: XML, privateData: PRIVATE })];
  for (const input of inputs) {
    assert.deepEqual(outcome(() => wasm.inspect(input, { maxMetadataLength: 1 << 20 })), outcome(() => native.inspect(input, { maxMetadataLength: 1 << 20 })));
    assert.deepEqual(outcome(() => wasm.validate(input)), outcome(() => native.validate(input)));
    assert.deepEqual(outcome(() => wasm.validate(input, { maxMetadataLength: 16 })), outcome(() => native.validate(input, { maxMetadataLength: 16 })));
    assert.deepEqual(outcome(() => wasm.decode(input, { strict: true })), outcome(() => native.decode(input, { strict: true })));
  }
  for (const quality of [0, 11]) {
    const options = { quality, metadata: XML, privateData: PRIVATE };
    assert.deepEqual(wasm.encode(katexTtf, options), native.encode(katexTtf, options), `quality ${quality}`);
  }
});

// --- WOFF 1.0 ---------------------------------------------------------------

// A WOFF 1.0 file's directory, as the tests read it.
function woffDirectory(file) {
  const entries = [];
  for (let i = 0; i < file.readUInt16BE(12); i++) {
    const at = 44 + 20 * i;
    entries.push({ tag: file.toString('latin1', at, at + 4), offset: file.readUInt32BE(at + 4), compLength: file.readUInt32BE(at + 8),
      origLength: file.readUInt32BE(at + 12), origChecksum: file.readUInt32BE(at + 16), at });
  }
  return entries;
}

// The small test font as WOFF 1.0, its tables stored as they are or
// compressed, with blocks appended by encode.
const smallWoff = (options = {}) => encode(makeSmallTrueTypeFont({ variant: 0 }), { format: 'woff', quality: 0, ...options });
const withWoffHeader = (file, fields) => {
  const out = Buffer.from(file);
  const at = { length: 8, reserved: 14, metaOffset: 24, metaLength: 28, metaOrigLength: 32, privOffset: 36, privLength: 40 };
  for (const [name, value] of Object.entries(fields)) {
    if (name === 'reserved') out.writeUInt16BE(value, at[name]);
    else out.writeUInt32BE(value, at[name]);
  }
  return out;
};
// A WOFF 1.0 file with `block` as its metadata block after the tables.
function woffWithMetadataBlock(block, origLength) {
  const file = smallWoff();
  return withWoffHeader(Buffer.concat([file, block]), {
    length: file.length + block.length, metaOffset: file.length, metaLength: block.length, metaOrigLength: origLength,
  });
}
// The file with one entry's field changed, or its bytes.
function changed(file, edit) {
  const out = Buffer.from(file);
  edit(out, woffDirectory(out));
  return out;
}

test('inspect lists a WOFF 1.0 file\'s header and directory, and agrees with decode', () => {
  for (const name of FIXTURES) {
    const bytes = read(`${name}.woff`);
    const info = inspect(bytes);
    assert.equal(info.format, 'woff');
    assert.equal(info.flavor, bytes.toString('latin1', 4, 8));
    assert.equal(info.length, bytes.length);
    assert.equal(info.totalSfntSize, bytes.readUInt32BE(16));
    assert.deepEqual(info.tables, woffDirectory(bytes).map(({ at, ...t }) => t));
    assert.equal(info.fonts.length, 1);
    info.fonts[0].tables.forEach((t, i) => assert.equal(t, info.tables[i]));
    assert.deepEqual(disagreements(unwoff2, bytes, info), [], name);
    // font-awesome's file holds a font whose head checkSumAdjustment is not
    // its own (not the .ttf beside it): that is all validate finds.
    const problems = validate(bytes).problems.map((p) => p.code + (p.fatal ? '!' : ''));
    assert.deepEqual(problems, name === 'font-awesome-4-webfont' ? ['conform-checksumvalidate'] : [], name);
    assert.deepEqual(decode(bytes, { strict: true }), decode(bytes), name);
  }
});

test('encode with format woff writes metadata (zlib) and private data that inspect gives back', () => {
  const plain = smallWoff();
  for (const options of [{ metadata: XML, privateData: PRIVATE }, { metadata: XML }, { privateData: PRIVATE }]) {
    const file = smallWoff(options);
    const info = inspect(file);
    assert.equal(info.metadata, options.metadata);
    assert.deepEqual(info.privateData, options.privateData);
    assert.equal(info.length, file.length);
    if (options.metadata) {
      assert.equal(info.metaOffset, plain.length);
      assert.equal(zlib.inflateSync(file.subarray(info.metaOffset, info.metaOffset + info.metaLength)).toString(), XML);
    }
    if (options.privateData) assert.equal(info.privOffset % 4, 0);
    assert.equal(options.privateData ? info.privOffset + info.privLength : info.metaOffset + info.metaLength, file.length);
    assert.deepEqual(validate(file), { valid: true, problems: [] });
    assert.deepEqual(decode(file), decode(plain));
    assert.deepEqual(decode(file, { strict: true }), decode(plain));
  }
  assert.throws(() => encode(katexTtf, { format: 'woff', metadata: '<metadata/>' }), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
});

const WOFF_FAULTS = [
  { name: 'a valid file', file: smallWoff(), problems: [] },
  { name: 'a non-zero reserved field', file: withWoffHeader(smallWoff(), { reserved: 1 }), problems: ['conform-reserved!'] },
  { name: 'bytes past the header\'s length', file: Buffer.concat([smallWoff(), Buffer.alloc(4)]),
    problems: ['WoffLengthMismatch!', 'conform-noextraneous!'] },
  { name: 'a table checksum that is wrong',
    file: changed(smallWoff(), (f, d) => f.writeUInt32BE((d[0].origChecksum + 1) >>> 0, d[0].at + 16)),
    // the record's checksum is the font's, so head's adjustment is wrong too
    problems: ['conform-checksumvalidate', 'conform-checksumvalidate'] },
  { name: 'a compressed table that is not zlib',
    file: changed(smallWoff(), (f, d) => {
      const t = d.find((e) => e.compLength < e.origLength);
      f.fill(1, t.offset, t.offset + t.compLength);
    }),
    problems: ['conform-mustzlib!'] },
  { name: 'a compLength above the origLength',
    file: changed(smallWoff(), (f, d) => f.writeUInt32BE(d[0].origLength + 1, d[0].at + 8)),
    // the first table, OS/2, then reaches over the next two
    problems: ['conform-compressedlarger!', 'conform-diroverlap-reject!', 'conform-diroverlap-reject!'] },
  { name: 'an offset for an absent private block', file: withWoffHeader(smallWoff(), { privOffset: smallWoff().length }),
    problems: ['conform-zerometaprivate'] },
  { name: 'metadata that the schema does not allow',
    file: woffWithMetadataBlock(zlib.deflateSync('<metadata version="1.0"><x/></metadata>'), 39),
    problems: ['conform-metadata-schemavalid'] },
  { name: 'metadata stored as it is', file: woffWithMetadataBlock(Buffer.from('<metadata version="1.0"/>'), 25),
    problems: ['conform-metadata-alwayscompress'] },
  { name: 'metadata that claim more than maxMetadataLength',
    file: woffWithMetadataBlock(zlib.deflateSync('<metadata version="1.0"><x/></metadata>'), (1 << 20) + 1),
    problems: ['MaxMetadataLengthExceeded'] },
];

test('validate reports every problem of a WOFF 1.0 file, fatal where decoding refuses it; strict decoding refuses for the first', async () => {
  for (const { name, file, problems } of WOFF_FAULTS) {
    const result = validate(file);
    assert.deepEqual(result.problems.map((p) => p.code + (p.fatal ? '!' : '')), problems, name);
    assert.deepEqual(await validateAsync(file), result, name);
    const fatal = result.problems.find((p) => p.fatal);
    if (fatal) {
      assert.throws(() => decode(file), { code: 'Invalid' }, `${name}: decoding refuses it too`);
      const expected = { code: 'Invalid', message: fatal.message, conformance: fatal.code };
      assert.throws(() => decode(file, { strict: true }), expected, name);
      await assert.rejects(decodeAsync(file, { strict: true }), expected, name);
    } else {
      assert.deepEqual(decode(file, { strict: true }), decode(file), name);
    }
  }
  const tooLarge = thrown(() => decode(smallWoff(), { strict: true, maxOutputLength: 100 }));
  assert.deepEqual([tooLarge.code, tooLarge.conformance], ['TooLarge', undefined]);
});

// validate checks a metadata block whose metaOrigLength is within
// maxMetadataLength, and reports one that is not, unchecked; a stream that
// gives more than metaOrigLength stops there. WOFF2 and WOFF 1.0 alike.
test('maxMetadataLength bounds the XML that validate checks', async () => {
  const xml = '<metadata version="1.0"><x/></metadata>';
  const length = Buffer.byteLength(xml);
  const crowded = Buffer.from(`<metadata version="1.0">${'<a/>'.repeat(((1 << 20) - 36) / 4)}</metadata>`);
  const notChecked = {
    code: 'MaxMetadataLengthExceeded',
    message: `The metadata block was not checked: its metaOrigLength (${length} bytes) exceeds maxMetadataLength (${length - 1} bytes)`,
    fatal: false,
  };
  const formats = [
    { name: 'WOFF2', withBlock: withMetadataBlock, compress: brotli },
    { name: 'WOFF 1.0', withBlock: woffWithMetadataBlock, compress: (b) => zlib.deflateSync(b) },
  ];
  for (const { name, withBlock, compress } of formats) {
    const file = withBlock(compress(Buffer.from(xml)), length);
    const cases = [
      { options: { maxMetadataLength: length }, codes: ['conform-metadata-schemavalid'] },
      { options: { maxMetadataLength: length - 1 }, problems: [notChecked] },
      { options: undefined, codes: ['conform-metadata-schemavalid'] },
      // 2 MiB of XML, claimed to be 10 bytes or the bound: the stream stops there
      { file: withBlock(compress(Buffer.alloc(2 << 20, 0x20)), 10), options: undefined, codes: ['conform-metaOrigLength'] },
      { file: withBlock(compress(Buffer.alloc(2 << 20, 0x20)), 1 << 20), options: undefined, codes: ['conform-metaOrigLength'] },
      // an element that is not allowed in every 4 bytes, up to the bound: 100 listed, the rest counted
      { file: withBlock(compress(crowded), crowded.length), options: undefined,
        codes: Array(101).fill('conform-metadata-schemavalid'), last: `${(crowded.length - 35) / 4 - 100} more problems of the metadata schema are not listed` },
    ];
    for (const c of cases) {
      const label = `${name} ${JSON.stringify(c.options)}`;
      const result = validate(c.file ?? file, c.options);
      if (c.problems) assert.deepEqual(result.problems, c.problems, label);
      else assert.deepEqual(result.problems.map((p) => p.code + (p.fatal ? '!' : '')), c.codes, label);
      if (c.last) assert.equal(result.problems.at(-1).message, c.last, label);
      assert.equal(result.valid, false, label);
      assert.deepEqual(await validateAsync(c.file ?? file, c.options), result, label);
    }
    for (const bad of [0, -1, 1.5, '1', null]) {
      const expected = { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' };
      assert.throws(() => validate(file, { maxMetadataLength: bad }), expected, `${name} ${bad}`);
      await assert.rejects(validateAsync(file, { maxMetadataLength: bad }), expected, `${name} ${bad}`);
    }
  }
});

// What validate and strict decoding take for a metadata block is bounded by
// maxMetadataLength, not by metaOrigLength: a block over the bound is not
// inflated, one within it stops at it (an understated metaOrigLength), and
// a metaOrigLength within a caller's larger bound is not memory to take
// before the stream gives it (4 GiB claimed, 16 MiB given). Each case runs
// in a child, whose peak RSS (VmHWM) is its own.
test('validate and strict decoding take memory for metadata within maxMetadataLength only', { skip: process.platform !== 'linux' }, (t) => {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'unwoff2-metadata-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const fast = { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 1 } };
  const spaces = (n) => Buffer.alloc(n, 0x20);
  const woff2Block = zlib.brotliCompressSync(spaces(64 << 20), fast);
  const woffBlock = zlib.deflateSync(spaces(64 << 20), { level: 1 });
  const cases = [
    { name: 'WOFF2, 64 MiB claimed', file: withMetadataBlock(woff2Block, 64 << 20), problems: ['MaxMetadataLengthExceeded'], bound: 32 << 20 },
    { name: 'WOFF2, 64 MiB claimed, strict', file: withMetadataBlock(woff2Block, 64 << 20), strict: true, bound: 32 << 20 },
    { name: 'WOFF2, 64 MiB given, 1 MiB claimed', file: withMetadataBlock(woff2Block, 1 << 20), problems: ['conform-metaOrigLength'], bound: 32 << 20 },
    { name: 'WOFF 1.0, 64 MiB claimed', file: woffWithMetadataBlock(woffBlock, 64 << 20), problems: ['MaxMetadataLengthExceeded'], bound: 32 << 20 },
    { name: 'WOFF 1.0, 64 MiB claimed, strict', file: woffWithMetadataBlock(woffBlock, 64 << 20), strict: true, bound: 32 << 20 },
    { name: 'WOFF 1.0, 64 MiB given, 1 MiB claimed', file: woffWithMetadataBlock(woffBlock, 1 << 20), problems: ['conform-metaOrigLength'], bound: 32 << 20 },
    { name: 'WOFF 1.0, 4 GiB claimed within the bound, 16 MiB given',
      file: woffWithMetadataBlock(zlib.deflateSync(spaces(16 << 20), { level: 9 }), 0xfffffff0), options: { maxMetadataLength: 0xfffffff0 },
      problems: ['conform-metaOrigLength', 'conform-metadata-wellformed'], bound: 256 << 20 },
  ];
  const child = `
    const fs = require('node:fs');
    const hwm = () => Number(/^VmHWM:\\s+(\\d+) kB/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) * 1024;
    const input = fs.readFileSync(process.argv[2]);
    const { validate, decode } = require(process.argv[1]);
    const options = JSON.parse(process.argv[3]);
    const before = hwm();
    const problems = options.strict ? decode(input, options).length : JSON.parse(validate(input, options)).problems.map((p) => p.code);
    process.stdout.write(JSON.stringify({ problems, growth: hwm() - before }));`;
  for (const [i, c] of cases.entries()) {
    const file = path.join(dir, `${i}.bin`);
    fs.writeFileSync(file, c.file);
    const options = JSON.stringify(c.strict ? { strict: true } : c.options ?? {});
    for (const backend of [require('../../scripts/common').builtModule, require.resolve('../../lib/wasm')]) {
      const r = require('node:child_process').spawnSync(process.execPath, ['-e', child, backend, file, options], { encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      const { problems, growth } = JSON.parse(r.stdout);
      assert.deepEqual(problems, c.strict ? decode(c.file).length : c.problems, `${c.name}, ${backend}`);
      assert.ok(growth < c.bound, `${c.name}, ${backend}: peak RSS grew by ${growth} bytes`);
    }
  }
});

test('both backends give the same results for WOFF 1.0 files', () => {
  const native = require(require('../../scripts/common').builtModule);
  const wasm = require('../../lib/wasm');
  const outcome = (fn) => {
    try {
      const value = fn();
      return Buffer.isBuffer(value) ? value.toString('base64') : value;
    } catch (err) {
      return { code: err.code, message: err.message, conformance: err.conformance };
    }
  };
  const inputs = [...WOFF_FAULTS.map((f) => f.file), ...FIXTURES.map((f) => read(`${f}.woff`)), smallWoff({ metadata: XML, privateData: PRIVATE })];
  for (const input of inputs) {
    assert.deepEqual(outcome(() => wasm.inspect(input, { maxMetadataLength: 1 << 20 })), outcome(() => native.inspect(input, { maxMetadataLength: 1 << 20 })));
    assert.deepEqual(outcome(() => wasm.validate(input)), outcome(() => native.validate(input)));
    assert.deepEqual(outcome(() => wasm.validate(input, { maxMetadataLength: 16 })), outcome(() => native.validate(input, { maxMetadataLength: 16 })));
    assert.deepEqual(outcome(() => wasm.decode(input, { strict: true })), outcome(() => native.decode(input, { strict: true })));
  }
  // Their zlib streams differ; the blocks they hold do not.
  const options = { format: 'woff', metadata: XML, privateData: PRIVATE };
  const [a, b] = [wasm.encode(katexTtf, options), native.encode(katexTtf, options)].map((f) => JSON.parse(native.inspect(f)));
  assert.deepEqual([a.metaOffset % 4, a.metaOrigLength, a.privLength], [b.metaOffset % 4, b.metaOrigLength, b.privLength]);
  assert.equal(inspect(wasm.encode(katexTtf, options)).metadata, XML);
});
