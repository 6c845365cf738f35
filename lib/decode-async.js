'use strict';
// decodeAsync and encodeAsync on top of a backend's asynchronous decode and
// encode. This is the one place where an asynchronous call handles
// `signal`, so that every backend and both calls abort the same way. The
// options object itself goes to start unchanged, which reads the other
// options with the same reader as the synchronous call.
//
// A backend provides start(input, options, abortable), which copies what it
// needs of the input before it returns and gives back { promise, abort }:
//   - promise fulfils with the result Buffer or rejects with the error that
//     the synchronous call throws for the same arguments; once abort() has
//     been called it fulfils with undefined instead, whatever the work did;
//   - abort() returns true when the work had not started (it never will),
//     false when it is under way or done (its result is dropped). It is only
//     asked for when `abortable` is true (the call has a signal), so that a
//     backend may skip what makes a call abortable otherwise.
// start may throw; what it throws becomes the rejection.

// The error of an aborted call, shaped like Node.js's own (fs.readFile and
// timers/promises reject with one): name "AbortError", code "ABORT_ERR",
// the signal's reason as its cause.
class AbortError extends Error {
  constructor(message = 'The operation was aborted', options = undefined) {
    super(message, options);
    this.code = 'ABORT_ERR';
    this.name = 'AbortError';
  }
}

// Node.js's own check for an options.signal: anything with an `aborted`
// property passes, so that signals of other realms do too.
function isAbortSignal(signal) {
  return signal !== null && typeof signal === 'object' && 'aborted' in signal;
}

function invalidSignal(signal) {
  const err = new TypeError(
    `The "options.signal" property must be an instance of AbortSignal. Received ${signal === null ? 'null' : typeof signal}`,
  );
  err.code = 'ERR_INVALID_ARG_TYPE';
  return err;
}

// The asynchronous call `name` (its function's name) over `start`.
function createAsync(name, start) {
  const call = function (input, options = undefined) {
    // Whatever goes wrong here becomes a rejection: the call never throws.
    try {
      const signal = options === undefined || options === null ? undefined : options.signal;
      // Without a signal the backend's promise is the call's.
      if (signal === undefined) return start(input, options, false).promise;
      if (!isAbortSignal(signal)) throw invalidSignal(signal);
      if (signal.aborted) throw new AbortError(undefined, { cause: signal.reason });
      return abortable(start(input, options, true), signal);
    } catch (err) {
      return Promise.reject(err);
    }
  };
  Object.defineProperty(call, 'name', { value: name });
  return call;
}

// The promise of a call with a signal. On an abort it rejects at once; the
// work, if it is under way, runs to its end on its own thread and its
// result is dropped there.
function abortable(task, signal) {
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      reject(new AbortError(undefined, { cause: signal.reason }));
      try {
        task.abort();
      } catch {
        // Nothing to report: the work runs on, and this promise has
        // rejected, so its result is dropped here all the same.
      }
    };
    signal.addEventListener('abort', onAbort, { once: true });
    // The listener goes before the promise settles, so that nothing that
    // awaits the call sees it still there.
    const settle = (to) => (value) => {
      signal.removeEventListener('abort', onAbort);
      to(value);
    };
    task.promise.then(settle(resolve), settle(reject));
  });
}

module.exports = { createAsync, AbortError };
