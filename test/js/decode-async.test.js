'use strict';
// decodeAsync: the same results and errors as decode, its signal in each
// state a call can be in, callers that change their Buffer while the decode
// runs, and a process that exits with calls pending. What needs a process
// of its own (a thread pool of one thread, a caller scribbling thousands of
// times, an exit) runs in a child.
//
// Each behaviour is tested on both ways of running decodes off the event
// loop: the package's decodeAsync (with the native module, on libuv's thread
// pool), and the worker threads of lib/worker-pool.js (what the WebAssembly
// backend, which has no threads of its own, decodes on), here running the
// package's decode in each worker. Run with UNWOFF2_BACKEND=wasm, the
// package's own decodeAsync is the worker pool over WebAssembly.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { getEventListeners } = require('node:events');

const root = path.join(__dirname, '..', '..');
const { decode } = require(root);

// Each implementation as an expression that gives a decodeAsync, for this
// process and for the children alike (`root` defined).
const PACKAGE = `the package (${require(root).backend})`;
const IMPLEMENTATIONS = {
  [PACKAGE]: 'require(root).decodeAsync',
  'worker threads': `(() => {
    const { operations } = require(root + '/lib/operations');
    const { createApi } = require(root + '/lib/api');
    const { createWorkerPool } = require(root + '/lib/worker-pool');
    const start = createWorkerPool({ modulePath: root, operations, size: 4 });
    return createApi(operations, { calls: require(root), start }).decodeAsync;
  })()`,
};
const implementation = (name) => new Function('root', 'require', `return ${IMPLEMENTATIONS[name]};`)(root, require);

const fixtures = path.join(__dirname, '..', 'fixtures');
const FIXTURES = ['katex-main-regular', 'font-awesome-4-webfont', 'source-code-pro-it-otf'];
const inputs = FIXTURES.map((f) => fs.readFileSync(path.join(fixtures, `${f}.woff2`)));
const katex = inputs[0];

// What decode throws for these arguments.
function thrownBy(...args) {
  try {
    decode(...args);
  } catch (err) {
    return err;
  }
  assert.fail(`decode(${args.map(String).join(', ')}) did not throw`);
}

// Runs `source` in a child Node.js process (CommonJS; `root`, `fixtures`,
// the implementation's `decodeAsync` and its expression `implementation`
// defined), with `env` added to the environment.
function child(name, source, { env = {}, args = [] } = {}) {
  const prelude = `const root = ${JSON.stringify(root)}; const fixtures = ${JSON.stringify(fixtures)};\n` +
    `const implementation = ${JSON.stringify(IMPLEMENTATIONS[name])};\n` +
    `const decodeAsync = ${IMPLEMENTATIONS[name]};\n`;
  const r = spawnSync(process.execPath, [...args, '-e', prelude + source], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: 120_000,
  });
  assert.equal(r.error, undefined);
  return r;
}

// Blocks the event loop's thread (not the pool's) for `ms`.
const blockEventLoop = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

// The rejection of an aborted call: Node.js's AbortError shape, with the
// signal's reason as cause.
function abortedBy(reason) {
  return (err) => {
    assert.ok(err instanceof Error);
    assert.equal(err.name, 'AbortError');
    assert.equal(err.code, 'ABORT_ERR');
    assert.equal(err.message, 'The operation was aborted');
    assert.equal(err.cause, reason);
    return true;
  };
}

// What became of a promise: its value, or the error it rejected with.
const outcome = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

