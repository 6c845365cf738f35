'use strict';
// lib/api.js over a backend of the test's own (test/js/helpers/echo-backend.js):
// an operation declared in a list with an option of every kind and a
// structured result goes through the package's functions, sync and async,
// in this thread and on the worker pool, with no code of its own beyond its
// entry and its runner.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { createApi } = require('../../lib/api');
const { createWorkerPool } = require('../../lib/worker-pool');
const kinds = require('../../lib/arguments');
const backendPath = path.join(__dirname, 'helpers', 'echo-backend.js');
const backend = require(backendPath);

const operations = [
  {
    name: 'echo',
    options: {
      limit: kinds.positiveInteger(),
      level: kinds.integerInRange(0, 3, { default: 2 }),
      strict: kinds.boolean(),
      format: kinds.oneOf(['woff', 'woff2']),
      metadata: kinds.string(),
      privateData: kinds.bytes(),
    },
    result: 'json',
    // the value refers to the bytes the call read, where it has them
    finish: (value, bytes) => ({ ...value, input: bytes }),
    async: true,
  },
];

const overThreads = createApi(operations, { calls: backend, start: createWorkerPool({ modulePath: backendPath, operations, size: 2 }) });
// The same backend's calls, started in this thread.
const here = createApi(operations, {
  calls: backend,
  start: (name, bytes, options) => ({ promise: new Promise((resolve) => resolve(backend[name](bytes, options))) }),
});

test('an operation of the list: its options checked with their defaults, its JSON result parsed and finished', async () => {
  const input = Buffer.from([7, 8, 9]);
  const given = { limit: 5, strict: true, format: 'woff', metadata: '<x/>', privateData: new Uint16Array([1]), other: 'ignored' };
  const checked = { limit: 5, level: 2, strict: true, format: 'woff', metadata: '<x/>', privateData: [1, 0] };
  assert.deepEqual(overThreads.echo(input, given), { length: 3, first: 7, options: checked, where: 'main', input });
  assert.equal(overThreads.echo(input).input, input);
  assert.deepEqual(overThreads.echo(new Uint16Array([1, 2]).buffer).options, { level: 2 });
  // The asynchronous form has no bytes to finish with: it read a copy.
  assert.deepEqual(await overThreads.echoAsync(input, given), { length: 3, first: 7, options: checked, where: 'worker', input: undefined });
  assert.deepEqual(await here.echoAsync(input, { level: 0 }), { length: 3, first: 7, options: { level: 0 }, where: 'main', input: undefined });
  assert.equal(overThreads.echo.name, 'echo');
  assert.equal(overThreads.echoAsync.name, 'echoAsync');
});

test('an operation of the list: the same errors from its sync and async forms, on threads too', async () => {
  const cases = [
    [Buffer.from([1]), { level: 4 }],
    [Buffer.from([1]), { format: 'ttf' }],
    [Buffer.from([1]), { privateData: 'bytes' }],
    [42, {}],
    [Buffer.from([1]), { metadata: 'fail' }],
  ];
  for (const [input, options] of cases) {
    let expected;
    assert.throws(() => overThreads.echo(input, options), (err) => (expected = err) instanceof Error);
    for (const api of [overThreads, here]) {
      await assert.rejects(api.echoAsync(input, options), (err) => {
        assert.equal(err.constructor, expected.constructor);
        assert.deepEqual([err.code, err.message], [expected.code, expected.message]);
        return true;
      });
    }
  }
  // an abort on the threads, as on any backend
  const controller = new AbortController();
  const call = overThreads.echoAsync(Buffer.from([1]), { signal: controller.signal });
  controller.abort();
  await assert.rejects(call, { name: 'AbortError' });
});

test('a backend that lacks an operation of the list, or a result of no known kind, is refused at once', () => {
  assert.throws(() => createApi(operations, { calls: {}, start: () => {} }), /the backend has no echo/);
  assert.throws(() => createApi([{ ...operations[0], result: 'xml' }], { calls: backend, start: () => {} }), /no result kind "xml"/);
});
