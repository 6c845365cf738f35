'use strict';
// index.d.ts against a small TypeScript user of the package (test/types),
// compiled with the TypeScript of the devDependencies: the right calls must
// compile and the ones marked @ts-expect-error must not.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');

test('the type declarations compile against test/types', () => {
  const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
  assert.ok(fs.existsSync(tsc), 'TypeScript is missing: run npm install');
  const r = spawnSync(process.execPath, [tsc, '-p', path.join('test', 'types')], { cwd: root, encoding: 'utf8', timeout: 120_000 });
  assert.equal(r.error, undefined);
  assert.equal(r.status, 0, `tsc reported:\n${r.stdout}${r.stderr}`);
});
