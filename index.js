'use strict';
// The package: the functions of every operation (lib/operations.js), made by
// lib/api.js over one backend, chosen when the package is first loaded: the
// native module where one loads (lib/native.js), its asynchronous calls on
// libuv's thread pool, else the WebAssembly module (lib/wasm.js), which runs
// wherever Node.js does, its asynchronous calls on worker threads
// (lib/worker-pool.js). UNWOFF2_BACKEND=native or =wasm (in any case)
// forces one. `backend` names the one in use, `simd` its point loop.
//
// Every copy of this file that a process evaluates (a test runner's module
// registry, `delete require.cache`) makes functions of its own over the same
// modules; each call is its own, so copies never touch each other's calls.

const { operations } = require('./lib/operations');
const { createApi } = require('./lib/api');
const { loadNative, nativeError } = require('./lib/native');
const { createWorkerPool } = require('./lib/worker-pool');

// The WebAssembly backend: its calls in this thread, its asynchronous calls
// on worker threads of its own, each with an instance of the module.
function wasmBackend() {
  const wasm = require('./lib/wasm');
  const start = createWorkerPool({ modulePath: require.resolve('./lib/wasm'), operations });
  return { name: 'wasm', simd: wasm.simd, calls: wasm, start };
}

// UNWOFF2_BACKEND's values, in any case; unset or empty chooses.
const BACKENDS = ['native', 'wasm'];

function chooseBackend() {
  const given = process.env.UNWOFF2_BACKEND ?? '';
  const forced = given.toLowerCase();
  if (forced !== '' && !BACKENDS.includes(forced)) {
    throw new Error(`unwoff2: UNWOFF2_BACKEND must be one of ${BACKENDS.map((b) => `"${b}"`).join(', ')} ` +
      `(in any case), or unset to choose; not "${given}"`);
  }
  if (forced !== 'wasm') {
    const native = loadNative(operations);
    if (native.backend) return native.backend;
    if (forced === 'native') throw nativeError(native.failures);
  }
  return wasmBackend();
}

const backend = chooseBackend();

module.exports = { ...createApi(operations, backend), backend: backend.name, simd: backend.simd };