test('the native work: cancelled while queued it never starts, aborted once started its result is dropped', () => {
  // One pool thread, kept busy by a key derivation: the decodes queued
  // behind it have not started when they are aborted.
  const r = child(PACKAGE, `
    const assert = require('node:assert/strict');
    const crypto = require('node:crypto');
    const fs = require('node:fs');
    const binding = require(require(root + '/scripts/common').builtModule);
    const input = fs.readFileSync(fixtures + '/font-awesome-4-webfont.woff2');
    const outcome = ${outcome.toString()};
    const aborted = new Error('aborted');
    (async () => {
      let derived = false;
      const busy = new Promise((resolve) => crypto.pbkdf2('k', 's', 300000, 32, 'sha512', () => resolve(derived = true)));
      // Each abortable call comes with an abort function of its own.
      const queued = Array.from({ length: 20 }, () => binding.decodeAsync(input, undefined, true));
      const outcomes = queued.map(([promise]) => outcome(promise));
      assert.deepEqual(queued.map(([, abort]) => abort(aborted)), queued.map(() => true));
      // through the package: queued, aborted, rejected at once
      const controller = new AbortController();
      const viaPackage = decodeAsync(input, { signal: controller.signal });
      controller.abort();
      await assert.rejects(viaPackage, { name: 'AbortError' });
      assert.equal(derived, false, 'the pool was not busy');
      // a cancelled decode's own promise rejects with what its abort was given
      assert.deepEqual(await Promise.all(outcomes), queued.map(() => ({ error: aborted })));
      await busy;

      // Started: the pool has run it while the event loop was blocked.
      const [started, abortStarted] = binding.decodeAsync(input, undefined, true);
      const startedOutcome = outcome(started);
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
      assert.equal(abortStarted(aborted), false);
      assert.deepEqual(await startedOutcome, { error: aborted });
      // aborting twice, or after the end, is harmless
      assert.equal(abortStarted(new Error('again')), false);
      const [done, abortDone] = binding.decodeAsync(input, undefined, true);
      assert.ok(Buffer.isBuffer(await done));
      assert.equal(abortDone(aborted), false);
      // a call that is not abortable gives its promise alone
      const plain = binding.decodeAsync(input);
      assert.ok(plain instanceof Promise);
      assert.ok(Buffer.isBuffer(await plain));
      process.stdout.write('ok');
    })().catch((err) => { console.error(err); process.exitCode = 1; });
  `, { env: { UV_THREADPOOL_SIZE: '1' } });
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, 'ok');
  assert.equal(r.status, 0);
});

test('the worker pool: aborted while queued no worker sees it, aborted once started its result is dropped', async () => {
  const { operations } = require('../../lib/operations');
  const { createWorkerPool } = require('../../lib/worker-pool');
  const pool = createWorkerPool({ modulePath: root, operations, size: 1 });
  const start = (input) => pool('decode', input, undefined, true);
  const input = inputs[1];
  const aborted = new Error('aborted');
  // The one worker takes the first task; the others wait in the queue.
  const first = start(input);
  const queued = Array.from({ length: 10 }, () => start(input));
  const outcomes = queued.map((t) => outcome(t.promise));
  assert.deepEqual(queued.map((t) => t.abort(aborted)), queued.map(() => true));
  assert.deepEqual(await Promise.all(outcomes), queued.map(() => ({ error: aborted })));
  assert.ok((await first.promise).equals(decode(input)));
  // Started: the worker has decoded while the event loop was blocked.
  const started = start(input);
  const startedOutcome = outcome(started.promise);
  blockEventLoop(200);
  assert.equal(started.abort(aborted), false);
  assert.deepEqual(await startedOutcome, { error: aborted });
  assert.equal(started.abort(aborted), false);
  // the worker goes on with the next task
  const after = start(input);
  assert.ok((await after.promise).equals(decode(input)));
  assert.equal(after.abort(aborted), false);
});

