'use strict';
// Arguments are read once, for every operation (lib/arguments.js): each bad
// bytes argument and each bad option gives the same code and text from
// decode, encode, decodeAsync and encodeAsync, on either backend (this file
// runs under each), and each kind of option refuses a value as Node.js's own
// APIs refuse it, down to how the received value is shown.

const test = require('node:test');
const assert = require('node:assert/strict');
const dns = require('node:dns');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const unwoff2 = require(root);
const readers = require('../../lib/arguments');

const fixtures = path.join(__dirname, '..', 'fixtures');
const woff2 = fs.readFileSync(path.join(fixtures, 'katex-main-regular.woff2'));
const ttf = fs.readFileSync(path.join(fixtures, 'katex-main-regular.ttf'));

// { name, code, message } of what fn throws, or of its promise's rejection.
function thrown(fn) {
  try {
    fn();
  } catch (err) {
    return { name: err.name, code: err.code, message: err.message };
  }
  assert.fail(`${fn} did not throw`);
}
async function rejected(promise) {
  try {
    await promise;
  } catch (err) {
    return { name: err.name, code: err.code, message: err.message };
  }
  assert.fail('the call did not reject');
}

// Values of every kind, as the readers meet them.
const VALUES = [
  undefined, null, true, false, 0, -0, -1, 1.5, 5, NaN, Infinity, -Infinity, 2 ** 32, 2 ** 32 + 1, 2 ** 53, -(2 ** 40), 1e21,
  '5', '', "it's", 'a'.repeat(40), 10n, 2n ** 40n, Symbol('s'), Symbol('a'.repeat(40)), () => 1, function named() {},
  {}, { a: 1 }, [], [1, 2], new Date(0), Object.create(null), new (class Foo {})(), new Map(), Object.create(Uint8Array.prototype),
];
const shown = (value) => (typeof value === 'symbol' || typeof value === 'bigint' ? String(value) : typeof value === 'function' ? `${value}` : JSON.stringify(value) ?? String(value));

test('a bytes argument that is not bytes: the same error from every function, sync and async', async () => {
  // Node-API can hold a reference to an object, a function or a symbol
  // only; the others fail at the reference, these at the bytes.
  const referenced = (v) => (typeof v === 'object' && v !== null) || typeof v === 'function' || typeof v === 'symbol';
  const cases = [...VALUES.map((v) => ({ args: [v], label: shown(v) })), { args: [], label: 'no argument' }];
  for (const { args, label } of cases) {
    const value = args[0];
    const expected = {
      name: 'Error',
      code: 'InvalidArg',
      message: referenced(value) ? 'Failed to get Buffer pointer and length' : 'Failed to create reference from Buffer',
    };
    assert.deepEqual(thrown(() => unwoff2.decode(...args)), expected, `decode(${label})`);
    assert.deepEqual(thrown(() => unwoff2.encode(...args)), expected, `encode(${label})`);
    assert.deepEqual(await rejected(unwoff2.decodeAsync(...args)), expected, `decodeAsync(${label})`);
    assert.deepEqual(await rejected(unwoff2.encodeAsync(...args)), expected, `encodeAsync(${label})`);
  }
});

test('bytes of every kind are read as the bytes they hold', async () => {
  const padded = (bytes) => {
    const memory = new ArrayBuffer(bytes.length + 6);
    new Uint8Array(memory, 2, bytes.length).set(bytes);
    return memory;
  };
  const views = (bytes) => {
    const memory = padded(bytes);
    const shared = new SharedArrayBuffer(bytes.length);
    new Uint8Array(shared).set(bytes);
    return [
      bytes, new Uint8Array(memory, 2, bytes.length), new DataView(memory, 2, bytes.length), new Int16Array(padded(bytes.length % 2 ? [...bytes, 0] : bytes), 2, bytes.length >> 1),
      new Uint8Array(bytes).buffer, shared,
    ].filter((v) => v.byteLength === bytes.length);
  };
  const expected = unwoff2.decode(woff2);
  for (const input of views(woff2)) {
    assert.ok(unwoff2.decode(input).equals(expected), input.constructor.name);
    assert.ok((await unwoff2.decodeAsync(input)).equals(expected), input.constructor.name);
  }
  const encoded = unwoff2.encode(ttf, { quality: 0 });
  for (const input of views(ttf)) assert.ok(unwoff2.encode(input, { quality: 0 }).equals(encoded), input.constructor.name);
  // A detached ArrayBuffer reads as empty, as a view of it does (a
  // DataView too, whose byteLength throws once its buffer is detached).
  const detached = new Uint8Array(woff2).buffer;
  const detachedViews = [new Uint8Array(detached), new DataView(detached), new DataView(detached, 8)];
  structuredClone(detached, { transfer: [detached] });
  const empty = { name: 'Error', code: 'Invalid', message: 'Truncated header' };
  assert.deepEqual(thrown(() => unwoff2.decode(detached)), empty);
  for (const view of detachedViews) {
    assert.deepEqual(thrown(() => unwoff2.decode(view)), empty, view.constructor.name);
    assert.deepEqual(await rejected(unwoff2.decodeAsync(view)), empty, view.constructor.name);
    assert.equal(unwoff2.inspect(unwoff2.encode(ttf, { quality: 0, privateData: view })).privLength, 0, view.constructor.name);
  }
  assert.deepEqual(thrown(() => unwoff2.encode(detached)), { name: 'Error', code: 'Invalid', message: 'Font header truncated' });
});

