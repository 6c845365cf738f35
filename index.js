'use strict';
// Loads a backend and exports its decode and encode, and decodeAsync and
// encodeAsync on top of them (lib/decode-async.js): the native module where
// one loads, its asynchronous calls on libuv's thread pool, else the
// WebAssembly module (lib/wasm.js), which runs wherever Node.js does, its
// asynchronous calls on worker threads (lib/worker-pool.js).
// UNWOFF2_BACKEND=native or =wasm forces one. simd names the point loop in
// use: the native module's, or the WebAssembly module's.
//
// Native modules, in order: the prebuilt one for this platform (the package
// carries prebuilds/linux-x64 and prebuilds/linux-arm64), then the one that
// `npm run build` compiled here. The one exception: a compiled module newer
// than the prebuilt one was built from the sources after the prebuilt one
// was made (a working tree after `npm pack`, or an explicit `npm run
// build`), so it goes first. Node-API keeps one file good for every Node.js
// version from the module's Node-API version on.

const fs = require('node:fs');
const path = require('node:path');
const { createWorkerPool } = require('./lib/worker-pool');
const { createAsync } = require('./lib/decode-async');

const platform = `${process.platform}-${process.arch}`;
const prebuilt = path.join(__dirname, 'prebuilds', platform, 'unwoff2.node');
const compiled = path.join(__dirname, 'build', 'addon', 'Release', 'unwoff2.node');

function modifiedAt(file) {
  try {
    return fs.statSync(file).mtimeMs;
  } catch {
    return -Infinity;
  }
}

// The native module's decode and encode, or the reasons why none loads.
function loadNative() {
  const candidates = modifiedAt(compiled) > modifiedAt(prebuilt) ? [compiled, prebuilt] : [prebuilt, compiled];
  const failures = [];
  for (const file of candidates) {
    if (!fs.existsSync(file)) continue;
    try {
      const binding = require(file);
      return { decode: binding.decode, encode: binding.encode, simd: binding.simd, binding };
    } catch (err) {
      // A module that is present but does not load (another C library, a
      // damaged file) must not hide the next one.
      failures.push(`  ${path.relative(__dirname, file)}: ${err.message}`);
    }
  }
  return { failures };
}

function nativeError(failures) {
  const what = failures.length > 0 ? `:\n${failures.join('\n')}` : '; none is present.';
  return new Error(
    `unwoff2: no native module for ${platform} could be loaded${what}\n` +
      `Build it from source with \`npm run build\` in ${__dirname} (needs cmake, a C++20 compiler and the Brotli development files), ` +
      'or leave UNWOFF2_BACKEND unset to use the WebAssembly backend.',
  );
}

function load() {
  const forced = process.env.UNWOFF2_BACKEND;
  if (forced !== undefined && forced !== '' && forced !== 'native' && forced !== 'wasm') {
    throw new Error(`unwoff2: UNWOFF2_BACKEND must be "native" or "wasm", not "${forced}"`);
  }
  if (forced !== 'wasm') {
    const native = loadNative();
    if (native.decode) {
      return { decode: native.decode, encode: native.encode, start: nativeStart(native.binding), simd: native.simd, backend: 'native' };
    }
    if (forced === 'native') throw nativeError(native.failures);
  }
  const wasm = require('./lib/wasm');
  // Decodes and encodes on worker threads, each with a WebAssembly instance
  // of its own; an argument that is no bytes at all is refused here, by
  // decode or encode itself.
  const checkArguments = (call, input) => {
    if (!ArrayBuffer.isView(input) && !isAnyArrayBuffer(input)) wasm[call](input);
  };
  const start = createWorkerPool({ modulePath: require.resolve('./lib/wasm'), checkArguments });
  return { decode: wasm.decode, encode: wasm.encode, start, simd: wasm.simd, backend: 'wasm' };
}

// The native decode and encode run on libuv's thread pool. A call that may
// be aborted is given an id by which abortAsync finds it; the others are not
// kept track of.
function nativeStart(binding) {
  const calls = { decode: binding.decodeAsync, encode: binding.encodeAsync };
  let lastId = 0;
  return (call, input, option, abortable) => {
    if (!abortable) return { promise: calls[call](input, option) };
    lastId = lastId === 0xffffffff ? 1 : lastId + 1;
    const id = lastId;
    return { promise: calls[call](input, option, id), abort: () => binding.abortAsync(id) };
  };
}

const { inspect, types: { isAnyArrayBuffer } } = require('node:util');
const chosen = load();

