'use strict';
// encodeAsync: the same results and errors as encode, its signal before and
// during a call, and a caller that changes its Buffer while the encode runs.
// It shares decodeAsync's mechanism (lib/api.js, the binding's async work,
// lib/worker-pool.js), whose every state decode-async.test.js
// goes through; these tests hold encodeAsync to the same behaviour.
//
// As there, each behaviour is tested on the package's encodeAsync and on
// the worker threads of lib/worker-pool.js running the package's encode.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { getEventListeners } = require('node:events');

const root = path.join(__dirname, '..', '..');
const unwoff2 = require(root);
const { encode } = unwoff2;
const { makeTrueTypeFont, buildTtc, makeSmallTrueTypeFont } = require('../support/synth-font');

const PACKAGE = `the package (${unwoff2.backend})`;
const IMPLEMENTATIONS = {
  [PACKAGE]: () => unwoff2.encodeAsync,
  'worker threads': () => {
    const { operations } = require('../../lib/operations');
    const { createApi } = require('../../lib/api');
    const { createWorkerPool } = require('../../lib/worker-pool');
    const start = createWorkerPool({ modulePath: root, operations, size: 4 });
    return createApi(operations, { calls: unwoff2, start }).encodeAsync;
  },
};

const fixtures = path.join(__dirname, '..', 'fixtures');
const fonts = [
  fs.readFileSync(path.join(fixtures, 'katex-main-regular.ttf')),
  fs.readFileSync(path.join(fixtures, 'source-code-pro-it-otf.otf')),
  makeTrueTypeFont({ seed: 5, numGlyphs: 40, composites: 0.2, overlap: 0.2 }),
  buildTtc([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 })]),
];
const large = fs.readFileSync(path.join(fixtures, 'font-awesome-4-webfont.ttf'));

function thrownBy(...args) {
  try {
    encode(...args);
  } catch (err) {
    return err;
  }
  assert.fail('encode did not throw');
}

const blockEventLoop = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

function abortedBy(reason) {
  return (err) => {
    assert.equal(err.name, 'AbortError');
    assert.equal(err.code, 'ABORT_ERR');
    assert.equal(err.cause, reason);
    return true;
  };
}

test('the native encode, queued behind a busy pool thread, is cancelled by its signal and never starts', { skip: unwoff2.backend !== 'native' }, () => {
  const source = `
    const assert = require('node:assert/strict');
    const crypto = require('node:crypto');
    const fs = require('node:fs');
    const { encodeAsync } = require(${JSON.stringify(root)});
    const binding = require(require(${JSON.stringify(root)} + '/scripts/common').builtModule);
    const font = fs.readFileSync(${JSON.stringify(path.join(fixtures, 'katex-main-regular.ttf'))});
    (async () => {
      let derived = false;
      const busy = new Promise((resolve) => crypto.pbkdf2('k', 's', 300000, 32, 'sha512', () => resolve(derived = true)));
      const aborted = new Error('aborted');
      const queued = Array.from({ length: 10 }, () => binding.encodeAsync(font, { quality: 11 }, true));
      const outcomes = queued.map(([promise]) => promise.then((value) => ({ value }), (error) => ({ error })));
      assert.deepEqual(queued.map(([, abort]) => abort(aborted)), queued.map(() => true));
      const controller = new AbortController();
      const viaPackage = encodeAsync(font, { signal: controller.signal });
      controller.abort();
      await assert.rejects(viaPackage, { name: 'AbortError' });
      assert.equal(derived, false, 'the pool was not busy');
      assert.deepEqual(await Promise.all(outcomes), queued.map(() => ({ error: aborted })));
      await busy;
      process.stdout.write('ok');
    })().catch((err) => { console.error(err); process.exitCode = 1; });
  `;
  const r = spawnSync(process.execPath, ['-e', source], {
    env: { ...process.env, UV_THREADPOOL_SIZE: '1' }, encoding: 'utf8', timeout: 120_000,
  });
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, 'ok');
});

