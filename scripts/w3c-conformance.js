#!/usr/bin/env node
'use strict';
// Runs the W3C WOFF2 suites (user agent, format, decoder) and the W3C WOFF
// 1.0 suites (user agent, format) through the package, on each backend:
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
//   node scripts/w3c-conformance.js PATH... [--backend native|wasm]
//       Each PATH holds a suite's useragent/, format/ and index/ (and, for
//       WOFF2, decoder/); a WOFF 1.0 suite is told by its
//       index/useragent-expectations.txt. Both backends run unless one is
//       named.
//
// Exits 1 when any case fails. The suites' files are not part of the
// repository.

const fs = require('node:fs');
const path = require('node:path');
const { disagreements } = require('./inspect-agreement');

const args = process.argv.slice(2);
const backendAt = args.indexOf('--backend');
const backends = backendAt >= 0 ? [args[backendAt + 1]] : ['native', 'wasm'];
const roots = args.filter((a, i) => !a.startsWith('--') && (backendAt < 0 || i !== backendAt + 1));
if (roots.length === 0) {
  console.error('usage: node scripts/w3c-conformance.js PATH-TO-W3C-SUITE... [--backend native|wasm]');
  process.exit(2);
}

// Where a format index is at fault the runner follows each file's
// description: the well-formedness files cite conform-metaOrigLength,
// WOFF2's directory-table-order-002 ("An invalid WOFF2 font with loca before
// glyf") is marked valid, and WOFF 1.0's header-signature-001, whose
// signature is neither wOFF nor wOF2, is a file that validate takes for
// WOFF2 (conform-magicNumber, WOFF2's statement of the same rule).
const WELL_FORMED = {
  'metadata-well-formed-001': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-002': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-003': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-004': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-005': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-006': { statement: 'conform-metadata-wellformed' },
  'metadata-well-formed-007': { statement: 'conform-metadata-encoding' },
};
const INDEX_FAULTS = {
  woff2: { ...WELL_FORMED, 'directory-table-order-002': { valid: false, statement: 'conform-tableOrdering' } },
  woff: { ...WELL_FORMED, 'header-signature-001': { statement: 'conform-magicNumber' } },
};
// WOFF 1.0's index cites the schema as a whole where WOFF2's cites the
// statement of the rule: a required element or attribute is one of the
// schema's rules.
const SCHEMA_RULES = new Set(['conform-metadataelement-required', 'conform-metadataversion-required',
  'conform-metadata-id-required', 'conform-metadata-vendor-required', 'conform-creditnamerequired',
  'conform-licensee-required', 'conform-extension-itemrequired', 'conform-namerequired', 'conform-valuerequired',
  'conform-localizable-text-required']);
const names = (statement, codes) =>
  codes.includes(statement) || (statement === 'conform-metadata-schemavalid' && codes.some((c) => SCHEMA_RULES.has(c)));