test('options that Object.prototype has: read where the call gives an object, never where it does not', async () => {
  const encoded = unwoff2.encode(ttf);
  const decoded = unwoff2.decode(woff2);
  // (Not maxOutputLength: Node.js's zlib, which the WebAssembly backend
  // calls, would read that one itself.)
  const inherited = { quality: 0, metadata: 'not <xml', privateData: new Uint8Array(3), strict: 'yes', maxMetadataLength: -1 };
  try {
    Object.assign(Object.prototype, inherited);
    // No options: the defaults alone, on both backends and in both forms.
    assert.ok(unwoff2.encode(ttf).equals(encoded));
    assert.ok((await unwoff2.encodeAsync(ttf)).equals(encoded));
    assert.ok(unwoff2.decode(woff2).equals(decoded));
    assert.ok((await unwoff2.decodeAsync(woff2)).equals(decoded));
    assert.equal(unwoff2.inspect(woff2).format, 'woff2');
    assert.deepEqual(unwoff2.validate(woff2), { valid: true, problems: [] });
    assert.deepEqual(await unwoff2.validateAsync(woff2), { valid: true, problems: [] });
    // An object: its properties, inherited ones too, checked as any other.
    assert.equal(thrown(() => unwoff2.decode(woff2, {})).code, 'ERR_INVALID_ARG_TYPE'); // strict
    assert.equal(thrown(() => unwoff2.encode(ttf, { quality: 1 })).code, 'ERR_INVALID_ARG_VALUE'); // metadata
    assert.equal(thrown(() => unwoff2.validate(woff2, {})).code, 'ERR_INVALID_ARG_VALUE'); // maxMetadataLength
  } finally {
    for (const name of Object.keys(inherited)) delete Object.prototype[name];
  }
});

test('a bad option: the same error from the sync and the async form, before the bytes are looked at', async () => {
  const options = [
    ['decode', woff2, 'maxOutputLength'],
    ['encode', ttf, 'quality'],
    ['validate', woff2, 'maxMetadataLength'],
  ];
  for (const [operation, input, option] of options) {
    for (const value of VALUES) {
      if (value === undefined) continue;
      let expected;
      try {
        unwoff2[operation](input, { [option]: value });
        continue; // a value the option takes
      } catch (err) {
        expected = { name: err.name, code: err.code, message: err.message };
      }
      if (!expected.code.startsWith('ERR_')) continue; // taken, and then the call failed
      assert.deepEqual(thrown(() => unwoff2[operation](42, { [option]: value })), expected, `${operation}(42) ${shown(value)}`);
      const signal = new AbortController().signal;
      assert.deepEqual(await rejected(unwoff2[`${operation}Async`](input, { [option]: value })), expected, `${operation}Async ${shown(value)}`);
      assert.deepEqual(await rejected(unwoff2[`${operation}Async`](input, { [option]: value, signal })), expected);
    }
  }
  // options that are not set, or not an object, or not options at all
  for (const given of [undefined, null, 5, 'x', () => 1, { other: 1 }, { maxOutputLength: undefined, quality: undefined }]) {
    assert.ok(unwoff2.decode(woff2, given).equals(unwoff2.decode(woff2)));
    assert.ok(unwoff2.encode(ttf, given).equals(unwoff2.encode(ttf, { quality: 11 })));
  }
});

// --- each kind of option against Node.js's own errors --------------------------

