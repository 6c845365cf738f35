#!/usr/bin/env node
'use strict';
// Runs the three W3C WOFF 1.0 suites against decode() and
// encode(font, { format: 'woff' }), on one backend or, without --backend,
// on each in a process of its own, and counts per expectation:
//   - user agent: each file that the suite says to accept decodes, each
//     that it says to refuse is refused (the messages are listed);
//   - format: the suite judges files, not decoders: which of the files it
//     calls invalid still decode, and that every valid one does;
//   - authoring tool: every input that must convert converts, and its
//     output meets the statement that its case tests, judged by reading the
//     output (test/support/woff1.js) rather than by trusting the encoder;
//     an input that must not convert is refused, or converted with its
//     defect corrected (the suite allows a tool either), which is checked
//     on the font that the output decodes to.
//
//   node scripts/w3c-woff.js PATH [--backend native|wasm]
//     (PATH holds useragent/, format/, authoringtool/ and index/)
//
// Exits 1 when any expectation is not met. The suites' files are not part
// of the repository.

const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');

const args = process.argv.slice(2);
const root = args[0];
const backendAt = args.indexOf('--backend');
const backend = backendAt >= 0 ? args[backendAt + 1] : null;
if (!root || (backendAt >= 0 && !['native', 'wasm'].includes(backend))) {
  console.error('usage: node scripts/w3c-woff.js PATH-TO-W3C-WOFF1-SUITES [--backend native|wasm]');
  process.exit(2);
}

if (backend === null) {
  let failed = false;
  for (const b of ['native', 'wasm']) {
    console.log(`\n== ${b}`);
    const r = spawnSync(process.execPath, [__filename, root, '--backend', b], { stdio: 'inherit' });
    failed = failed || r.status !== 0;
  }
  process.exit(failed ? 1 : 0);
}

process.env.UNWOFF2_BACKEND = backend;
const unwoff2 = require('..');
assert.equal(unwoff2.backend, backend);
const { decode, encode } = unwoff2;
const sfnt = require('../test/support/sfnt');
const { readWoff, tableChecksum } = require('../test/support/woff1');

const lines = (file) => fs.readFileSync(path.join(root, 'index', file), 'utf8').split('\n').filter((l) => l.trim());

function tryDecode(file) {
  try {
    return { font: decode(fs.readFileSync(file)) };
  } catch (err) {
    return { error: err.message };
  }
}

let failures = 0;
function verdict(ok, text) {
  if (!ok) failures++;
  console.log(`${ok ? 'pass' : 'FAIL'}  ${text}`);
}

// ---------------------------------------------------------------------------
// user agent

function userAgent() {
  console.log('\nuser agent suite');
  const counts = { accept: [0, 0], reject: [0, 0] };
  const refusals = [];
  for (const line of lines('useragent-expectations.txt')) {
    const [name, expected] = line.split('\t');
    const r = tryDecode(path.join(root, 'useragent', name));
    const ok = expected === 'accept' ? !r.error : Boolean(r.error);
    counts[expected][ok ? 0 : 1]++;
    if (r.error) refusals.push(`${name}: ${r.error}`);
    if (!ok) console.log(`FAIL  ${name}: expected ${expected}, ${r.error ? `refused: ${r.error}` : 'decoded'}`);
    if (r.font) sfnt.parseSfnt(r.font); // the offset table and records lie inside the output
  }
  for (const r of refusals) console.log(`      refused ${r}`);
  verdict(counts.accept[1] === 0, `${counts.accept[0]} of ${counts.accept[0] + counts.accept[1]} files to accept decode`);
  verdict(counts.reject[1] === 0, `${counts.reject[0]} of ${counts.reject[0] + counts.reject[1]} files to refuse are refused`);
}

// ---------------------------------------------------------------------------
// format

