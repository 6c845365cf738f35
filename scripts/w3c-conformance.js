#!/usr/bin/env node
'use strict';
// Runs the W3C WOFF2 user-agent, format and decoder suites through the
// package, on each backend:
//   - every user-agent file that must be rejected, and every format file
//     with a problem that user agents must refuse, is refused by strict
//     decoding, with validate's first fatal problem as its conformance;
//   - every user-agent file that must display, and every other file that
//     decodes, decodes strictly to the same bytes as without strict;
//   - validate agrees with the format suite's validity for every file, and
//     names among its problems the conformance statement that the index
//     cites for each invalid one;
//   - inspect agrees with the decoded font of every file that strict
//     decoding accepts (scripts/inspect-agreement.js), and gives the
//     metadata block's XML as the block decompresses;
//   - both backends give the same validate result for every file.
// It ends by listing the format files that the index calls invalid and
// that strict decoding accepts (their problems are not ones that user
// agents must refuse a file for).
//
//   node scripts/w3c-conformance.js PATH [--backend native|wasm]
//       PATH holds useragent/, format/, decoder/ and index/; both backends
//       run unless one is named.
//
// Exits 1 when any case fails. The suites' files are not part of the
// repository.

const fs = require('node:fs');
const path = require('node:path');
const { disagreements } = require('./inspect-agreement');

const args = process.argv.slice(2);
const root = args[0];
if (!root) {
  console.error('usage: node scripts/w3c-conformance.js PATH-TO-W3C-WOFF2-SUITE [--backend native|wasm]');
  process.exit(2);
}
const backendAt = args.indexOf('--backend');
const backends = backendAt >= 0 ? [args[backendAt + 1]] : ['native', 'wasm'];

// Where the format index is at fault, the statement the file breaks as its
// description says: the well-formedness files cite conform-metaOrigLength,
// and directory-table-order-002 ("An invalid WOFF2 font with loca before
// glyf") is marked valid.
const INDEX_FAULTS = {
  'metadata-well-formed-001': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-002': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-003': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-004': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-005': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-006': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-007': { statement: 'conform-metadata-encoding' },
  'directory-table-order-002': { valid: false, statement: 'conform-tableOrdering' },
};

