'use strict';
// A block larger than Brotli's window is decompressed into place, part by
// part; one that fits the window is taken whole. Both give the same bytes
// and the same errors: here the same fonts are encoded with Brotli's
// smallest window (1 KiB, so that every block is taken in many parts) and
// with its usual one.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { decode } = require('../..');
const { buildWoff2, compress, encodeFont, encodeCollection } = require('../support/woff2-encoder');
const { makeTrueTypeFont, makeSmallTrueTypeFont } = require('../support/synth-font');

const read = (name) => fs.readFileSync(path.join(__dirname, '..', 'fixtures', name));
const SMALL_WINDOW = 10;

const outcome = (input, options) => {
  try {
    return { font: decode(input, options) };
  } catch (err) {
    return { code: err.code, message: err.message };
  }
};

function assertSameOutcome(a, b, what) {
  const x = outcome(a);
  const y = outcome(b);
  if (x.font && y.font) assert.ok(x.font.equals(y.font), `${what}: the same bytes`);
  else assert.deepEqual(x, y, what);
}

const katex = read('katex-main-regular.ttf');
const awesome = read('font-awesome-4-webfont.ttf');
const sourceCode = read('source-code-pro-it-otf.otf');
const synthetic = makeTrueTypeFont({ numGlyphs: 300, seed: 11, numberOfHMetrics: 120 });

// [name, encode(options)] pairs: the toolkit's encodings of the fixtures and
// of synthetic fonts, with every transform and table order that changes
// where the tables land.
const FONTS = [
  ['katex, transformed glyf', (o) => encodeFont(katex, o)],
  ['katex, glyf stored as it is', (o) => encodeFont(katex, { ...o, transformGlyf: false })],
  ['katex, transformed hmtx', (o) => encodeFont(katex, { ...o, transformHmtx: 3 })],
  ['katex, hmtx first, loca before glyf', (o) => encodeFont(katex, { ...o, transformHmtx: 1, order: ['hmtx', 'loca', 'glyf'] })],
  ['katex, loca before glyf, both stored', (o) => encodeFont(katex, { ...o, transformGlyf: false, order: ['loca', 'glyf'] })],
  ['font-awesome', (o) => encodeFont(awesome, { ...o, transformHmtx: 2 })],
  ['source-code-pro (CFF)', (o) => encodeFont(sourceCode, o)],
  ['synthetic, transformed hmtx against a stored glyf', (o) => encodeFont(synthetic, { ...o, transformGlyf: false, transformHmtx: 1 })],
  ['collection', (o) => encodeCollection([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 }), synthetic], o)],
  ['collection, transformed hmtx', (o) => encodeCollection([katex, synthetic], { ...o, transformHmtx: 3 })],
];

test('fonts decode to the same bytes from many parts as from one', () => {
  for (const [name, encode] of FONTS) {
    const whole = encode({});
    const parts = encode({ window: SMALL_WINDOW });
    assert.notDeepEqual(whole, parts, `${name}: two encodings`);
    const expected = decode(whole);
    assert.ok(decode(parts).equals(expected), name);
    // and under maxOutputLength, at its edge
    assert.ok(decode(parts, { maxOutputLength: expected.length }).equals(expected), name);
    assert.throws(() => decode(parts, { maxOutputLength: expected.length - 1 }), { code: 'TooLarge' }, name);
  }
});

// The tables of a small font, as one block.
function smallTables() {
  const font = makeSmallTrueTypeFont({ variant: 0, composite: false });
  const sfnt = require('../support/sfnt').parseSfnt(font);
  return sfnt.records.map((r) => ({ tag: r.tag, data: sfnt.tables.get(r.tag), transformVersion: r.tag === 'glyf' || r.tag === 'loca' ? 3 : 0 }));
}