for (const name of Object.keys(IMPLEMENTATIONS)) {
  const decodeAsync = implementation(name);

  test(`${name}: results equal decode, many calls pending at once, each with a Buffer of its own`, async () => {
    const expected = inputs.map((b) => decode(b));
    const calls = [];
    for (let i = 0; i < 300; i++) {
      const k = i % inputs.length;
      // a Buffer, a plain Uint8Array, a slice at an odd offset, a DataView
      // over it and a whole ArrayBuffer
      const sliced = Buffer.concat([Buffer.from([7]), inputs[k]]).subarray(1);
      const view = new DataView(sliced.buffer, sliced.byteOffset, sliced.length);
      const input = [inputs[k], new Uint8Array(inputs[k]), sliced, view, new Uint8Array(inputs[k]).buffer][i % 5];
      calls.push(decodeAsync(input).then((out) => ({ k, out })));
    }
    const results = await Promise.all(calls);
    const seen = new Set();
    for (const { k, out } of results) {
      assert.ok(Buffer.isBuffer(out));
      assert.ok(out.equals(expected[k]), `output of ${FIXTURES[k]}`);
      // the font and nothing else, as decode gives it
      assert.equal(out.byteOffset, 0);
      assert.equal(out.buffer.byteLength, out.length);
      assert.ok(!seen.has(out.buffer), 'two calls share memory');
      seen.add(out.buffer);
    }
  });

  test(`${name}: errors: the promise rejects with the code and message that decode throws, the call never throws`, async () => {
    const flavor = Buffer.from(katex);
    flavor.write('true', 4, 'latin1');
    const cases = [
      { name: 'no argument', args: [] },
      { name: 'a number', args: [42] },
      { name: 'an object', args: [{}] },
      { name: 'a string', args: ['wOF2'] },
      { name: 'empty', args: [Buffer.alloc(0)] },
      { name: 'all zeros', args: [Buffer.alloc(48)] },
      { name: 'flavor true', args: [flavor] },
      { name: 'stream cut short', args: [katex.subarray(0, katex.length - 100)] },
      // decode's options, read the same way, beside a signal
      { name: 'maxOutputLength below the font', args: [katex, { maxOutputLength: 1000 }] },
      { name: 'maxOutputLength not a number', args: [katex, { maxOutputLength: '1000' }] },
      { name: 'maxOutputLength 0', args: [katex, { maxOutputLength: 0 }] },
    ];
    for (const c of cases) {
      const expected = thrownBy(...c.args);
      let promise;
      assert.doesNotThrow(() => (promise = decodeAsync(...c.args)), c.name);
      await assert.rejects(promise, (err) => {
        assert.ok(err instanceof Error, c.name);
        assert.equal(err.code, expected.code, c.name);
        assert.equal(err.message, expected.message, c.name);
        return true;
      });
      if (c.args[1]) {
        const signal = new AbortController().signal;
        await assert.rejects(decodeAsync(c.args[0], { ...c.args[1], signal }), { code: expected.code, message: expected.message });
      }
    }
    // a signal that is not one
    for (const signal of [null, 5, 'abort', {}]) {
      await assert.rejects(decodeAsync(katex, { signal }), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
    }
    // options as decode takes them: none, an object without a signal, a
    // limit that the font keeps to, with a signal
    assert.ok((await decodeAsync(katex, {})).equals(decode(katex)));
    assert.ok((await decodeAsync(katex, undefined)).equals(decode(katex)));
    const length = decode(katex).length;
    const signal = new AbortController().signal;
    assert.ok((await decodeAsync(katex, { maxOutputLength: length, signal })).equals(decode(katex)));
  });

  test(`${name}: a signal aborted before the call: rejects at once, without a trip to the thread pool`, async () => {
    const reason = new Error('no longer needed');
    const signal = AbortSignal.abort(reason);
    let settled = false;
    const promise = decodeAsync(katex, { signal }).finally(() => (settled = true));
    // Only microtasks run here: a decode on the pool could not have come back.
    for (let i = 0; i < 5; i++) await null;
    assert.equal(settled, true);
    await assert.rejects(promise, abortedBy(reason));
    // the abort wins over a bad input: nothing is looked at
    await assert.rejects(decodeAsync(42, { signal }), abortedBy(reason));
  });

  test(`${name}: signal-like objects that pass the check leave no rejection unhandled; an abort while the options are read aborts`, async () => {
    const unhandled = [];
    const onUnhandled = (err) => unhandled.push(err);
    process.on('unhandledRejection', onUnhandled);
    try {
      // no addEventListener: rejects with what calling it threw, as Node.js's own APIs do
      await assert.rejects(decodeAsync(Buffer.alloc(48), { signal: { aborted: false } }), { name: 'TypeError' });
      // no removeEventListener: the call settles all the same
      const listening = { aborted: false, addEventListener() {} };
      assert.ok((await decodeAsync(katex, { signal: listening })).equals(decode(katex)));
      await assert.rejects(decodeAsync(Buffer.alloc(48), { signal: listening }), { code: 'Invalid' });
      // whatever the work of each call does, it has done by now
      await new Promise((resolve) => setTimeout(resolve, 200));
    } finally {
      process.off('unhandledRejection', onUnhandled);
    }
    assert.deepEqual(unhandled, []);
    const controller = new AbortController();
    const options = {
      signal: controller.signal,
      get maxOutputLength() {
        controller.abort();
        return undefined;
      },
    };
    await assert.rejects(decodeAsync(katex, options), abortedBy(controller.signal.reason));
    assert.equal(getEventListeners(controller.signal, 'abort').length, 0);
  });

  test(`${name}: a signal aborted while the decode runs: rejects with AbortError, the result is dropped`, async () => {
    const controller = new AbortController();
    const promise = decodeAsync(inputs[1], { signal: controller.signal });
    // The pool decodes meanwhile; its completion cannot reach the event loop.
    blockEventLoop(100);
    controller.abort();
    await assert.rejects(promise, abortedBy(controller.signal.reason));
    assert.equal(getEventListeners(controller.signal, 'abort').length, 0);
  });

  test(`${name}: one signal for many calls: its listener goes when each call ends, an abort afterwards changes nothing`, async () => {
    const controller = new AbortController();
    const { signal } = controller;
    const results = await Promise.all(inputs.map((b) => decodeAsync(b, { signal })));
    assert.equal(getEventListeners(signal, 'abort').length, 0);
    controller.abort();
    for (const [k, out] of results.entries()) assert.ok(out.equals(decode(inputs[k])));
    // a failure also removes the listener
    const other = new AbortController();
    await assert.rejects(decodeAsync(Buffer.alloc(48), { signal: other.signal }), { code: 'Invalid' });
    assert.equal(getEventListeners(other.signal, 'abort').length, 0);
  });

  test(`${name}: a caller that scribbles over, detaches or reuses its Buffer while decodes run gets the original bytes decoded`, () => {
    // Each call's input is a fresh copy of a fixture that the caller then
    // changes at once and again on every turn of the event loop until the
    // call settles: random bytes, another font, or its memory detached (moved
    // to an ArrayBuffer that is dropped and collected). The result must be
    // exactly the decode of the bytes the call was given.
    const r = child(name, `
      const assert = require('node:assert/strict');
      const crypto = require('node:crypto');
      const fs = require('node:fs');
      const { setImmediate: turn } = require('node:timers/promises');
      const { decode } = require(root);
      const names = ['katex-main-regular', 'font-awesome-4-webfont', 'source-code-pro-it-otf'];
      const fonts = names.map((n) => fs.readFileSync(fixtures + '/' + n + '.woff2'));
      const expected = fonts.map((b) => decode(b));
      const CALLS = 3000, IN_FLIGHT = 32;
      let next = 0, bad = 0;
      async function caller() {
        while (next < CALLS) {
          const i = next++;
          const k = i % fonts.length;
          const input = Buffer.from(fonts[k]);
          let settled = false;
          const call = decodeAsync(input).then((out) => out.equals(expected[k]), () => false)
            .finally(() => (settled = true));
          const how = i % 3;
          do {
            if (how === 0) crypto.randomFillSync(input);
            else if (how === 1) input.set(fonts[(k + 1) % fonts.length].subarray(0, input.length));
            else if (input.length > 0) structuredClone(input.buffer, { transfer: [input.buffer] });
            if (i % 64 === 0) globalThis.gc();
            await turn();
          } while (!settled);
          if (!(await call)) bad++;
        }
      }
      Promise.all(Array.from({ length: IN_FLIGHT }, caller)).then(() => {
        assert.equal(next, CALLS);
        process.stdout.write('bad ' + bad);
      });
    `, { args: ['--expose-gc'] });
    assert.equal(r.stderr, '');
    assert.equal(r.stdout, 'bad 0');
    assert.equal(r.status, 0);
  });

  test(`${name}: the process exits while calls are pending, without crashing`, () => {
    const starts = `
      const fs = require('node:fs');
      const input = fs.readFileSync(fixtures + '/font-awesome-4-webfont.woff2');
      const start = (n) => Array.from({ length: n }, (_, i) => {
        const signal = i % 4 === 3 ? AbortSignal.timeout(1) : undefined;
        return decodeAsync(input, { signal }).catch(() => {});
      });
    `;
    const cases = [
      { name: 'exit right after the calls', source: `start(400); process.exit(0);` },
      { name: 'exit once the first result is in', source: `start(400); decodeAsync(input).then(() => process.exit(0));` },
      { name: 'an uncaught exception with calls pending', source: `start(400); setImmediate(() => { throw new Error('boom'); });`, status: 1 },
      {
        // a worker thread that ends with calls pending: its environment goes,
        // the process goes on decoding
        name: 'a worker thread exits with calls pending',
        source: `
          const { Worker } = require('node:worker_threads');
          const workerSource = \`
            const fs = require('node:fs');
            const { workerData } = require('node:worker_threads');
            const decodeAsync = new Function('root', 'require', 'return ' + workerData.implementation)(workerData.root, require);
            const input = fs.readFileSync(workerData.fixtures + '/font-awesome-4-webfont.woff2');
            for (let i = 0; i < 200; i++) decodeAsync(input).catch(() => {});
            setImmediate(() => process.exit(0));
          \`;
          const ends = [0, 1].map((i) => new Promise((resolve) => {
            const w = new Worker(workerSource, { eval: true, workerData: { root, fixtures, implementation } });
            if (i === 1) setImmediate(() => w.terminate());
            w.on('exit', resolve);
          }));
          Promise.all(ends).then(() => decodeAsync(input)).then((out) => {
            if (out.length === 0) process.exitCode = 3;
            else process.stdout.write('ok');
          });
        `,
        stdout: 'ok',
      },
    ];
    for (const c of cases) {
      const r = child(name, starts + c.source);
      assert.equal(r.signal, null, `${c.name}: ended by ${r.signal}\n${r.stderr}`);
      assert.equal(r.status, c.status ?? 0, `${c.name}: status ${r.status}\n${r.stderr}`);
      if (c.status === undefined) assert.equal(r.stderr, '', c.name);
      else assert.match(r.stderr, /boom/, c.name);
      if (c.stdout) assert.equal(r.stdout, c.stdout, c.name);
    }
  });
}