function cases(indexFile) {
  const html = fs.readFileSync(path.join(root, 'index', indexFile), 'utf8');
  const out = [];
  const re = /<div class="testCase" id="([^"]+)">([\s\S]*?)(?=<div class="testCase" id=|<\/body>)/g;
  for (let m; (m = re.exec(html)); ) {
    const body = m[2];
    out.push({
      id: m[1],
      valid: (/-validity">\s*(Yes|No)\s*</.exec(body) || [])[1],
      expectation: (/SFNT Expectation: (\w+)/.exec(body) || [])[1],
      statements: [...new Set([...body.matchAll(/#(conform-[A-Za-z0-9-]+)/g)].map((x) => x[1]))],
    });
  }
  return out;
}

function load(backend) {
  process.env.UNWOFF2_BACKEND = backend;
  delete require.cache[require.resolve('..')];
  return require('..');
}

// What the package makes of one file.
function examine(u, file) {
  const bytes = fs.readFileSync(file);
  const r = { bytes };
  try {
    r.decoded = u.decode(bytes);
  } catch (err) {
    r.decodeError = err.message;
  }
  try {
    r.strict = u.decode(bytes, { strict: true });
  } catch (err) {
    r.strictError = { code: err.code, message: err.message, conformance: err.conformance };
  }
  r.validation = u.validate(bytes);
  try {
    r.info = u.inspect(bytes);
  } catch (err) {
    r.inspectError = err.message;
  }
  return r;
}

const sameBytes = (a, b) => a !== undefined && b !== undefined && Buffer.compare(a, b) === 0;
const show = (r) => (r.strictError ? `refused (${r.strictError.conformance ?? r.strictError.message})` : 'decoded');

const validations = new Map();
let failed = false;

for (const backend of backends) {
  const u = load(backend);
  if (u.backend !== backend) throw new Error(`the ${backend} backend did not load`);
  const failures = [];
  const counts = { rejected: 0, mustReject: 0, uaReject: 0, formatFatal: 0, decoded: 0, mustDecode: 0,
    formatAgrees: 0, formatCases: 0, inspected: 0, inspectAgrees: 0, metadata: 0 };
  const acceptedInvalid = [];
  const notes = [];

  const each = (dir, id, r) => {
    const key = `${dir}/${id}`;
    const text = JSON.stringify(r.validation);
    if (validations.has(key) && validations.get(key) !== text) failures.push(`${key}: validate differs between backends`);
    validations.set(key, text);
    if (r.info && r.info.metaLength > 0) counts.metadata++;
    if (r.info && r.strict) {
      counts.inspected++;
      const fileNotes = [];
      const faults = disagreements(u, r.bytes, r.info, fileNotes);
      for (const n of fileNotes) notes.push(`${key}: ${n}`);
      if (faults.length) failures.push(`${key}: inspect: ${faults.join('; ')}`);
      else counts.inspectAgrees++;
    }
    // A refusal names validate's first fatal problem.
    const firstFatal = r.validation.problems.find((p) => p.fatal);
    if (r.strictError && r.strictError.conformance !== undefined && r.strictError.conformance !== firstFatal?.code) {
      failures.push(`${key}: strict decoding refuses for ${r.strictError.conformance}, validate's first fatal problem is ${firstFatal?.code}`);
    }
  };
  const mustRefuse = (key, r) => {
    counts.mustReject++;
    if (r.strictError?.conformance !== undefined) counts.rejected++;
    else failures.push(`${key}: must be refused, strict decoding gives ${show(r)}`);
  };
  const mustDecode = (key, r) => {
    counts.mustDecode++;
    if (sameBytes(r.strict, r.decoded)) counts.decoded++;
    else failures.push(`${key}: must decode, strict decoding gives ${show(r)}${r.decodeError ? `, decoding ${r.decodeError}` : ''}`);
  };

  for (const c of cases('useragent-testcaseindex.xht')) {
    const file = path.join(root, 'useragent', `${c.id}.woff2`);
    if (!fs.existsSync(file)) continue; // a case whose file the suite does not ship
    const r = examine(u, file);
    each('useragent', c.id, r);
    if (c.expectation === 'Reject') {
      counts.uaReject++;
      mustRefuse(`useragent/${c.id}`, r);
    } else {
      mustDecode(`useragent/${c.id}`, r);
    }
  }

  for (const c of cases('format-testcaseindex.xht')) {
    const file = path.join(root, 'format', `${c.id}.woff2`);
    if (!fs.existsSync(file)) continue;
    const r = examine(u, file);
    each('format', c.id, r);
    const fault = INDEX_FAULTS[c.id] || {};
    const valid = fault.valid !== undefined ? fault.valid : c.valid === 'Yes';
    const statements = fault.statement ? [fault.statement] : c.statements;
    const codes = r.validation.problems.map((p) => p.code);
    counts.formatCases++;
    let ok = valid === r.validation.valid && r.validation.valid === (codes.length === 0);
    if (ok && !valid && statements.length > 0 && !statements.some((s) => codes.includes(s))) ok = false;
    if (ok) counts.formatAgrees++;
    else failures.push(`format/${c.id}: ${valid ? 'valid' : `invalid (${statements.join(', ')})`}, validate gives ${codes.join(', ') || 'no problem'}`);
    if (r.validation.problems.some((p) => p.fatal)) {
      counts.formatFatal++;
      mustRefuse(`format/${c.id}`, r);
    } else {
      if (!valid) acceptedInvalid.push(`${c.id} (${codes.join(', ')})`);
      if (r.decoded) mustDecode(`format/${c.id}`, r);
    }
  }

  const decoderDir = path.join(root, 'decoder');
  for (const name of fs.readdirSync(decoderDir).filter((f) => f.endsWith('.woff2')).sort()) {
    const id = path.basename(name, '.woff2');
    const r = examine(u, path.join(decoderDir, name));
    each('decoder', id, r);
    mustDecode(`decoder/${id}`, r);
  }

  console.log(`${backend}: strict decoding refuses ${counts.rejected} of ${counts.mustReject} files that must be refused ` +
    `(${counts.uaReject} user-agent "Reject" files, ${counts.formatFatal} format files with a fatal problem)`);
  console.log(`${backend}: strict decoding gives the same bytes as decoding for ${counts.decoded} of ${counts.mustDecode} files that decode`);
  console.log(`${backend}: validate agrees with the format suite for ${counts.formatAgrees} of ${counts.formatCases} files`);
  console.log(`${backend}: inspect agrees with the decoded font for ${counts.inspectAgrees} of ${counts.inspected} files ` +
    `that strict decoding accepts; ${counts.metadata} files with a metadata block`);
  for (const n of notes) console.log(`${backend}: note ${n}`);
  console.log(`${backend}: format files invalid but not refused: ${acceptedInvalid.join('; ') || 'none'}`);
  for (const f of failures) console.log(`${backend}: FAIL ${f}`);
  failed ||= failures.length > 0;
}
process.exit(failed ? 1 : 0);