function format() {
  console.log('\nformat suite');
  let valid = 0;
  let validDecoded = 0;
  let invalid = 0;
  const decodedInvalid = [];
  const titles = new Map(lines('format-manifest.txt').map((l) => l.split('\t')).map((c) => [c[0], c[2]]));
  for (const line of lines('format-validity.txt')) {
    const [name, validity] = line.split('\t');
    const r = tryDecode(path.join(root, 'format', name));
    if (validity === 'valid') {
      valid++;
      if (r.font) validDecoded++;
      else console.log(`FAIL  ${name}: valid, but refused: ${r.error}`);
    } else {
      invalid++;
      if (r.font) decodedInvalid.push(`${name} (${titles.get(name.replace(/\.woff$/, '')) || '?'})`);
    }
  }
  verdict(validDecoded === valid, `${validDecoded} of ${valid} valid files decode`);
  console.log(`info  ${invalid - decodedInvalid.length} of ${invalid} invalid files are refused; these ${decodedInvalid.length} decode ` +
    '(a user agent need not refuse them; a validator reports them):');
  const groups = new Map();
  for (const d of decodedInvalid) {
    const group = d.replace(/-\d+\.woff.*/, '');
    groups.set(group, [...(groups.get(group) || []), d]);
  }
  for (const [group, files] of groups) {
    console.log(`      ${group}: ${files.length} file(s)${files.length <= 3 ? `: ${files.join(', ')}` : ''}`);
  }
}

// ---------------------------------------------------------------------------
// authoring tool

