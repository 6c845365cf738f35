'use strict';
// decodeAsync on top of a backend's asynchronous decode. This is the one
// place where an asynchronous call reads its options and handles `signal`,
// so that every backend aborts the same way. The options object itself goes
// to the backend unchanged, whose decode reads its other options (the same
// reader for decode and decodeAsync).
//
// A backend provides start(input, options, abortable), which copies what it
// needs of the input before it returns and gives back { promise, abort }:
//   - promise fulfils with the decoded Buffer or rejects with the error that
//     decode throws for the same arguments; once abort() has been called it
//     fulfils with undefined instead, whatever the decode did;
//   - abort() returns true when the decode had not started (it never will),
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

function createDecodeAsync(start) {
  return function decodeAsync(input, options = undefined) {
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
}

// The promise of a call with a signal. On an abort it rejects at once; the
// decode, if it is under way, runs to its end on its own thread and its
// result is dropped there.
function abortable(task, signal) {
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      reject(new AbortError(undefined, { cause: signal.reason }));
      try {
        task.abort();
      } catch {
        // Nothing to report: the decode runs on, and this promise has
        // rejected, so its result is dropped here all the same.
      }
    };
    signal.addEventListener('abort', onAbort, { once: true });
    task.promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

module.exports = { createDecodeAsync, AbortError };