function indexCases(root, indexFile) {
  const html = fs.readFileSync(path.join(root, 'index', indexFile), 'utf8');
  const out = [];
  const re = /<div class="testCase" id="([^"]+)">([\s\S]*?)(?=<div class="testCase" id=|<\/body>)/g;
  for (let m; (m = re.exec(html)); ) {
    const body = m[2];
    out.push({
      id: m[1],
      valid: (/-validity">\s*(Yes|No)\s*</.exec(body) || [])[1] === 'Yes',
      expectation: (/SFNT Expectation: (\w+)/.exec(body) || [])[1],
      statements: [...new Set([...body.matchAll(/#(conform-[A-Za-z0-9-]+)/g)].map((x) => x[1]))],
    });
  }
  return out;
}

// A suite's cases: { kind: 'useragent' | 'format' | 'decoder', id, file,
// reject (user agent), valid and statements (format) }.
function suite(root) {
  const woff = fs.existsSync(path.join(root, 'index', 'useragent-expectations.txt'));
  const ext = woff ? '.woff' : '.woff2';
  const cases = [];
  const add = (kind, c) => {
    const file = path.join(root, kind, `${c.id}${ext}`);
    if (fs.existsSync(file)) cases.push({ kind, file, ...c }); // a case whose file the suite does not ship is left out
  };
  if (woff) {
    const lines = (name) => fs.readFileSync(path.join(root, 'index', name), 'utf8').trim().split('\n').map((l) => l.split('\t'));
    for (const [file, expectation] of lines('useragent-expectations.txt')) {
      add('useragent', { id: path.basename(file, ext), reject: expectation === 'reject' });
    }
    const cited = new Map(indexCases(root, 'format-testcaseindex.xht').map((c) => [c.id, c.statements]));
    for (const [file, validity] of lines('format-validity.txt')) {
      const id = path.basename(file, ext);
      add('format', { id, valid: validity === 'valid', statements: cited.get(id) ?? [] });
    }
  } else {
    for (const c of indexCases(root, 'useragent-testcaseindex.xht')) add('useragent', { id: c.id, reject: c.expectation === 'Reject' });
    for (const c of indexCases(root, 'format-testcaseindex.xht')) add('format', { id: c.id, valid: c.valid, statements: c.statements });
    const decoder = path.join(root, 'decoder');
    for (const name of fs.readdirSync(decoder).filter((f) => f.endsWith(ext)).sort()) {
      add('decoder', { id: path.basename(name, ext) });
    }
  }
  return { name: woff ? 'WOFF 1.0' : 'WOFF2', faults: INDEX_FAULTS[woff ? 'woff' : 'woff2'], cases };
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

const suites = roots.map(suite);
const validations = new Map();
let failed = false;

for (const backend of backends) {
  const u = load(backend);
  if (u.backend !== backend) throw new Error(`the ${backend} backend did not load`);
  for (const s of suites) {
    const failures = [];
    const notes = [];
    const acceptedInvalid = [];
    const counts = { rejected: 0, mustReject: 0, uaReject: 0, formatFatal: 0, decoded: 0, mustDecode: 0,
      formatAgrees: 0, formatCases: 0, inspected: 0, inspectAgrees: 0, metadata: 0 };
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

    for (const c of s.cases) {
      const key = `${s.name} ${c.kind}/${c.id}`;
      const r = examine(u, c.file);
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

      if (c.kind === 'useragent') {
        if (c.reject) {
          counts.uaReject++;
          mustRefuse(key, r);
        } else {
          mustDecode(key, r);
        }
      } else if (c.kind === 'decoder') {
        mustDecode(key, r);
      } else {
        const fault = s.faults[c.id] || {};
        const valid = fault.valid !== undefined ? fault.valid : c.valid;
        const statements = fault.statement ? [fault.statement] : c.statements;
        const codes = r.validation.problems.map((p) => p.code);
        counts.formatCases++;
        let ok = valid === r.validation.valid && r.validation.valid === (codes.length === 0);
        if (ok && !valid && statements.length > 0 && !statements.some((st) => names(st, codes))) ok = false;
        if (ok) counts.formatAgrees++;
        else failures.push(`${key}: ${valid ? 'valid' : `invalid (${statements.join(', ')})`}, validate gives ${codes.join(', ') || 'no problem'}`);
        if (firstFatal) {
          counts.formatFatal++;
          mustRefuse(key, r);
        } else {
          if (!valid) acceptedInvalid.push(`${c.id} (${codes.join(', ')})`);
          if (r.decoded) mustDecode(key, r);
        }
      }
    }

    const label = `${backend}, ${s.name}`;
    console.log(`${label}: strict decoding refuses ${counts.rejected} of ${counts.mustReject} files that must be refused ` +
      `(${counts.uaReject} user-agent files to reject, ${counts.formatFatal} format files with a fatal problem)`);
    console.log(`${label}: strict decoding gives the same bytes as decoding for ${counts.decoded} of ${counts.mustDecode} files that decode`);
    console.log(`${label}: validate agrees with the format suite for ${counts.formatAgrees} of ${counts.formatCases} files`);
    console.log(`${label}: inspect agrees with the decoded font for ${counts.inspectAgrees} of ${counts.inspected} files ` +
      `that strict decoding accepts; ${counts.metadata} files with a metadata block`);
    for (const n of notes) console.log(`${label}: note ${n}`);
    console.log(`${label}: format files invalid but not refused (${acceptedInvalid.length}): ${acceptedInvalid.join('; ') || 'none'}`);
    for (const f of failures) console.log(`${label}: FAIL ${f}`);
    failed ||= failures.length > 0;
  }
}
process.exit(failed ? 1 : 0);
