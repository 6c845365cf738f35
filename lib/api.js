'use strict';
// The package's functions, made from the list of operations
// (lib/operations.js) over a backend: for each operation name(input,
// options), and name + 'Async'(input, options) where it has an asynchronous
// form. Arguments are read here, once, by lib/arguments.js: the options
// first, then the bytes; so a backend only ever receives a Uint8Array and
// the checked options (each option that is set, and each default), or
// undefined when there are none.
//
// A backend is { calls, start }:
//   - calls[name](bytes, options) runs the operation on the calling thread
//     and returns its result, a Buffer ('bytes') or JSON text ('json'), or
//     throws its error;
//   - start(name, bytes, options, abortable) copies what it needs of the
//     bytes before it returns, and gives back { promise, abort }. The
//     promise fulfils with what calls[name] returns for the same arguments,
//     or rejects with what it throws. abort(error), only asked for when
//     `abortable` is true (the call has a signal), is the call's own: it
//     rejects the promise with `error` at once unless the promise has
//     settled, and returns true when the work had not started (it never
//     will), false when it is under way (its result is dropped) or done.
//     start may throw; what it throws becomes the call's rejection.
//
// This is also the one place where an asynchronous call handles `signal`,
// so that every operation on every backend aborts the same way.

const { bytesOf, abortSignal } = require('./arguments');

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

// The reader of an operation's options: the checked options object, or
// undefined when no option is set and none has a default. `calls` are the
// backend's, for the readers of kinds that the core checks. The object has
// no prototype: a backend reads an option that was not set as not set,
// never as a property that something added to Object.prototype, which no
// reader has checked.
function optionsReader({ options }, calls) {
  const names = Object.keys(options);
  const paths = names.map((name) => `options.${name}`);
  const defaults = names.filter((name) => options[name].default !== undefined);
  return (given) => {
    let checked;
    if (given !== null && typeof given === 'object') {
      for (let i = 0; i < names.length; i++) {
        const value = given[names[i]];
        if (value !== undefined) (checked ??= Object.create(null))[names[i]] = options[names[i]].read(value, paths[i], calls);
      }
    }
    for (const name of defaults) {
      checked ??= Object.create(null);
      if (checked[name] === undefined) checked[name] = options[name].default;
    }
    return checked;
  };
}

// How a backend's result becomes the call's value.
function resultMaker(operation) {
  if (operation.result === 'bytes') return null;
  if (operation.result !== 'json') throw new Error(`unwoff2: ${operation.name} has no result kind "${operation.result}"`);
  const finish = operation.finish;
  return finish ? (text, bytes) => finish(JSON.parse(text), bytes) : (text) => JSON.parse(text);
}

function named(name, fn) {
  Object.defineProperty(fn, 'name', { value: name });
  return fn;
}

function syncCall(operation, call, readOptions, makeResult) {
  if (makeResult === null) {
    return named(operation.name, function (input, options) {
      const checked = readOptions(options);
      return call(bytesOf(input), checked);
    });
  }
  return named(operation.name, function (input, options) {
    const checked = readOptions(options);
    const bytes = bytesOf(input);
    return makeResult(call(bytes, checked), bytes);
  });
}

// The asynchronous form. It never throws: whatever goes wrong becomes a
// rejection. A signal is read first: one that is aborted already ends the
// call before anything else is looked at.
function asyncCall(operation, start, readOptions, makeResult) {
  const name = `${operation.name}Async`;
  return named(name, function (input, options = undefined) {
    try {
      const signal = options === undefined || options === null ? undefined : options.signal;
      if (signal !== undefined) {
        abortSignal(signal, 'options.signal');
        if (signal.aborted) throw new AbortError(undefined, { cause: signal.reason });
      }
      const checked = readOptions(options);
      const bytes = bytesOf(input);
      const task = start(operation.name, bytes, checked, signal !== undefined);
      const promise = signal === undefined ? task.promise : abortable(task, signal);
      // A structured result refers to no part of the copy the work read.
      return makeResult === null ? promise : promise.then((text) => makeResult(text, undefined));
    } catch (err) {
      return Promise.reject(err);
    }
  });
}

// The promise of a call with a signal. On an abort it rejects at once; the
// work, if it is under way, runs to its end on its own thread and its
// result is dropped there. The work's own promise is always followed, so
// that a call that ends otherwise leaves no rejection unhandled.
function abortable(task, signal) {
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      const err = new AbortError(undefined, { cause: signal.reason });
      reject(err);
      drop(err);
    };
    const drop = (err) => {
      try {
        task.abort(err);
      } catch {
        // Nothing to report: this promise has rejected, and whatever the
        // backend's promise does now is dropped here.
      }
    };
    // The listener goes before the promise settles, so that nothing that
    // awaits the call sees it still there.
    const settle = (to) => (value) => {
      try {
        signal.removeEventListener('abort', onAbort);
      } catch {
        // a signal-like object without it: nothing to take off
      }
      to(value);
    };
    task.promise.then(settle(resolve), settle(reject));
    try {
      signal.addEventListener('abort', onAbort, { once: true });
    } catch (err) {
      // A signal-like object that takes no listener: the call rejects with
      // what it threw, as Node.js's own APIs do, and its work is dropped.
      reject(err);
      drop(err);
      return;
    }
    // Aborted while the call read its options (by a getter of theirs): the
    // abort event has gone by.
    if (signal.aborted) onAbort();
  });
}

// The functions of every operation of `operations` but the internal ones,
// over `backend`, in the order of the list, each asynchronous form after
// its synchronous one.
function createApi(operations, backend) {
  const api = {};
  for (const operation of operations) {
    if (operation.internal) continue;
    const call = backend.calls[operation.name];
    if (typeof call !== 'function') throw new Error(`unwoff2: the backend has no ${operation.name}`);
    const readOptions = optionsReader(operation, backend.calls);
    const makeResult = resultMaker(operation);
    api[operation.name] = syncCall(operation, call, readOptions, makeResult);
    if (operation.async) api[`${operation.name}Async`] = asyncCall(operation, backend.start, readOptions, makeResult);
  }
  return api;
}

module.exports = { createApi, AbortError };
