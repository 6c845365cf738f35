'use strict';
// The readers of every operation's arguments (lib/api.js calls them): the
// one reader of the bytes an operation takes, and one reader for each kind
// of option. They run once per call, before any backend is reached, so that
// every operation refuses the same mistake with the same error on both
// backends.
//
// An option's reader returns the value checked, or throws what Node.js's
// own APIs throw for the same mistake: a TypeError or RangeError with
// Node.js's code (ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE,
// ERR_OUT_OF_RANGE) and wording, the received value shown as Node.js shows
// it. Each kind is made by a function below and declared in
// lib/operations.js as { read(value, name, calls), default }; `name` is the
// option's path, "options.quality", and `calls` the backend's calls, for a
// kind that the core checks.

const { inspect, types: { isAnyArrayBuffer, isUint8Array } } = require('node:util');

// --- the bytes ---------------------------------------------------------------

// The bytes a call reads: a typed array or DataView (the bytes it views),
// or an ArrayBuffer or SharedArrayBuffer (its whole contents; a detached
// one reads as empty, as a view of it does), as a Uint8Array, which is all
// a backend ever receives. Anything else is refused with the code and text
// of the Node-API step that refuses it in the native binding's own reader
// (src/node/binding.cc), which every operation has always given: a value
// that Node-API cannot hold a reference to (undefined, null, a number,
// string, boolean or bigint) fails to be referenced, any other (an object,
// a function, a symbol) has no bytes to give.
function bytesOf(value) {
  if (ArrayBuffer.isView(value)) {
    if (viewedLength(value) === 0) return new Uint8Array(0); // of a detached buffer, too
    return isUint8Array(value) ? value : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  if (isAnyArrayBuffer(value)) return value.byteLength === 0 ? new Uint8Array(0) : new Uint8Array(value);
  const referenced = (typeof value === 'object' && value !== null) || typeof value === 'function' || typeof value === 'symbol';
  const err = new Error(referenced ? 'Failed to get Buffer pointer and length' : 'Failed to create reference from Buffer');
  err.code = 'InvalidArg';
  throw err;
}

// A view's length in bytes; 0 for a DataView whose memory is gone (its
// buffer detached, or resized to end before the view does), whose
// byteLength throws where a typed array's reads 0.
function viewedLength(view) {
  try {
    return view.byteLength;
  } catch {
    return 0;
  }
}

// --- Node.js's errors ----------------------------------------------------------

function coded(ErrorType, code, message) {
  const err = new ErrorType(message);
  err.code = code;
  return err;
}

// ERR_INVALID_ARG_TYPE: `expected` is what follows "must be".
function invalidArgType(name, expected, value) {
  return coded(TypeError, 'ERR_INVALID_ARG_TYPE', `The "${name}" ${kindOf(name)} must be ${expected}. Received ${specificType(value)}`);
}

// ERR_INVALID_ARG_VALUE: `reason` says what the value must be.
function invalidArgValue(name, reason, value) {
  let shown = inspect(value);
  if (shown.length > 128) shown = `${shown.slice(0, 128)}...`;
  return coded(TypeError, 'ERR_INVALID_ARG_VALUE', `The ${kindOf(name)} '${name}' ${reason}. Received ${shown}`);
}

// ERR_OUT_OF_RANGE: `range` is what follows "It must be".
function outOfRange(name, range, value) {
  let shown;
  if (Number.isInteger(value) && Math.abs(value) > 2 ** 32) shown = withSeparators(String(value));
  else if (typeof value === 'bigint') shown = `${value > 2n ** 32n || value < -(2n ** 32n) ? withSeparators(String(value)) : value}n`;
  else shown = inspect(value);
  return coded(RangeError, 'ERR_OUT_OF_RANGE', `The value of "${name}" is out of range. It must be ${range}. Received ${shown}`);
}

const kindOf = (name) => (name.includes('.') ? 'property' : 'argument');

// A large whole number as Node.js writes it: 9_007_199_254_740_992.
function withSeparators(digits) {
  let grouped = '';
  let i = digits.length;
  const start = digits[0] === '-' ? 1 : 0;
  for (; i >= start + 4; i -= 3) grouped = `_${digits.slice(i - 3, i)}${grouped}`;
  return `${digits.slice(0, i)}${grouped}`;
}

// What a value is, in the words of ERR_INVALID_ARG_TYPE's "Received ...".
function specificType(value) {
  if (value === null || value === undefined) return String(value);
  switch (typeof value) {
    case 'bigint':
      return `type bigint (${value}n)`;
    case 'number':
      return `type number (${Object.is(value, -0) ? '-0' : value})`;
    case 'boolean':
      return `type boolean (${value})`;
    case 'symbol':
      return `type symbol (${String(value)})`;
    case 'function':
      return `function ${value.name}`;
    case 'object':
      if (value.constructor && 'name' in value.constructor) return `an instance of ${value.constructor.name}`;
      return inspect(value, { depth: -1 });
    case 'string': {
      const shown = value.length > 28 ? `${value.slice(0, 25)}...` : value;
      return shown.includes("'") ? `type string (${JSON.stringify(shown)})` : `type string ('${shown}')`;
    }
    default: {
      let shown = inspect(value, { colors: false });
      if (shown.length > 28) shown = `${shown.slice(0, 25)}...`;
      return `type ${typeof value} (${shown})`;
    }
  }
}

// --- the kinds of option ---------------------------------------------------------
//
// `default`, where given, is what the call takes when the option is not set.

// A positive whole number (of bytes, as zlib's maxOutputLength).
function positiveInteger({ default: fallback } = {}) {
  return {
    read(value, name) {
      if (typeof value === 'number' && Number.isSafeInteger(value) && value > 0) return value;
      throw invalidArgValue(name, 'must be a positive integer', value);
    },
    default: fallback,
  };
}

// A whole number from min to max, checked as zlib checks its level.
function integerInRange(min, max, { default: fallback } = {}) {
  const range = `>= ${min} and <= ${max}`;
  return {
    read(value, name) {
      if (typeof value !== 'number') throw invalidArgType(name, 'of type number', value);
      if (!Number.isInteger(value)) throw outOfRange(name, 'an integer', value);
      if (value < min || value > max) throw outOfRange(name, range, value);
      return value;
    },
    default: fallback,
  };
}

// A value of one JavaScript type.
function ofType(type, { default: fallback } = {}) {
  const expected = `of type ${type}`;
  return {
    read(value, name) {
      if (typeof value !== type) throw invalidArgType(name, expected, value);
      return value;
    },
    default: fallback,
  };
}

const boolean = (options) => ofType('boolean', options);
const string = (options) => ofType('string', options);

// One of a few strings (or other primitives).
function oneOf(values, { default: fallback } = {}) {
  const reason = `must be one of: ${values.map((v) => (typeof v === 'string' ? `'${v}'` : String(v))).join(', ')}`;
  return {
    read(value, name) {
      if (!values.includes(value)) throw invalidArgValue(name, reason, value);
      return value;
    },
    default: fallback,
  };
}

// Bytes, taken as the bytes argument is, and copied at the call (a
// Uint8Array of their own), as an asynchronous call copies its input: a
// backend may read an option later, once a worker is free, or on another
// thread, while the caller's memory changes.
function bytes() {
  return {
    read(value, name) {
      if (!ArrayBuffer.isView(value) && !isAnyArrayBuffer(value)) {
        throw invalidArgType(name, 'an instance of Buffer, TypedArray, DataView, ArrayBuffer, or SharedArrayBuffer', value);
      }
      return new Uint8Array(bytesOf(value));
    },
    default: undefined,
  };
}

// Extended metadata: an XML string that passes the metadata checks which
// validate makes (well-formed UTF-8, and the elements and attributes that
// the metadata schema allows), made by the core through the backend's
// checkMetadata, so that encode refuses exactly what validate reports on
// both backends. A string that fails them is named by its first problem.
function metadataXml() {
  return {
    read(value, name, calls) {
      if (typeof value !== 'string') throw invalidArgType(name, 'of type string', value);
      const { valid, problems } = JSON.parse(calls.checkMetadata(Buffer.from(value, 'utf8')));
      if (!valid) throw invalidArgValue(name, `is not valid extended metadata (${problems[0].message})`, value);
      return value;
    },
    default: undefined,
  };
}

// An asynchronous call's `signal`, as Node.js checks one: anything with an
// `aborted` property passes, so that signals of other realms do too.
function abortSignal(value, name) {
  if (value !== null && typeof value === 'object' && 'aborted' in value) return value;
  throw invalidArgType(name, 'an instance of AbortSignal', value);
}

module.exports = { bytesOf, positiveInteger, integerInRange, boolean, oneOf, string, bytes, metadataXml, abortSignal };
