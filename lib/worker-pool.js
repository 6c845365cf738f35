'use strict';
// A start(name, bytes, options, abortable) for lib/api.js that runs the
// operations on worker threads: for a backend whose calls run on the
// calling thread (the WebAssembly one), so that the asynchronous forms keep
// the event loop free with it too. Each worker loads the backend's module
// itself (its own instance, its own memory) and runs one call at a time;
// calls wait in a queue here until a worker is free, so that an abort while
// queued takes the call out before any worker sees it.

const os = require('node:os');
const { Worker } = require('node:worker_threads');

// The worker: the module's function of each operation of the list, by name,
// called with the bytes and the checked options; a result handed back with
// its memory (transferred where the result owns all of it) or as the
// string it is, an error as its name, code and message (and a strict
// refusal's conformance).
//
// state[CLOSING] and state[BUSY] are shared with every worker: once the
// process exits, no worker starts a call, and the exit waits for the calls
// under way. A worker stopped in the middle of one can abort the whole
// process as it goes: Node.js 20 asserts when a thread ends between making
// a zlib handle and initialising it ("close before init"), and the
// WebAssembly backend's calls make one every time.
const CLOSING = 0;
const BUSY = 1;
const EXIT_WAIT_MS = 5000; // our limit: what an exit waits at most
const WORKER_SOURCE = `
const { parentPort, workerData } = require('node:worker_threads');
const backend = require(workerData.modulePath);
const calls = new Map(workerData.names.map((name) => [name, backend[name]]));
const state = new Int32Array(workerData.state);
parentPort.on('message', ({ name, bytes, options }) => {
  Atomics.add(state, ${BUSY}, 1);
  try {
    if (Atomics.load(state, ${CLOSING}) === 1) return;
    let out;
    try {
      out = calls.get(name)(bytes, options);
    } catch (err) {
      parentPort.postMessage({ error: { name: err.name, code: err.code, message: err.message, conformance: err.conformance } });
      return;
    }
    if (typeof out === 'string') {
      parentPort.postMessage({ result: out });
      return;
    }
    const whole = out.byteOffset === 0 && out.byteLength === out.buffer.byteLength && !(out.buffer instanceof SharedArrayBuffer);
    const result = whole ? out : new Uint8Array(out);
    parentPort.postMessage({ result }, [result.buffer]);
  } finally {
    Atomics.sub(state, ${BUSY}, 1);
    Atomics.notify(state, ${BUSY});
  }
});
`;

// Once per process: at its exit, stops every pool's workers from starting
// calls and waits for those under way.
const pools = new Set();
let exitHooked = false;
function hookExit(state) {
  pools.add(state);
  if (exitHooked) return;
  exitHooked = true;
  process.once('exit', () => {
    for (const s of pools) Atomics.store(s, CLOSING, 1);
    const deadline = Date.now() + EXIT_WAIT_MS;
    for (const s of pools) {
      for (let busy; (busy = Atomics.load(s, BUSY)) > 0 && Date.now() < deadline;) Atomics.wait(s, BUSY, busy, 10);
    }
  });
}

function errorFrom({ name, code, message, conformance }) {
  const err = name === 'TypeError' ? new TypeError(message) : name === 'RangeError' ? new RangeError(message) : new Error(message);
  if (code !== undefined) err.code = code;
  if (conformance !== undefined) err.conformance = conformance;
  return err;
}

function resultFrom(result) {
  return typeof result === 'string' ? result : Buffer.from(result.buffer, result.byteOffset, result.byteLength);
}

// modulePath: a module with a function of each operation's name, (bytes,
// options) => its result; operations: the list (lib/operations.js) whose
// calls the workers run; size: the number of workers at most, shared by
// all calls.
function createWorkerPool({ modulePath, operations, size = Math.min(os.availableParallelism(), 4) }) {
  const names = operations.map((op) => op.name);
  const idle = [];
  const queue = [];
  let workers = 0;
  const state = new Int32Array(new SharedArrayBuffer(8));

  function spawn() {
    hookExit(state);
    const worker = new Worker(WORKER_SOURCE, { eval: true, workerData: { modulePath, names, state: state.buffer } });
    workers++;
    worker.on('message', (reply) => {
      const task = worker.task;
      worker.task = null;
      if (!task.aborted) {
        if (reply.error) task.reject(errorFrom(reply.error));
        else task.resolve(resultFrom(reply.result));
      }
      release(worker);
    });
    // A worker that fails takes its task down with it; the next task gets
    // a new worker.
    worker.on('error', (err) => {
      const task = worker.task;
      worker.task = null;
      if (task && !task.aborted) task.reject(err);
    });
    worker.on('exit', () => {
      workers--;
      const at = idle.indexOf(worker);
      if (at !== -1) idle.splice(at, 1);
      dispatch();
    });
    return worker;
  }

  function release(worker) {
    idle.push(worker);
    // An idle worker does not keep the process alive.
    worker.unref();
    dispatch();
  }

  function dispatch() {
    while (queue.length > 0) {
      let worker = idle.pop();
      if (worker === undefined) {
        if (workers >= size) return;
        worker = spawn();
      }
      const task = queue.shift();
      worker.task = task;
      task.started = true;
      worker.ref();
      worker.postMessage({ name: task.name, bytes: task.bytes, options: task.options }, [task.bytes.buffer]);
      task.bytes = null;
    }
  }

  return function start(name, bytes, options) {
    if (!names.includes(name)) throw new Error(`unwoff2: the worker pool has no operation ${name}`);
    // The copy is made now, so that the caller may change its memory at
    // once; it is then transferred to the worker, not copied again.
    const copy = new Uint8Array(bytes.byteLength);
    copy.set(bytes);
    let task;
    const promise = new Promise((resolve, reject) => {
      task = { name, bytes: copy, options, resolve, reject, started: false, aborted: false };
    });
    queue.push(task);
    dispatch();
    return {
      promise,
      abort(error) {
        if (task.aborted) return false;
        task.aborted = true;
        // Settled by the worker already: this rejection changes nothing.
        task.reject(error);
        if (task.started) return false;
        queue.splice(queue.indexOf(task), 1);
        return true;
      },
    };
  };
}

module.exports = { createWorkerPool };
