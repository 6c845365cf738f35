#!/usr/bin/env node
'use strict';
// Runs the W3C WOFF2 user-agent, format and decoder suites against strict
// decoding and validate:
//   - every user-agent file that must be rejected, and every format file
//     with a problem that user agents must refuse, is refused by strict
//     decoding;
//   - every user-agent file that must display, and every decoder file that
//     decodes, decodes strictly to the same bytes as without strict;
//   - validate agrees with the format suite's validity for every file, and
//     names among its problems the conformance statement that the index
//     cites for each invalid one.
//
//   node scripts/w3c-conformance.js PATH [--tool BUILD/unwoff2-validate]
//       PATH holds useragent/, format/, decoder/ and index/. The core is
//       reached through the unwoff2-validate tool (a build with
//       -DUNWOFF2_BUILD_TOOLS=ON), build/tools/ by default.
//
// Exits 1 when any case fails. The suites' files are not part of the
// repository.

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const args = process.argv.slice(2);
const root = args[0];
if (!root) {
  console.error('usage: node scripts/w3c-conformance.js PATH-TO-W3C-WOFF2-SUITE [--tool PATH]');
  process.exit(2);
}
const toolAt = args.indexOf('--tool');
const tool = toolAt >= 0 ? args[toolAt + 1] : path.join(__dirname, '..', 'build', 'tools', 'unwoff2-validate');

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

function run(dir, ids) {
  const files = ids.map((id) => path.join(root, dir, `${id}.woff2`)).filter((f) => fs.existsSync(f));
  const lines = execFileSync(tool, files, { maxBuffer: 1 << 28 }).toString().trim().split('\n');
  return new Map(lines.map((l) => JSON.parse(l)).map((r) => [path.basename(r.file, '.woff2'), r]));
}

const failures = [];
const counts = { rejected: 0, mustReject: 0, decoded: 0, mustDecode: 0, formatAgrees: 0, formatCases: 0 };
const refused = (r) => typeof r.strict === 'object' && r.strict.conformance !== undefined;

const ua = cases('useragent-testcaseindex.xht');
const uaResults = run('useragent', ua.map((c) => c.id));
for (const c of ua) {
  const r = uaResults.get(c.id);
  if (!r) continue;  // a case whose file the suite does not ship
  if (c.expectation === 'Reject') {
    counts.mustReject++;
    if (refused(r)) counts.rejected++;
    else failures.push(`useragent/${c.id}: must be refused, strict decoding gives ${JSON.stringify(r.strict)}`);
  } else {
    counts.mustDecode++;
    if (r.strict === 'same') counts.decoded++;
    else failures.push(`useragent/${c.id}: must decode, strict decoding gives ${JSON.stringify(r.strict)}`);
  }
}

const format = cases('format-testcaseindex.xht');
const formatResults = run('format', format.map((c) => c.id));
for (const c of format) {
  const r = formatResults.get(c.id);
  if (!r) continue;
  const fault = INDEX_FAULTS[c.id] || {};
  const valid = fault.valid !== undefined ? fault.valid : c.valid === 'Yes';
  const statements = fault.statement ? [fault.statement] : c.statements;
  const codes = r.problems.map((p) => p.code);
  counts.formatCases++;
  let ok = valid === (r.problems.length === 0);
  if (ok && !valid && statements.length > 0 && !statements.some((s) => codes.includes(s))) ok = false;
  if (ok) counts.formatAgrees++;
  else failures.push(`format/${c.id}: ${valid ? 'valid' : `invalid (${statements.join(', ')})`}, validate gives ${codes.join(', ') || 'no problem'}`);
  // A file that user agents must refuse is refused; every other one decodes strictly as it decodes.
  if (r.problems.some((p) => p.fatal)) {
    counts.mustReject++;
    if (refused(r)) counts.rejected++;
    else failures.push(`format/${c.id}: has a fatal problem, strict decoding gives ${JSON.stringify(r.strict)}`);
  } else if (r.decode === 'ok') {
    counts.mustDecode++;
    if (r.strict === 'same') counts.decoded++;
    else failures.push(`format/${c.id}: decodes, strict decoding gives ${JSON.stringify(r.strict)}`);
  }
}

const decoderIds = fs.readdirSync(path.join(root, 'decoder')).filter((f) => f.endsWith('.woff2')).map((f) => path.basename(f, '.woff2'));
const decoderResults = run('decoder', decoderIds);
for (const id of decoderIds) {
  const r = decoderResults.get(id);
  counts.mustDecode++;
  if (r.strict === 'same') counts.decoded++;
  else failures.push(`decoder/${id}: must decode, strict decoding gives ${JSON.stringify(r.strict)}`);
}

const fatalFormat = format.filter((c) => formatResults.has(c.id) && formatResults.get(c.id).problems.some((p) => p.fatal)).length;
console.log(`strict decoding refuses ${counts.rejected} of ${counts.mustReject} files that must be refused ` +
  `(${ua.filter((c) => c.expectation === 'Reject' && uaResults.has(c.id)).length} user-agent "Reject" files, ${fatalFormat} format files with a fatal problem)`);
console.log(`strict decoding gives the same bytes as decoding for ${counts.decoded} of ${counts.mustDecode} files that decode`);
console.log(`validate agrees with the format suite for ${counts.formatAgrees} of ${counts.formatCases} files`);
for (const f of failures) console.log(`FAIL ${f}`);
process.exit(failures.length ? 1 : 0);
