'use strict';
// The package's operations, each declared once. Everything that runs an
// operation goes through this list: lib/api.js makes the package's
// functions from it, and each backend runs an entry by its name, the
// native module through its own entry of that name (src/node/operations.cc),
// the WebAssembly backend through a runner of that name (lib/wasm.js),
// whose worker threads (lib/worker-pool.js) take the same names.
//
// An entry:
//   - name: the function's name; an asynchronous form is name + 'Async'.
//   - options: the options the operation reads, by property name, each
//     with the reader of its kind and its default (lib/arguments.js). Other
//     properties are ignored, and so is a second argument that is not an
//     object.
//   - result: 'bytes', a Buffer; or 'json', a structured value that the
//     core makes as JSON text, parsed by lib/api.js.
//   - finish (for 'json', optional): (value, bytes) => the call's value,
//     given the parsed JSON and the bytes the call read, for a value that
//     refers to parts of them.
//   - async: whether it has an asynchronous form too. An operation whose
//     value refers to its input has none: the asynchronous call works on a
//     copy of the input, made when it is called.

const { positiveInteger, integerInRange, oneOf } = require('./arguments');

const operations = [
  {
    name: 'decode',
    options: { maxOutputLength: positiveInteger() },
    result: 'bytes',
    async: true,
  },
  {
    name: 'encode',
    // quality's default is the format's: 11 for WOFF2, 10 for WOFF (see
    // src/woff/zlib_tables.h), which the backends fill in.
    options: { quality: integerInRange(0, 11), format: oneOf(['woff2', 'woff'], { default: 'woff2' }) },
    result: 'bytes',
    async: true,
  },
];

module.exports = { operations };
