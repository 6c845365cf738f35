'use strict';
// Builds the fuzz seeds: `node test/fuzz/corpus/build-seeds.js OUT_DIR`
// writes OUT_DIR/decode (WOFF2 files for decode_fuzzer), OUT_DIR/block
// (the same fonts in block_fuzzer's layout) and OUT_DIR/glyf (their
// transformed glyf tables, for glyf_fuzzer) and OUT_DIR/encode (fonts and
// collections, for encode_fuzzer and roundtrip_fuzzer). The seeds are the shipped
// fixtures and small fonts made here, one for each path through the
// decoder: transformed and untransformed glyf, both loca formats, overlap
// bitmaps and explicit bounding boxes, composites, a transformed hmtx, CFF,
// collections sharing tables, and the smallest files that decode at all.
// OUT_DIR/woff holds WOFF 1.0 files for woff_decode_fuzzer: the shipped
// .woff fixtures and the encoder's small fonts wrapped with every table
// compressed, none compressed, and with metadata and private data.
// OUT_DIR/metadata holds extended metadata documents for metadata_fuzzer.
// Nothing is kept in the repository: the seeds are rebuilt on every run.

const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');
const { encodeFont, encodeCollection, buildWoff2 } = require(path.join(root, 'test', 'support', 'woff2-encoder'));
const { makeTrueTypeFont, makeSmallTrueTypeFont, buildTtc } = require(path.join(root, 'test', 'support', 'synth-font'));
const { toBlockInput, transformedGlyfTables } = require(path.join(__dirname, '..', 'block-input'));
const { buildWoff } = require(path.join(root, 'test', 'support', 'woff1'));
const { parseSfnt } = require(path.join(root, 'test', 'support', 'sfnt'));

// Seeds above libFuzzer's -max_len would be cut short, and a cut seed is
// only a broken stream.
const MAX_SEED = 256 * 1024;

function headTable() {
  const b = Buffer.alloc(54);
  b.writeUInt32BE(0x00010000, 0); // version
  b.writeUInt32BE(0x5f0f3cf5, 12); // magicNumber
  b.writeUInt16BE(1000, 18); // unitsPerEm
  return b;
}

function seeds() {
  const fixtures = path.join(root, 'test', 'fixtures');
  const out = [];
  for (const name of fs.readdirSync(fixtures).filter((f) => f.endsWith('.woff2')).sort()) {
    out.push([`fixture-${path.basename(name, ".woff2")}`, fs.readFileSync(path.join(fixtures, name))]);
  }

  const small = [0, 1, 2].map((variant) => makeSmallTrueTypeFont({ variant }));
  const medium = makeTrueTypeFont({ numGlyphs: 40, seed: 7, composites: 0.2, overlap: 0.3, badBboxes: 0.3 });
  const longLoca = makeTrueTypeFont({ numGlyphs: 24, seed: 11, indexToLocFormat: 1 });
  const fonts = [
    ['small-transformed-glyf', encodeFont(small[0])],
    ['small-plain-glyf', encodeFont(small[0], { transformGlyf: false })],
    ['small-all-bboxes-overlap-bitmap', encodeFont(small[1], { storeAllBboxes: true, forceOverlapBitmap: true })],
    ['small-transformed-hmtx', encodeFont(small[2], { transformHmtx: true })],
    ['small-transformed-hmtx-no-lsb', encodeFont(small[2], { transformHmtx: 1 })],
    ['small-transformed-hmtx-no-left-side-bearing', encodeFont(small[2], { transformHmtx: 2 })],
    ['small-glyf-after-loca', encodeFont(small[0], { order: ['loca', 'head', 'glyf'] })],
    ['medium-composites-overlap', encodeFont(medium)],
    ['long-loca', encodeFont(longLoca)],
    ['collection-shared-tables', encodeCollection(small)],
    ['collection-transformed-hmtx', encodeCollection(small, { transformHmtx: true })],
    ['collection-plain-glyf-v2', encodeCollection(small.slice(0, 2), { transformGlyf: false, version: 0x00020000 })],
    ['head-only', buildWoff2({ tables: [{ tag: 'head', data: headTable() }] })],
    ['cff-head-only', buildWoff2({ flavor: 'OTTO', tables: [{ tag: 'head', data: headTable() }, { tag: 'CFF ', data: Buffer.from([1, 0, 4, 4]) }] })],
    ['no-tables-empty-stream', buildWoff2({ tables: [], compressed: Buffer.from([0x06]) })],
    ['quality-1', encodeFont(small[1], { quality: 1 })],
  ];
  return out.concat(fonts);
}

// Fonts for the encoder: the shipped ones, and small ones for each path
// through it (both loca formats, composites, overlap, stored boxes, bearings
// that do or do not allow the hmtx transform, DSIG, collections).
function sfntSeeds() {
  const fixtures = path.join(root, 'test', 'fixtures');
  const out = [];
  for (const name of fs.readdirSync(fixtures).filter((f) => /\.(ttf|otf)$/.test(f)).sort()) {
    out.push([`fixture-${name}`, fs.readFileSync(path.join(fixtures, name))]);
  }
  const small = [0, 1, 2].map((variant) => makeSmallTrueTypeFont({ variant }));
  small.forEach((f, i) => out.push([`small-${i}.ttf`, f]));
  out.push(['medium.ttf', makeTrueTypeFont({ numGlyphs: 40, seed: 7, composites: 0.2, overlap: 0.3, badBboxes: 0.3 })]);
  out.push(['long-loca.ttf', makeTrueTypeFont({ numGlyphs: 24, seed: 11, indexToLocFormat: 1, badLsbGlyphs: [3] })]);
  out.push(['dsig.ttf', makeTrueTypeFont({ numGlyphs: 8, seed: 13, extraTables: [{ tag: 'DSIG', data: Buffer.from([0, 0, 0, 1, 0, 0, 0, 0]) }] })]);
  out.push(['collection.ttc', buildTtc(small)]);
  out.push(['collection-v2.ttc', buildTtc(small.slice(0, 2), { version: 0x00020000 })]);
  return out;
}

