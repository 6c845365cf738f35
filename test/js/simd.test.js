'use strict';
// UNWOFF2_SIMD and `simd`: the variable turns vector loops off, never on,
// an unknown value is ignored, and every loop decodes the fixtures to the
// same bytes. Each setting runs in a child process, since the module reads
// the variable once, when it loads.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');

// The loop a fresh process uses with UNWOFF2_SIMD set to `value` (unset for
// undefined) on the native backend (or the one given), and a digest of the
// fixtures as it decodes them.
function child(value, backend = 'native') {
  const env = { ...process.env, UNWOFF2_BACKEND: backend };
  delete env.UNWOFF2_SIMD;
  if (value !== undefined) env.UNWOFF2_SIMD = value;
  const script = `
    const fs = require('node:fs');
    const path = require('node:path');
    const { decode, simd } = require(${JSON.stringify(root)});
    const fixtures = path.join(${JSON.stringify(root)}, 'test', 'fixtures');
    const hash = require('node:crypto').createHash('sha256');
    for (const f of fs.readdirSync(fixtures).filter((n) => n.endsWith('.woff2')).sort()) {
      hash.update(decode(fs.readFileSync(path.join(fixtures, f))));
    }
    process.stdout.write(JSON.stringify({ simd, digest: hash.digest('hex') }));`;
  const r = spawnSync(process.execPath, ['-e', script], { env, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

test('UNWOFF2_SIMD turns vector loops off, never on, and every loop writes the same bytes', () => {
  const fastest = child(undefined);
  assert.ok(['avx512', 'avx2', 'neon', 'portable'].includes(fastest.simd), fastest.simd);
  // What each setting runs, given the fastest loop of this CPU.
  const expected = {
    portable: 'portable',
    avx2: fastest.simd === 'avx512' ? 'avx2' : fastest.simd,
    avx512: fastest.simd,
    neon: fastest.simd,
    'no-such-loop': fastest.simd,
    '': fastest.simd,
  };
  for (const [value, simd] of Object.entries(expected)) {
    const got = child(value);
    assert.equal(got.simd, simd, `UNWOFF2_SIMD=${value}`);
    assert.equal(got.digest, fastest.digest, `UNWOFF2_SIMD=${value} decodes to other bytes`);
  }
  // The WebAssembly backend runs its SIMD128 loop, whatever UNWOFF2_SIMD
  // says: it reads no environment.
  const wasm = child('portable', 'wasm');
  assert.equal(wasm.simd, 'simd128');
  assert.equal(wasm.digest, fastest.digest, 'the WebAssembly backend decodes to other bytes');
});
