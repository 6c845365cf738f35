'use strict';
// A backend module for test/js/api.test.js, with the calls of its one
// operation, echo: the bytes' length and first byte and the options it was
// given, as JSON text, the way a core makes a structured result. Bytes in
// the options come back as arrays of numbers.

function echo(bytes, options) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError('echo takes a Uint8Array');
  const plain = {};
  for (const [name, value] of Object.entries(options ?? {})) plain[name] = value instanceof Uint8Array ? [...value] : value;
  if (plain.metadata === 'fail') {
    const err = new Error('Echo refused');
    err.code = 'Invalid';
    throw err;
  }
  return JSON.stringify({ length: bytes.length, first: bytes[0] ?? null, options: plain, where: require('node:worker_threads').isMainThread ? 'main' : 'worker' });
}

module.exports = { echo };