function readIndex() {
  const html = fs.readFileSync(path.join(root, 'index', 'authoringtool-testcaseindex.xht'), 'utf8');
  const cases = [];
  const re = /<div class="testCase" id="([^"]+)">([\s\S]*?)(?=<div class="testCase"|<\/body>)/g;
  for (let m; (m = re.exec(html)); ) {
    const convert = /-shouldconvert">\s*(Yes|No)\s*</.exec(m[2]);
    const statements = [...new Set([...m[2].matchAll(/#(conform-[A-Za-z0-9-]+)/g)].map((x) => x[1]))];
    cases.push({ id: m[1], mustConvert: convert && convert[1] === 'Yes', statements });
  }
  return cases;
}

const pad4 = (n) => (n + 3) & ~3;

// What every output must be: the header's fields right, the directory in
// ascending tag order, the tables right after it in the input's order, each
// 4-aligned with zero padding, nothing else in the file, every table stored
// compressed only where that is smaller, with the checksum of its data.
function checkLayout(woff, input) {
  const { header, entries, tableData } = readWoff(woff);
  const font = sfnt.parseSfnt(input);
  assert.equal(header.signature, 'wOFF');
  assert.ok(header.flavor.equals(font.sfntVersion), 'flavor is the input\'s sfnt version');
  assert.equal(header.length, woff.length, 'length');
  assert.equal(header.reserved, 0, 'reserved');
  assert.equal(header.numTables, font.records.length, 'numTables');
  assert.equal(header.totalSfntSize, 12 + 16 * entries.length + entries.reduce((s, e) => s + pad4(e.origLength), 0), 'totalSfntSize');
  assert.equal(header.metaOffset + header.metaLength + header.privOffset + header.privLength, 0, 'no metadata or private block');
  entries.forEach((e, i) => i > 0 && assert.ok(entries[i - 1].tag < e.tag, 'directory in ascending tag order'));
  const byOffset = [...entries].sort((a, b) => a.offset - b.offset);
  const inputOrder = [...font.records].filter((r) => r.length > 0).sort((a, b) => a.offset - b.offset).map((r) => r.tag);
  assert.deepEqual(byOffset.filter((e) => e.origLength > 0).map((e) => e.tag), inputOrder, 'tables in the input\'s order');
  let at = 44 + 20 * entries.length;
  for (const e of byOffset) {
    assert.equal(e.offset, at, `${e.tag} right after what comes before it`);
    assert.ok(woff.subarray(e.offset + e.compLength, pad4(e.offset + e.compLength)).every((b) => b === 0), `${e.tag} zero padding`);
    at = pad4(e.offset + e.compLength);
    assert.ok(e.compLength <= e.origLength, `${e.tag} compLength ≤ origLength`);
    const data = tableData(e);
    assert.equal(data.length, e.origLength, `${e.tag} inflates to origLength`);
    assert.equal(e.origChecksum, tableChecksum(e.tag, data), `${e.tag} origChecksum from its data`);
  }
  assert.equal(at, woff.length, 'nothing after the last table\'s padding');
  return { header, entries, tableData, font };
}

// The font that the output decodes to, well formed: search fields,
// sorted records, checksums, padding and the whole-font sum.
function checkDecoded(woff) {
  const out = decode(woff);
  sfnt.checkSfntStructure(out);
  return out;
}

const checks = {
  'conform-checksumvalidate'(input, woff, layout) {
    const out = checkDecoded(woff);
    for (const e of layout.entries) {
      const original = layout.font.tables.get(e.tag);
      assert.ok(layout.tableData(e).equals(original) || e.tag === 'head', `${e.tag} kept`);
    }
    return out;
  },
  'conform-compressedlarger'(input, woff, layout) {
    const test = layout.entries.find((e) => e.tag === 'TEST');
    assert.ok(test, 'a TEST table');
    assert.equal(test.compLength, test.origLength, 'TEST stored uncompressed');
  },
  'conform-ascending'(input, woff, layout) {
    const tags = layout.entries.map((e) => e.tag);
    assert.deepEqual(tags, [...tags].sort(), 'ascending');
    assert.equal(tags.length, layout.font.records.length, 'every table listed');
  },
  'conform-identical'(input, woff) {
    assert.ok(decode(woff).equals(input), 'decoded bitwise identical to the input');
  },
};

function authoringTool() {
  console.log('\nauthoring tool suite');
  let converted = 0;
  let mustConvert = 0;
  let mustNot = 0;
  let mustNotOk = 0;
  for (const c of readIndex()) {
    const file = fs.readdirSync(path.join(root, 'authoringtool')).find((f) => f.startsWith(`${c.id}.`));
    const input = fs.readFileSync(path.join(root, 'authoringtool', file));
    const statements = c.statements.filter((s) => s !== 'conform-incorrect-reject');
    let woff;
    let refusal;
    try {
      woff = encode(input, { format: 'woff' });
    } catch (err) {
      refusal = err.message;
    }
    try {
      if (c.mustConvert) {
        mustConvert++;
        if (!woff) throw new Error(`refused: ${refusal}`);
        const layout = checkLayout(woff, input);
        for (const s of statements) {
          if (!checks[s]) throw new Error(`no check for ${s}`);
          checks[s](input, woff, layout);
        }
        // Table for table, whatever the case tests.
        const back = sfnt.parseSfnt(decode(woff));
        for (const r of layout.font.records) {
          const got = back.tables.get(r.tag);
          const want = layout.font.tables.get(r.tag);
          assert.ok(got && (got.equals(want) || r.tag === 'head'), `${r.tag} comes back`);
        }
        converted++;
        console.log(`pass  ${c.id} (${statements.join(', ')}): converted, ${input.length} -> ${woff.length} bytes`);
      } else {
        mustNot++;
        if (refusal) {
          console.log(`pass  ${c.id}: refused: ${refusal}`);
        } else {
          checkLayout(woff, input);
          checkDecoded(woff);
          console.log(`pass  ${c.id}: converted with the defect corrected (a well-formed font comes back)`);
        }
        mustNotOk++;
      }
    } catch (err) {
      failures++;
      console.log(`FAIL  ${c.id} (${statements.join(', ')}): ${err.message.split('\n')[0]}`);
    }
  }
  console.log(`${converted} of ${mustConvert} inputs that must convert convert and meet their statements; ` +
    `${mustNotOk} of ${mustNot} that must not are refused or corrected`);
}

userAgent();
format();
authoringTool();
console.log(`\n${backend}: ${failures === 0 ? 'every expectation met' : `${failures} expectation(s) not met`}`);
process.exitCode = failures ? 1 : 0;