// The maxOutputLength of a call's options, or undefined when none is set.
// Only that property is read: a second argument that is not an object, and
// properties that are not options, are ignored. A value that is set must be
// a positive whole number of bytes, as Node.js's own APIs ask.
function maxOutputLengthOf(options) {
  if (options === null || typeof options !== 'object') return undefined;
  const value = options.maxOutputLength;
  if (value === undefined) return undefined;
  if (typeof value === 'number' && Number.isSafeInteger(value) && value > 0) return value;
  let shown;
  try {
    shown = typeof value === 'bigint' ? `${value}n` : typeof value === 'string' ? `'${value}'` : String(value);
  } catch {
    shown = typeof value;
  }
  const err = new TypeError(`The property 'options.maxOutputLength' must be a positive integer. Received ${shown}`);
  err.code = 'ERR_INVALID_ARG_VALUE';
  throw err;
}

// The quality of a call's encode options: 11 (Brotli's best, the default)
// unless options.quality says otherwise. As for maxOutputLength, only that
// property of an object is read. A value that is set is checked as Node.js's
// zlib checks its level: one that is not a number throws a TypeError with
// code ERR_INVALID_ARG_TYPE, a number that is not a whole one from 0 to 11 a
// RangeError with code ERR_OUT_OF_RANGE, with the texts that Node.js gives.
const DEFAULT_QUALITY = 11;

function qualityOf(options) {
  if (options === null || typeof options !== 'object') return DEFAULT_QUALITY;
  const value = options.quality;
  if (value === undefined) return DEFAULT_QUALITY;
  if (typeof value !== 'number') {
    const err = new TypeError(`The "options.quality" property must be of type number. Received ${typeOf(value)}`);
    err.code = 'ERR_INVALID_ARG_TYPE';
    throw err;
  }
  const range = !Number.isInteger(value) ? 'an integer' : value < 0 || value > 11 ? '>= 0 and <= 11' : null;
  if (range === null) return value;
  const err = new RangeError(`The value of "options.quality" is out of range. It must be ${range}. Received ${value}`);
  err.code = 'ERR_OUT_OF_RANGE';
  throw err;
}

// What a value that is not a number is, in the words of Node.js's
// ERR_INVALID_ARG_TYPE texts.
function typeOf(value) {
  if (value === null || value === undefined) return String(value);
  if (typeof value === 'function') return `function ${value.name}`;
  if (typeof value === 'object') {
    const name = Object.getPrototypeOf(value)?.constructor?.name;
    return name ? `an instance of ${name}` : inspect(value, { depth: -1 });
  }
  let shown = inspect(value, { colors: false });
  if (shown.length > 28) shown = `${shown.slice(0, 25)}...`;
  return `type ${typeof value} (${shown})`;
}

// An ArrayBuffer or SharedArrayBuffer (what fetch and FileReader hand over)
// is read whole, through a Uint8Array over it; a detached one reads as empty,
// as a typed array over it does. Everything else goes to the backend as it
// is: it reads any typed array or DataView and refuses the rest. Either
// backend takes the maxOutputLength, checked here, as a second argument.
function bytesOf(input) {
  if (isAnyArrayBuffer(input)) return input.byteLength === 0 ? new Uint8Array(0) : new Uint8Array(input);
  return input;
}

function decode(input, options) {
  const maxOutputLength = maxOutputLengthOf(options);
  input = bytesOf(input);
  return maxOutputLength === undefined ? chosen.decode(input) : chosen.decode(input, maxOutputLength);
}

// encode takes the same inputs, the same way (it has no maxOutputLength:
// its output is smaller than its input's tables), and either backend the
// quality, checked here, as a second argument.
function encode(font, options) {
  const quality = qualityOf(options);
  return chosen.encode(bytesOf(font), quality);
}

// decodeAsync and encodeAsync read their options as decode and encode do,
// here; their signal is read by lib/decode-async.js.
const decodeAsync = createAsync('decodeAsync', (input, options, abortable) => {
  const maxOutputLength = maxOutputLengthOf(options);
  return chosen.start('decode', bytesOf(input), maxOutputLength, abortable);
});

const encodeAsync = createAsync('encodeAsync', (font, options, abortable) => {
  const quality = qualityOf(options);
  return chosen.start('encode', bytesOf(font), quality, abortable);
});

module.exports = { decode, decodeAsync, encode, encodeAsync, backend: chosen.backend, simd: chosen.simd };
// For the other faces of the module, which read the same options; not part
// of the public API.
Object.defineProperty(module.exports, 'maxOutputLengthOf', { value: maxOutputLengthOf, enumerable: false });
Object.defineProperty(module.exports, 'qualityOf', { value: qualityOf, enumerable: false });