for (const name of Object.keys(IMPLEMENTATIONS)) {
  const encodeAsync = IMPLEMENTATIONS[name]();

  test(`${name}: results equal encode, for every input kind and quality, many calls pending at once`, async () => {
    const calls = [];
    for (let i = 0; i < 48; i++) {
      const font = fonts[i % fonts.length];
      const quality = [0, 4, 9][i % 3];
      const sliced = Buffer.concat([Buffer.from([7]), font]).subarray(1);
      const input = [font, new Uint8Array(font), sliced, new DataView(sliced.buffer, sliced.byteOffset, sliced.length),
        new Uint8Array(font).buffer][i % 5];
      calls.push(encodeAsync(input, { quality }).then((out) => ({ out, expected: encode(font, { quality }) })));
    }
    calls.push(encodeAsync(fonts[0]).then((out) => ({ out, expected: encode(fonts[0]) })));
    const seen = new Set();
    for (const { out, expected } of await Promise.all(calls)) {
      assert.ok(Buffer.isBuffer(out));
      assert.ok(out.equals(expected));
      assert.equal(out.byteOffset, 0);
      assert.equal(out.buffer.byteLength, out.length);
      assert.ok(!seen.has(out.buffer), 'two calls share memory');
      seen.add(out.buffer);
    }
  });

  test(`${name}: errors: the promise rejects with what encode throws, the call never throws`, async () => {
    const cases = [
      [],
      [42],
      ['font'],
      [{}],
      [Buffer.alloc(0)],
      [fonts[0].subarray(0, 40)],
      [Buffer.from('wOF2 is not a font at all')],
      [fonts[0], { quality: 12 }],
      [fonts[0], { quality: 1.5 }],
      [fonts[0], { quality: '5' }],
      ['font', { quality: -1 }],
    ];
    for (const args of cases) {
      const expected = thrownBy(...args);
      let promise;
      assert.doesNotThrow(() => (promise = encodeAsync(...args)));
      await assert.rejects(promise, (err) => {
        assert.equal(err.constructor, expected.constructor);
        assert.equal(err.code, expected.code);
        assert.equal(err.message, expected.message);
        return true;
      });
      const signal = new AbortController().signal;
      await assert.rejects(encodeAsync(args[0], { ...args[1], signal }), { code: expected.code, message: expected.message });
    }
    for (const signal of [null, 5, {}]) {
      await assert.rejects(encodeAsync(fonts[2], { signal }), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
    }
    // a second argument that is not an object is ignored, as encode's is
    assert.ok((await encodeAsync(fonts[2], 5)).equals(encode(fonts[2])));
  });

  test(`${name}: a signal aborted before the call rejects at once; one aborted while the encode runs drops its result`, async () => {
    const reason = new Error('no longer needed');
    let settled = false;
    const early = encodeAsync(large, { signal: AbortSignal.abort(reason) }).finally(() => (settled = true));
    for (let i = 0; i < 5; i++) await null;
    assert.equal(settled, true);
    await assert.rejects(early, abortedBy(reason));
    // the abort wins over a bad argument
    await assert.rejects(encodeAsync(42, { quality: 99, signal: AbortSignal.abort(reason) }), abortedBy(reason));

    const controller = new AbortController();
    const running = encodeAsync(large, { signal: controller.signal });
    blockEventLoop(50);
    controller.abort();
    await assert.rejects(running, abortedBy(controller.signal.reason));
    assert.equal(getEventListeners(controller.signal, 'abort').length, 0);

    // a call that ends first keeps its result; its listener is gone
    const later = new AbortController();
    const out = await encodeAsync(fonts[2], { quality: 1, signal: later.signal });
    assert.equal(getEventListeners(later.signal, 'abort').length, 0);
    later.abort();
    assert.ok(out.equals(encode(fonts[2], { quality: 1 })));
  });

  test(`${name}: the font is copied at the call: changing or detaching the caller's Buffer at once changes nothing`, async () => {
    const expected = encode(fonts[1], { quality: 4 });
    const scribbled = Buffer.from(fonts[1]);
    const detached = Buffer.from(fonts[1]);
    const calls = [encodeAsync(scribbled, { quality: 4 }), encodeAsync(detached, { quality: 4 })];
    scribbled.fill(0);
    structuredClone(detached.buffer, { transfer: [detached.buffer] });
    for (const out of await Promise.all(calls)) assert.ok(out.equals(expected));
    // so is the private data, shared memory or not, for calls that wait
    // for a worker too
    for (const privateData of [new Uint8Array(4), new Uint8Array(new SharedArrayBuffer(4))]) {
      privateData.fill(0x41);
      const withPrivate = Array.from({ length: 8 }, () => encodeAsync(fonts[0], { quality: 0, privateData }));
      privateData.fill(0x42);
      const want = encode(fonts[0], { quality: 0, privateData: Buffer.from('AAAA') });
      for (const out of await Promise.all(withPrivate)) assert.ok(out.equals(want));
    }
  });
}