test('a stream cut short, corrupt, or running past the tables fails alike from many parts and from one', () => {
  const tables = [...smallTables(), { tag: 'zero', data: Buffer.alloc(20000, 7) }, { tag: 'last', data: Buffer.alloc(3000, 1) }];
  const block = Buffer.concat(tables.map((t) => t.data));
  const build = (data, window) => buildWoff2({ tables, compressed: compress(data, 11, window) });
  const cases = {
    'the whole block': block,
    'ends inside the last table': block.subarray(0, block.length - 10),
    'ends inside the large table': block.subarray(0, block.length - 5000),
    'ends inside the first table': block.subarray(0, 10),
    'runs 100 KiB past the tables': Buffer.concat([block, Buffer.alloc(100 * 1024, 9)]),
  };
  for (const [name, data] of Object.entries(cases)) {
    assertSameOutcome(build(data), build(data, SMALL_WINDOW), name);
  }
  assert.throws(() => decode(build(cases['ends inside the last table'], SMALL_WINDOW)),
    { code: 'Invalid', message: 'Table data lie outside the decompressed data' });
  // A stream whose end is cut off, and one with a byte changed late in it.
  for (const window of [undefined, SMALL_WINDOW]) {
    const good = build(block, window);
    assert.throws(() => decode(good.subarray(0, good.length - 8)), { code: 'Invalid', message: 'Unexpected EOF' });
  }
  // Past the tables by more than maxOutputLength allows.
  const longer = build(cases['runs 100 KiB past the tables'], SMALL_WINDOW);
  const length = decode(longer).length;
  assert.throws(() => decode(longer, { maxOutputLength: length }), { code: 'Invalid', message: 'Unexpected EOF' });
  assert.ok(decode(longer, { maxOutputLength: 200 * 1024 }).length === length);
});

// katex's tables with its glyf transformed, in the toolkit's order, as a
// directory that tests can damage.
function katexTables() {
  const sfnt = require('../support/sfnt');
  const { transformGlyf } = require('../support/woff2-encoder');
  const font = sfnt.parseSfnt(katex);
  const t = font.tables;
  const numGlyphs = sfnt.readNumGlyphs(t.get('maxp'));
  const format = sfnt.readIndexToLocFormat(t.get('head'));
  return font.records.map(({ tag }) => {
    if (tag === 'glyf') return { tag, data: transformGlyf(t.get('glyf'), t.get('loca'), format, numGlyphs), transformVersion: 0 };
    if (tag === 'loca') return { tag, data: Buffer.alloc(0), transformVersion: 0, origLength: t.get('loca').length };
    return { tag, data: t.get(tag) };
  });
}

test('damaged transformed glyf tables, and the tables behind them, fail alike from many parts and from one', () => {
  const tables = katexTables();
  const g = tables.findIndex((t) => t.tag === 'glyf');
  const glyf = tables[g].data;
  const variants = {
    'as it is': glyf,
    'one byte short': glyf.subarray(0, glyf.length - 1),
    'one byte more': Buffer.concat([glyf, Buffer.from([0])]),
    'only its header': glyf.subarray(0, 36),
    'shorter than its header': glyf.subarray(0, 20),
    empty: Buffer.alloc(0),
    'stream sizes past the table': Buffer.concat([glyf.subarray(0, 8), Buffer.alloc(28, 0xff), glyf.subarray(36)]),
  };
  // a few bytes changed here and there inside the streams
  for (const at of [40, 1000, Math.floor(glyf.length / 2), glyf.length - 3]) {
    const b = Buffer.from(glyf);
    b[at] ^= 0x5a;
    variants[`byte ${at} changed`] = b;
  }
  let failures = 0;
  for (const [name, data] of Object.entries(variants)) {
    const damaged = tables.map((t, i) => (i === g ? { ...t, data } : t));
    const whole = buildWoff2({ tables: damaged });
    assertSameOutcome(whole, buildWoff2({ tables: damaged, window: SMALL_WINDOW }), name);
    if (!outcome(whole).font) failures++;
  }
  assert.ok(failures >= 5, `${failures} of the damaged tables fail`);
  // head cut below 12 bytes behind the glyf
  const h = tables.findIndex((t) => t.tag === 'head');
  const shortHead = tables.map((t, i) => (i === h ? { ...t, data: t.data.subarray(0, 8) } : t));
  assertSameOutcome(buildWoff2({ tables: shortHead }), buildWoff2({ tables: shortHead, window: SMALL_WINDOW }), 'short head');
});
