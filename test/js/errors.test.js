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

// [code, text] of every row of README's "Every error" tables; the code is
// the one named in the line that introduces the table, "NodeApi" for the
// binding's table.
function readmeRows() {
  const readme = read('README.md');
  const section = readme.slice(readme.indexOf('### Every error'), readme.indexOf('\n## ', readme.indexOf('### Every error')));
  const rows = [];
  let code = null;
  for (const line of section.split('\n')) {
    const intro = line.match(/^(?:Decode|Encode) errors, `code` `"(\w+)"`/);
    if (intro) code = intro[1];
    if (line.startsWith('Binding errors')) code = 'NodeApi';
    const row = line.match(/^\| (``?)(.+?)\1 \|/);
    if (row && code) rows.push([code, row[2].trim()]);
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
