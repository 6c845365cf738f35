'use strict';
// Copies of the package in one process, as a test runner's module registry
// or `delete require.cache` makes them, over the same native module (or the
// same WebAssembly file): each copy's calls are its own. Aborting calls of
// one copy leaves the other copy's calls, made at the same time, to settle
// with their own results, never with nothing.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const fixtures = path.join(__dirname, '..', 'fixtures');
const woff2 = fs.readFileSync(path.join(fixtures, 'font-awesome-4-webfont.woff2'));
const ttf = fs.readFileSync(path.join(fixtures, 'katex-main-regular.ttf'));

// A new copy of the package: index.js evaluated again, and with `all` every
// JavaScript file of the package too. Native modules stay as loaded.
function copyOfPackage(all) {
  const own = (file) => (all ? file.startsWith(path.join(root, 'lib') + path.sep) : false) || file === path.join(root, 'index.js');
  for (const file of Object.keys(require.cache)) if (own(file)) delete require.cache[file];
  return require(root);
}

const CALLS = 6;

for (const [what, all] of [['index.js evaluated again', false], ['every file of the package evaluated again', true]]) {
  test(`two copies (${what}): aborting one copy's calls leaves the other's to their own results`, async () => {
    const a = copyOfPackage(all);
    const b = copyOfPackage(all);
    assert.notEqual(a, b);
    assert.notEqual(a.decodeAsync, b.decodeAsync);
    const decoded = a.decode(woff2);
    const encoded = a.encode(ttf, { quality: 1 });
    for (const [first, second] of [[a, b], [b, a]]) {
      // Calls of both copies pending at once, each with a signal, so that
      // each is abortable: the first copy's are aborted.
      const controller = new AbortController();
      const aborted = [
        ...Array.from({ length: CALLS }, () => first.decodeAsync(woff2, { signal: controller.signal })),
        ...Array.from({ length: CALLS }, () => first.encodeAsync(ttf, { quality: 1, signal: controller.signal })),
      ];
      const kept = [
        ...Array.from({ length: CALLS }, () => second.decodeAsync(woff2, { signal: new AbortController().signal })),
        ...Array.from({ length: CALLS }, () => second.encodeAsync(ttf, { quality: 1, signal: new AbortController().signal })),
      ];
      controller.abort();
      for (const outcome of await Promise.allSettled(aborted)) {
        assert.equal(outcome.status, 'rejected');
        assert.equal(outcome.reason.name, 'AbortError');
      }
      const results = await Promise.all(kept);
      results.forEach((out, i) => {
        assert.ok(Buffer.isBuffer(out), `call ${i} of the other copy settled with ${out}`);
        assert.ok(out.equals(i < CALLS ? decoded : encoded), `call ${i} of the other copy`);
      });
    }
  });
}
