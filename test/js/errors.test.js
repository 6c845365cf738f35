'use strict';
// The README's table of errors and index.d.ts against what the code can
// throw: the decoder's one list of errors (src/base/errors.h, its
// X(name, code, text) rows) and the binding's own texts (src/node/*.cc).
// One row per text, each under its code, nothing missing and nothing extra.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const read = (file) => fs.readFileSync(path.join(root, file), 'utf8');

// [code, text] of every decode and encode error, from the list itself.
function errorList() {
  const rows = [...read('src/base/errors.h').matchAll(/^\s*X\((\w+), (\w+), "((?:[^"\\]|\\.)*)"\)/gm)];
  return rows.map((m) => [m[2], m[3]]);
}

// The texts that the binding throws with a Node-API status name as code.
function bindingTexts() {
  const dir = path.join(root, 'src', 'node');
  const source = fs.readdirSync(dir).filter((f) => f.endsWith('.cc')).sort().map((f) => read(path.join('src', 'node', f))).join('\n');
  const texts = [...source.matchAll(/throw_binding_error\(env_?, s, "([^"]+)"\);/g)].map((m) => m[1]);
  // define_function builds its texts around the function's name.
  const named = [...source.matchAll(/"(Failed to register (?:function|export) `)" \+ std::string\(name_view\) \+ "`"/g)];
  for (const m of named) texts.push(`${m[1]}decode\``);
  texts.push(...[...source.matchAll(/throw_error\(env, "GenericFailure", "([^"]+)"\)/g)].map((m) => m[1]));
  return [...new Set(texts)];
}

// The Node-API status names that index.d.ts declares for binding errors.
function statusNames() {
  const declared = read('index.d.ts').match(/export type NodeApiStatusName =((?:\s*\| '\w+')+);/);
  assert.ok(declared, 'NodeApiStatusName is declared');
  return [...declared[1].matchAll(/'(\w+)'/g)].map((m) => m[1]);
}

// [code, text] of every row of the README's table under "## Errors"
// (| `code` | `message` | from | when |). A row whose code is a Node-API
// status name, or "Node-API status" where the status is whatever Node.js
// returned, is a binding error: "NodeApi".
function readmeRows() {
  const readme = read('README.md');
  const start = readme.indexOf('\n## Errors\n');
  assert.ok(start >= 0, 'README has an Errors section');
  const section = readme.slice(start, readme.indexOf('\n## ', start + 1));
  const coreCodes = new Set(errorList().map(([code]) => code));
  const statuses = new Set(statusNames());
  const rows = [];
  for (const line of section.split('\n')) {
    const row = line.match(/^\| (`(\w+)`|Node-API status) \| (``?)(.+?)\3 \|/);
    if (!row || row[2] === 'code') continue; // not a row, or the header
    const code = row[2] ?? 'Node-API status';
    assert.ok(coreCodes.has(code) || statuses.has(code) || code === 'Node-API status', `a known code: ${line}`);
    rows.push([coreCodes.has(code) ? code : 'NodeApi', row[4].trim()]);
  }
  return rows;
}

test('README lists every error text once, under its code', () => {
  const rows = readmeRows();
  const expected = [...errorList(), ...bindingTexts().map((t) => ['NodeApi', t])];
  assert.ok(errorList().length > 30, 'the list of errors was read');
  const key = ([code, text]) => `${code}: ${text}`;
  const seen = rows.map(key);
  assert.deepEqual(seen.filter((k, i) => seen.indexOf(k) !== i), [], 'rows given twice');
  assert.deepEqual([...seen].sort(), expected.map(key).sort());
});

test('index.d.ts names every decode error code', () => {
  const codes = [...new Set(errorList().map(([code]) => code))].sort();
  const declared = read('index.d.ts').match(/code: ((?:'\w+' \| )+)NodeApiStatusName;/);
  assert.ok(declared, 'Unwoff2Error.code is declared');
  assert.deepEqual([...declared[1].matchAll(/'(\w+)'/g)].map((m) => m[1]).sort(), codes);
});

test('the error texts are the ones the module throws', () => {
  const { decode } = require('../..');
  assert.throws(() => decode(Buffer.alloc(4)), { code: 'Invalid', message: 'Truncated header' });
  const list = errorList();
  assert.ok(list.some(([code, text]) => code === 'Invalid' && text === 'Truncated header'));
  assert.ok(list.some(([code, text]) => code === 'OutOfMemory' && text === 'Out of memory'));
});
