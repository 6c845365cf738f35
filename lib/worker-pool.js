'use strict';
// A start(call, input, options) for createAsync (lib/decode-async.js) that
// decodes or encodes on worker threads: for a backend whose decode and
// encode run on the calling thread (the WebAssembly one), so that
// decodeAsync and encodeAsync keep the event loop free with it too. Each
// worker loads the backend's module itself (its own instance, its own
// memory) and runs one call at a time; inputs wait in a queue here until a
// worker is free, so that an abort while queued takes the input out before
// any worker sees it.

const os = require('node:os');
const { Worker } = require('node:worker_threads');

// The worker: decode(input, options) or encode(input, options) of the
// module, the result handed back with its memory (transferred where the
// result owns all of it), an error as its code and message.
//
// state[CLOSING] and state[BUSY] are shared with every worker: once the
// process exits, no worker starts a call, and the exit waits for the calls
// under way. A worker stopped in the middle of one can abort the whole
// process as it goes: Node.js 20 asserts when a thread ends between making
// a zlib handle and initialising it ("close before init"), and the
// WebAssembly backend's decode and encode make one on every call.
const CLOSING = 0;
const BUSY = 1;
const EXIT_WAIT_MS = 5000; // our limit: what an exit waits at most
const WORKER_SOURCE = `
const { parentPort, workerData } = require('node:worker_threads');
const backend = require(workerData.modulePath);
const calls = { decode: backend.decode, encode: backend.encode };
const state = new Int32Array(workerData.state);
parentPort.on('message', ({ call, input, options }) => {
  Atomics.add(state, ${BUSY}, 1);
  try {
    if (Atomics.load(state, ${CLOSING}) === 1) return;
    let out;
    try {
      out = calls[call](input, options);
    } catch (err) {
      parentPort.postMessage({ error: { name: err.name, code: err.code, message: err.message } });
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

function errorFrom({ name, code, message }) {
  const err = name === 'TypeError' ? new TypeError(message) : name === 'RangeError' ? new RangeError(message) : new Error(message);
  if (code !== undefined) err.code = code;
  return err;
}

// modulePath: a module whose decode(input, options) and encode(input,
// options) the workers call; checkArguments(call, input, options): run on
// the calling thread before the input is copied, throwing what the call
// throws for arguments it refuses (a worker only ever sees a Uint8Array, so
// only this can tell), and leaving an ArrayBuffer view, an ArrayBuffer or a
// SharedArrayBuffer; size: the number of workers at most, shared by both
// calls.
function createWorkerPool({ modulePath, checkArguments, size = Math.min(os.availableParallelism(), 4) }) {
  const idle = [];
  const queue = [];
  let workers = 0;
  const state = new Int32Array(new SharedArrayBuffer(8));

  function spawn() {
    hookExit(state);
    const worker = new Worker(WORKER_SOURCE, { eval: true, workerData: { modulePath, state: state.buffer } });
    workers++;
    worker.on('message', (reply) => {
      const task = worker.task;
      worker.task = null;
      if (!task.aborted) {
        if (reply.error) task.reject(errorFrom(reply.error));
        else task.resolve(Buffer.from(reply.result.buffer, reply.result.byteOffset, reply.result.byteLength));
      } else {
        task.resolve(undefined);
      }
      release(worker);
    });
    // A worker that fails takes its task down with it; the next task gets
    // a new worker.
    worker.on('error', (err) => {
      const task = worker.task;
      worker.task = null;
      if (task) task.aborted ? task.resolve(undefined) : task.reject(err);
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
      worker.postMessage({ call: task.call, input: task.input, options: task.options }, [task.input.buffer]);
      task.input = null;
    }
  }

  // call: 'decode' or 'encode'.
  return function start(call, input, options) {
    checkArguments(call, input, options);
    // The copy is made now, so that the caller may change its memory at
    // once; it is then transferred to the worker, not copied again.
    const bytes = ArrayBuffer.isView(input) ? new Uint8Array(input.buffer, input.byteOffset, input.byteLength) : new Uint8Array(input);
    const copy = new Uint8Array(bytes.byteLength);
    copy.set(bytes);
    // The signal stays here; the other options go to the worker's decode.
    let workerOptions = options;
    if (options !== undefined && options !== null && typeof options === 'object' && 'signal' in options) {
      const { signal, ...rest } = options;
      workerOptions = rest;
    }
    let task;
    const promise = new Promise((resolve, reject) => {
      task = { call, input: copy, options: workerOptions, resolve, reject, started: false, aborted: false };
    });
    queue.push(task);
    dispatch();
    return {
      promise,
      abort() {
        const queued = !task.started && !task.aborted;
        task.aborted = true;
        if (!queued) return false;
        queue.splice(queue.indexOf(task), 1);
        task.resolve(undefined);
        return true;
      },
    };
  };
}

module.exports = { createWorkerPool };
