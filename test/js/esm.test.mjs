// The package through its own name: `import` takes the ES module entry,
// `require` the CommonJS one, and both reach the same native function.

import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import unwoff2, { decode, encode, simd } from 'unwoff2';

const require = createRequire(import.meta.url);

test('import and require of unwoff2 give the same decode, encode and simd', async () => {
  assert.equal(typeof decode, 'function');
  assert.equal(unwoff2.decode, decode);
  assert.equal(require('unwoff2').decode, decode);
  const dynamic = await import('unwoff2');
  assert.equal(dynamic.decode, decode);
  assert.equal(dynamic.default, unwoff2);
  assert.equal(unwoff2.encode, encode);
  assert.equal(require('unwoff2').encode, encode);
  assert.equal(dynamic.encode, encode);
  assert.deepEqual(Object.keys(dynamic).sort(), ['backend', 'decode', 'decodeAsync', 'default', 'encode', 'encodeAsync', 'inspect', 'simd', 'validate', 'validateAsync']);
  // every export of the CommonJS face, named
  assert.deepEqual(Object.keys(dynamic).filter((name) => name !== 'default').sort(), Object.keys(require('unwoff2')).sort());
  assert.equal(dynamic.backend, require('unwoff2').backend);
  assert.equal(dynamic.decodeAsync, require('unwoff2').decodeAsync);
  assert.equal(dynamic.encodeAsync, require('unwoff2').encodeAsync);
  assert.equal(simd, require('unwoff2').simd);
  assert.equal(require('unwoff2/package.json').name, 'unwoff2');
});

test('the imported decode decodes', () => {
  const woff2 = readFileSync(new URL('../fixtures/source-code-pro-it-otf.woff2', import.meta.url));
  const font = decode(woff2);
  assert.ok(Buffer.isBuffer(font));
  assert.equal(font.toString('latin1', 0, 4), 'OTTO');
  assert.throws(() => decode(Buffer.alloc(48)), { code: 'Invalid', message: 'Invalid magic word' });
});