// The error fn throws, or null when it throws none.
function maybeThrown(fn) {
  try {
    fn();
  } catch (err) {
    return { name: err.name, code: err.code, message: err.message };
  }
  return null;
}
// The part of a message that shows the received value: ". Received ...".
const received = (message) => message.slice(message.lastIndexOf('. Received '));

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-args-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// Node.js's own refusals, one for each kind: ERR_INVALID_ARG_TYPE of
// fs.mkdir's options.recursive (a boolean) and of path.join's argument (a
// string); ERR_INVALID_ARG_VALUE of dns.lookup's options.family (one of
// 0, 4, 6); a Buffer's offset, checked as an integer in a range (the three
// errors of an integer option); fs.readFile's options.signal.
const node = {
  boolean: (v) => maybeThrown(() => fs.mkdirSync(path.join(scratch, 'x'), { recursive: v })),
  string: (v) => maybeThrown(() => path.join(v)),
  // (only for values it refuses: it would look the name up, and -0 trips an
  // assertion of Node.js 20's resolver)
  family: (v) => (v == null || [0, 4, 6].includes(v) ? null : maybeThrown(() => dns.lookup('localhost', { family: v }, () => {}))),
  offset: (v) => maybeThrown(() => Buffer.alloc(12).readUInt8(v)),
  signal: (v) => maybeThrown(() => fs.readFile(__filename, { signal: v }, () => {})),
};
// How ERR_INVALID_ARG_TYPE shows a value.
const typeReceived = (v) => received((typeof v === 'boolean' ? node.string(v) : node.boolean(v)).message);

test('each kind of option refuses a value as Node.js does', () => {
  const { positiveInteger, integerInRange, boolean, oneOf, string, bytes, abortSignal } = readers;
  const ours = (reader, value, name) => maybeThrown(() => reader.read(value, name));
  for (const value of VALUES.filter((v) => v !== undefined)) {
    const label = shown(value);

    // An integer in a range, as zlib's level and a Buffer's offset.
    const quality = ours(integerInRange(0, 11), value, 'options.quality');
    const offset = node.offset(value);
    assert.equal(quality === null, offset === null, `quality ${label}`);
    if (quality !== null) {
      assert.deepEqual([quality.name, quality.code, received(quality.message)], [offset.name, offset.code, received(offset.message)]);
      const must = {
        ERR_INVALID_ARG_TYPE: 'The "options.quality" property must be of type number',
        ERR_OUT_OF_RANGE: `The value of "options.quality" is out of range. It must be ${Number.isInteger(value) ? '>= 0 and <= 11' : 'an integer'}`,
      };
      assert.equal(quality.message, must[quality.code] + received(offset.message), `quality ${label}`);
    }

    // A positive integer, as zlib's maxOutputLength: ERR_INVALID_ARG_VALUE.
    const limit = ours(positiveInteger(), value, 'options.maxOutputLength');
    assert.equal(limit === null, Number.isSafeInteger(value) && value > 0, `maxOutputLength ${label}`);
    const family = node.family(value);
    if (limit !== null) {
      assert.equal(limit.message, `The property 'options.maxOutputLength' must be a positive integer${received(limit.message)}`);
      assert.equal(limit.code, 'ERR_INVALID_ARG_VALUE');
      if (family !== null) assert.deepEqual([limit.name, received(limit.message)], [family.name, received(family.message)], `maxOutputLength ${label}`);
    }

    // One of a few values.
    // (dns.lookup takes null for no family: an option of ours that is null is set.)
    if (value !== null) assert.deepEqual(ours(oneOf([0, 4, 6]), value, 'options.family'), family, `one of ${label}`);
    const format = ours(oneOf(['woff', 'woff2']), value, 'options.format');
    if (family !== null) assert.equal(format.message, `The property 'options.format' must be one of: 'woff', 'woff2'${received(family.message)}`);

    // A boolean, a string, an AbortSignal: the same error, whole.
    assert.deepEqual(ours(boolean(), value, 'options.recursive'), typeof value === 'boolean' ? null : node.boolean(value), `boolean ${label}`);
    assert.deepEqual(ours(string(), value, 'path'), node.string(value), `string ${label}`);
    assert.deepEqual(maybeThrown(() => abortSignal(value, 'options.signal')), node.signal(value), `signal ${label}`);

    // Bytes: Node.js's words for a list of classes.
    const privateData = ours(bytes(), value, 'options.privateData');
    if (!ArrayBuffer.isView(value)) {
      assert.deepEqual(privateData, {
        name: 'TypeError',
        code: 'ERR_INVALID_ARG_TYPE',
        message: 'The "options.privateData" property must be an instance of Buffer, TypedArray, DataView, ArrayBuffer, or ' +
          `SharedArrayBuffer${typeReceived(value)}`,
      }, `bytes ${label}`);
    }
  }
  assert.ok(abortSignalOf(AbortSignal.abort()).aborted);
  assert.deepEqual([...readers.bytes().read(new Uint16Array([1, 2]), 'options.privateData')], [1, 0, 2, 0]);
  assert.equal(readers.oneOf(['woff', 'woff2']).read('woff', 'options.format'), 'woff');
});

const abortSignalOf = (signal) => readers.abortSignal(signal, 'options.signal');