function woffSeeds() {
  const fixtures = path.join(root, 'test', 'fixtures');
  const out = fs.readdirSync(fixtures).filter((f) => f.endsWith('.woff')).sort()
    .map((name) => [`fixture-${name}`, fs.readFileSync(path.join(fixtures, name))]);
  for (const [name, font] of sfntSeeds()) {
    if (font.toString('latin1', 0, 4) === 'ttcf') continue;
    const parsed = parseSfnt(font);
    const tables = [...parsed.records].sort((a, b) => a.offset - b.offset)
      .map((r) => ({ tag: r.tag, data: font.subarray(r.offset, r.offset + r.length) }));
    const flavor = parsed.sfntVersion;
    out.push([`${name}-compressed.woff`, buildWoff({ flavor, tables: tables.map((t) => ({ ...t, compress: true })) })]);
    out.push([`${name}-stored.woff`, buildWoff({ flavor, tables })]);
    out.push([`${name}-blocks.woff`, buildWoff({ flavor, tables, metadata: '<?xml version="1.0" encoding="UTF-8"?><metadata version="1.0"/>', privateData: 'private' })]);
  }
  return out;
}

// Extended metadata documents: one that uses every element and attribute
// of the schema, and variants that reach the reader's other paths.
function metadataSeeds() {
  const full = `<?xml version="1.0" encoding="UTF-8"?>
<!-- every element of the schema -->
<metadata version="1.0">
  <uniqueid id="com.example.seed.1"/>
  <vendor name="Example &amp; Co" url="https://example.com" dir="ltr" class="v"/>
  <credits>
    <credit name="A. Designer" role="design" url="https://example.com/a" dir="rtl"/>
  </credits>
  <description url="https://example.com/d">
    <text xml:lang="en">A <div dir="ltr">seed <span class="s">font</span></div> &#x263A; &#9731;</text>
    <text lang="fr"><![CDATA[une <police>]]></text>
  </description>
  <license url="https://example.com/l" id="OFL">
    <text>Licensed &lt;as&gt; it says &quot;here&quot; &apos;there&apos;</text>
  </license>
  <copyright><text>Copyright 2027</text></copyright>
  <trademark><text>Seed is a trademark</text></trademark>
  <licensee name="Someone"/>
  <extension id="e1">
    <name>Extension</name>
    <item id="i1"><name xml:lang="en">Key</name><value>Value</value></item>
  </extension>
</metadata>
`;
  return [
    ['full.metadata', full],
    ['minimal.metadata', '<metadata version="1.0"/>'],
    ['bom-doctype-pi.metadata', '\ufeff<?xml version="1.0"?><!DOCTYPE metadata><?app data?><metadata version="1.0"><!-- c --></metadata>'],
    ['schema-problems.metadata', '<metadata version="2.0" extra="x"><vendor/><credits/><item/><unknown>text</unknown><text dir="up"/></metadata>'],
    ['references.metadata', '<metadata version="1.0"><description><text>&#65;&#x42;&#0;&#xD800;&#x110000;&unknown;</text></description></metadata>'],
    ['not-well-formed.metadata', '<metadata version="1.0"><a><b></a></b></metadata>'],
  ].map(([name, text]) => [name, Buffer.from(text, 'utf8')]);
}

function main() {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: node test/fuzz/corpus/build-seeds.js OUT_DIR');
    process.exit(2);
  }
  const decodeDir = path.join(dir, 'decode');
  const blockDir = path.join(dir, 'block');
  const glyfDir = path.join(dir, 'glyf');
  const encodeDir = path.join(dir, 'encode');
  const woffDir = path.join(dir, 'woff');
  const metadataDir = path.join(dir, 'metadata');
  for (const d of [decodeDir, blockDir, glyfDir, encodeDir, woffDir, metadataDir]) {
    fs.rmSync(d, { recursive: true, force: true });
    fs.mkdirSync(d, { recursive: true });
  }
  let written = 0;
  for (const [name, woff2] of seeds()) {
    if (woff2.length <= MAX_SEED) fs.writeFileSync(path.join(decodeDir, `${name}.woff2`), woff2), written++;
    const block = toBlockInput(woff2);
    if (block.length <= MAX_SEED) fs.writeFileSync(path.join(blockDir, `${name}.block`), block), written++;
    const inPlace = toBlockInput(woff2, { smallWindow: true });
    if (inPlace.length > 1024 && inPlace.length <= MAX_SEED) {
      fs.writeFileSync(path.join(blockDir, `${name}-in-place.block`), inPlace), written++;
    }
    transformedGlyfTables(woff2).forEach((glyf, i) => {
      if (glyf.length <= MAX_SEED) fs.writeFileSync(path.join(glyfDir, `${name}-${i}.glyf`), glyf), written++;
    });
  }
  for (const [name, font] of sfntSeeds()) {
    if (font.length <= MAX_SEED) fs.writeFileSync(path.join(encodeDir, name), font), written++;
  }
  for (const [name, woff] of woffSeeds()) {
    if (woff.length <= MAX_SEED) fs.writeFileSync(path.join(woffDir, name), woff), written++;
  }
  for (const [name, xml] of metadataSeeds()) fs.writeFileSync(path.join(metadataDir, name), xml), written++;
  console.log(`fuzz seeds: ${written} files in ${path.relative(process.cwd(), dir) || '.'}`);
}


if (require.main === module) main();

module.exports = { seeds };
