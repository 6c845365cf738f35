#!/usr/bin/env node
'use strict';
// Runs the W3C WOFF2 authoring-tool suite against encode(): every input
// that must convert converts, meets the statement that its case tests and
// comes back from decode() table for table and glyph for glyph; every
// input that must not convert is refused. The output is judged by reading
// its own directory and streams (test/support/woff2-reader.js), not by
// trusting the encoder.
//
//   node scripts/w3c-authoring.js PATH   (PATH holds authoringtool/ and index/)
//
// Exits 1 when any case fails. The suite's files are not part of the
// repository.

const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');

const { encode, decode } = require('..');
const sfnt = require('../test/support/sfnt');
const { readWoff2, readTransformedGlyf, KNOWN_TAGS } = require('../test/support/woff2-reader');
const { assertSameFont } = require('../test/js/helpers/compare');

const root = process.argv[2];
if (!root) {
  console.error('usage: node scripts/w3c-authoring.js PATH-TO-W3C-WOFF2-SUITE');
  process.exit(2);
}

// Each case of the index: its id, whether it must convert, its statements.
function readIndex() {
  const html = fs.readFileSync(path.join(root, 'index', 'authoringtool-testcaseindex.xht'), 'utf8');
  const cases = [];
  const re = /<div class="testCase" id="([^"]+)">([\s\S]*?)(?=<div class="testCase"|<\/body>)/g;
  for (let m; (m = re.exec(html)); ) {
    const convert = /-shouldconvert">\s*(Yes|No)\s*</.exec(m[2]);
    const statements = [...new Set([...m[2].matchAll(/#(conform-[A-Za-z0-9]+)/g)].map((x) => x[1]))];
    cases.push({ id: m[1], mustConvert: convert && convert[1] === 'Yes', statements });
  }
  return cases;
}

function inputFonts(input) {
  return input.toString('latin1', 0, 4) === 'ttcf' ? sfnt.parseTtc(input).fonts : [sfnt.parseSfnt(input)];
}

// The records of each font without DSIG, and the distinct tables by offset.
function fontTables(font) {
  return font.records.filter((r) => r.tag !== 'DSIG');
}

// Which directory entries a font of the output lists.
function entriesOf(file, i) {
  return file.collection ? file.collection.fonts[i].indices.map((k) => file.entries[k]) : file.entries;
}

function headOf(file, i) {
  return file.tableData(entriesOf(file, i).find((e) => e.tag === 'head'));
}

// The glyphs of a font, read by the tests' sfnt reader; a glyph of no
// contours may end right after its header (it then has no instruction
// length), which that reader does not take.
function glyphsOf(font) {
  const head = font.tables.get('head');
  const numGlyphs = sfnt.readNumGlyphs(font.tables.get('maxp'));
  const offsets = sfnt.locaOffsets(font.tables.get('loca'), sfnt.readIndexToLocFormat(head), numGlyphs);
  const glyf = font.tables.get('glyf');
  return offsets.slice(0, -1).map((o, i) => {
    const g = glyf.subarray(o, offsets[i + 1]);
    if (g.length >= 10 && g.readInt16BE(0) === 0) {
      return { numberOfContours: 0, xMin: g.readInt16BE(2), yMin: g.readInt16BE(4), xMax: g.readInt16BE(6), yMax: g.readInt16BE(8) };
    }
    return sfnt.parseGlyph(g, `glyph ${i}`);
  });
}

function glyphBox(g) {
  return [g.xMin, g.yMin, g.xMax, g.yMax];
}

// The box computed from all points of a simple glyph, as a decoder would.
function computedBox(g) {
  if (!g.points.length) return [0, 0, 0, 0];
  const xs = g.points.map((p) => p.x);
  const ys = g.points.map((p) => p.y);
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}

// For each glyph of font i: whether its bbox is stored, and the stored box.
function storedBoxes(file, i) {
  const glyf = entriesOf(file, i).find((e) => e.tag === 'glyf');
  assert.equal(glyf.transformVersion, 0, 'glyf transformed');
  const t = readTransformedGlyf(file.tableData(glyf));
  const boxes = [];
  let k = 0;
  for (let g = 0; g < t.numGlyphs; g++) {
    if (t.bit(t.bboxBitmap, g)) {
      boxes.push([0, 2, 4, 6].map((o) => t.bboxValues.readInt16BE(8 * k + o)));
      k++;
    } else boxes.push(null);
  }
  assert.equal(8 * k, t.bboxValues.length, 'bboxStream holds one box per set bit');
  return { t, boxes };
}

const checks = {
  'conform-mustPreserveFontOrder'(input, file, fonts) {
    assert.equal(file.collection.fonts.length, fonts.length, 'font count');
    fonts.forEach((f, i) => {
      assert.equal(file.collection.fonts[i].flavor, f.sfntVersion.toString('latin1'), `font ${i} flavor`);
      assert.deepEqual(entriesOf(file, i).map((e) => e.tag).sort(), fontTables(f).map((r) => r.tag).sort(), `font ${i} tables`);
    });
  },
  'conform-mustRecordCollectionEntryIndex'(input, file, fonts) {
    fonts.forEach((f, i) => {
      const entries = entriesOf(file, i);
      for (const r of fontTables(f)) {
        const e = entries.find((x) => x.tag === r.tag);
        assert.ok(e, `font ${i} lists ${r.tag}`);
        assert.equal(e.origLength, r.length, `font ${i} ${r.tag} origLength`);
        if (!e.transformed && r.tag !== 'head') {
          assert.ok(file.tableData(e).equals(input.subarray(r.offset, r.offset + r.length)), `font ${i} ${r.tag} data`);
        }
      }
    });
  },
  'conform-mustUseKnownTags'(input, file) {
    for (const e of file.entries) {
      assert.equal(e.knownTagIndex === 63, !KNOWN_TAGS.includes(e.tag), `${e.tag}: known-tag index`);
    }
  },
  'conform-mustRemoveDSIG'(input, file) {
    assert.ok(!file.entries.some((e) => e.tag === 'DSIG'), 'no DSIG entry');
  },
  'conform-mustSetBit11'(input, file, fonts) {
    fonts.forEach((f, i) => assert.ok(headOf(file, i).readUInt16BE(16) & 0x0800, `font ${i} head flags bit 11`));
  },
  'conform-mustCalculateOmitBBoxValues'(input, file) {
    const { t } = storedBoxes(file, 0);
    assert.ok(t.bboxBitmap.every((b) => b === 0), 'bboxBitmap all 0');
    assert.equal(t.bboxValues.length, 0, 'bboxStream empty');
  },
  'conform-mustCalculateSetBBoxValues'(input, file, fonts) {
    const glyphs = glyphsOf(fonts[0]);
    const { boxes } = storedBoxes(file, 0);
    glyphs.forEach((g, i) => {
      if (!g || g.numberOfContours <= 0) return;
      const differs = computedBox(g).some((v, k) => v !== glyphBox(g)[k]);
      assert.equal(boxes[i] !== null, differs, `glyph ${i}: box stored exactly when it differs from the computed one`);
      if (differs) assert.deepEqual(boxes[i], glyphBox(g), `glyph ${i} stored box`);
    });
    assert.ok(boxes.some((b) => b !== null), 'some box stored');
  },
  'conform-mustSetCompositeBBoxValues'(input, file, fonts) {
    const glyphs = glyphsOf(fonts[0]);
    const { boxes } = storedBoxes(file, 0);
    let composites = 0;
    glyphs.forEach((g, i) => {
      if (!g || g.numberOfContours >= 0) return;
      composites++;
      assert.deepEqual(boxes[i], glyphBox(g), `composite glyph ${i} box stored`);
    });
    assert.ok(composites > 0, 'the input has a composite glyph');
  },
  'conform-mustClearEmptyBBox'(input, file, fonts) {
    const glyphs = glyphsOf(fonts[0]);
    const { t, boxes } = storedBoxes(file, 0);
    glyphs.forEach((g, i) => {
      if (g && g.numberOfContours !== 0) return;
      assert.equal(t.contours[i], 0, `glyph ${i} stored with 0 contours`);
      assert.equal(boxes[i], null, `glyph ${i}: no box for an empty glyph`);
    });
    assert.ok(t.bboxBitmap.every((b) => b === 0), 'bboxBitmap all 0');
    assert.equal(t.bboxValues.length, 0, 'bboxStream empty');
  },
  'conform-mustEliminateLSBs'(input, file, fonts) {
    const hmtx = file.entries.find((e) => e.tag === 'hmtx');
    assert.equal(hmtx.transformVersion, 1, 'hmtx transform version 1');
    const data = file.tableData(hmtx);
    const nhm = sfnt.readNumberOfHMetrics(fonts[0].tables.get('hhea'));
    assert.equal(data[0], 3, 'both arrays left out');
    assert.equal(data.length, 1 + 2 * nhm, 'flags and advanceWidth[] only');
  },
  'conform-mustCheckLeftSideBearings'(input, file, fonts) {
    checkHmtxTransformedWhereAllowed(file, fonts);
  },
  'conform-mustCheckLSBAllGlyfTables'(input, file, fonts) {
    checkHmtxTransformedWhereAllowed(file, fonts);
    assert.ok(file.entries.some((e) => e.tag === 'hmtx' && e.transformVersion === 1), 'the shared hmtx transformed');
  },
  'conform-mustNotApplyLSBTransformForOTC'(input, file, fonts) {
    checkHmtxTransformedWhereAllowed(file, fonts);
    for (const e of file.entries.filter((x) => x.tag === 'hmtx')) assert.equal(e.transformVersion, 0, 'hmtx not transformed');
  },
  'conform-mustNotDuplicateTables'(input, file, fonts) {
    const distinct = new Set(fonts.flatMap((f) => fontTables(f).map((r) => r.offset)));
    assert.equal(file.entries.length, distinct.size, 'one entry per distinct table');
    fonts.forEach((f, i) => {
      fonts.forEach((g, j) => {
        for (const r of fontTables(f)) {
          const s = fontTables(g).find((x) => x.offset === r.offset);
          if (!s) continue;
          const a = file.collection.fonts[i].indices[fontTables(f).indexOf(r)];
          const b = file.collection.fonts[j].indices[fontTables(g).indexOf(s)];
          assert.equal(a, b, `fonts ${i} and ${j} share ${r.tag}: one entry`);
        }
      });
    });
  },
  'conform-mustVerifyGlyfLocaShared'(input, file, fonts) {
    checks['conform-mustNotDuplicateTables'](input, file, fonts);
    checks['conform-mustReorderGlyfLoca'](input, file, fonts);
  },
  'conform-mustEmitSingleEntryDirectory'(input, file, fonts) {
    checks['conform-mustNotDuplicateTables'](input, file, fonts);
  },
  'conform-mustTransformMultipleGlyfLoca'(input, file) {
    const glyfs = file.entries.filter((e) => e.tag === 'glyf');
    assert.ok(glyfs.length > 1, 'several glyf tables');
    for (const e of file.entries) {
      if (e.tag === 'glyf') assert.equal(e.transformVersion, 0, 'glyf transformed');
      if (e.tag === 'loca') {
        assert.equal(e.transformVersion, 0, 'loca transformed');
        assert.equal(e.length, 0, 'loca transformLength 0');
      }
    }
  },
  'conform-mustReorderGlyfLoca'(input, file) {
    file.entries.forEach((e, k) => {
      if (e.tag === 'glyf') assert.equal(file.entries[k + 1] && file.entries[k + 1].tag, 'loca', `loca right after glyf ${k}`);
    });
    for (const f of file.collection.fonts) {
      const g = f.indices.find((k) => file.entries[k].tag === 'glyf');
      const l = f.indices.find((k) => file.entries[k].tag === 'loca');
      if (g !== undefined || l !== undefined) assert.equal(l, g + 1, 'a font lists a glyf and the loca after it');
    }
  },
};

// Each hmtx leaves out exactly the arrays of bearings that equal xMin (0
// for an empty glyph) in every glyf that a font listing the hmtx lists: its
// flags are those arrays, and it is stored as it is when there are none.
function checkHmtxTransformedWhereAllowed(file, fonts) {
  file.entries.forEach((e, k) => {
    if (e.tag !== 'hmtx') return;
    let allowed = 3;
    fonts.forEach((f, i) => {
      if (file.collection && !file.collection.fonts[i].indices.includes(k)) return;
      if (!f.tables.has('glyf')) {
        allowed = 0;
        return;
      }
      const nhm = sfnt.readNumberOfHMetrics(f.tables.get('hhea'));
      const hmtx = f.tables.get('hmtx');
      glyphsOf(f).forEach((g, gid) => {
        const xMin = g && g.numberOfContours !== 0 ? g.xMin : 0;
        const lsb = gid < nhm ? hmtx.readInt16BE(4 * gid + 2) : hmtx.readInt16BE(4 * nhm + 2 * (gid - nhm));
        if (lsb !== xMin) allowed &= gid < nhm ? ~1 : ~2;
      });
      // An empty leftSideBearing[] is left out with lsb[] or not at all.
      if (nhm === glyphsOf(f).length) allowed = allowed & 1 ? 3 : 0;
    });
    assert.equal(e.transformVersion, allowed ? 1 : 0, `hmtx ${k}: transformed exactly when an array can be left out`);
    if (allowed) assert.equal(file.tableData(e)[0], allowed, `hmtx ${k}: the flags of every array that can be left out`);
  });
}

// Glyph for glyph: a glyph of no contours comes back empty.
function assertSameGlyphList(got, want) {
  assert.equal(got.length, want.length, 'glyph count');
  want.forEach((w, i) => {
    const g = got[i];
    if (!w || w.numberOfContours === 0) return assert.equal(g, null, `glyph ${i} empty`);
    const pick = (x) => ({
      box: glyphBox(x),
      n: x.numberOfContours < 0 ? -1 : x.numberOfContours,
      endPts: x.endPts,
      points: x.points && x.points.map((p) => [p.x, p.y, p.onCurve]),
      overlap: x.points && x.points.length ? x.points[0].overlap : undefined,
      components: x.components && [...x.components],
      instructions: x.instructions && [...x.instructions],
    });
    assert.deepEqual(pick(g), pick(w), `glyph ${i}`);
  });
}

function roundTrip(input, woff2) {
  const out = decode(woff2);
  const collection = input.toString('latin1', 0, 4) === 'ttcf';
  sfnt.checkSfntStructure(out, { collection });
  const decoded = collection ? sfnt.parseTtc(out).fonts : [sfnt.parseSfnt(out)];
  const originals = inputFonts(input);
  assert.equal(decoded.length, originals.length);
  originals.forEach((o, i) =>
    assertSameFont(decoded[i], o, {
      glyphs: 'elsewhere',
      absent: ['DSIG'],
      head: (want, got) => {
        const w = Buffer.from(want);
        w.writeUInt16BE(w.readUInt16BE(16) | 0x0800, 16);
        w.fill(0, 8, 12);
        const g = Buffer.from(got);
        g.fill(0, 8, 12);
        assert.ok(g.equals(w), 'head apart from checkSumAdjustment and bit 11');
      },
    }),
  );
  originals.forEach((o, i) => {
    if (o.tables.has('glyf')) assertSameGlyphList(glyphsOf(decoded[i]), glyphsOf(o));
  });
}

let failures = 0;
const rows = [];
for (const c of readIndex()) {
  const file = fs.readdirSync(path.join(root, 'authoringtool')).find((f) => f.startsWith(`${c.id}.`));
  const input = fs.readFileSync(path.join(root, 'authoringtool', file));
  let outcome;
  try {
    let woff2;
    try {
      woff2 = encode(input);
    } catch (err) {
      if (c.mustConvert) throw err;
      outcome = `refused: ${err.message}`;
    }
    if (woff2 && !c.mustConvert) throw new Error('converted, but must not');
    if (woff2) {
      const parsed = readWoff2(woff2);
      const fonts = inputFonts(input);
      for (const s of c.statements) {
        const check = checks[s];
        if (!check) throw new Error(`no check for ${s}`);
        check(input, parsed, fonts);
      }
      roundTrip(input, woff2);
      outcome = `converted, ${input.length} -> ${woff2.length} bytes, round trip exact`;
    }
    rows.push(`pass  ${c.id} (${c.statements.join(', ')}): ${outcome}`);
  } catch (err) {
    failures++;
    rows.push(`FAIL  ${c.id} (${c.statements.join(', ')}): ${err.message.split('\n')[0]}`);
  }
}
console.log(rows.join('\n'));
console.log(`${rows.length - failures} of ${rows.length} cases pass`);
process.exitCode = failures ? 1 : 0;
