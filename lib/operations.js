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
//   - internal (optional): the package's own, run by the backends but not
//     one of its functions.

const { positiveInteger, integerInRange, oneOf, boolean, bytes, metadataXml } = require('./arguments');

// maxMetadataLength's default, inspect's and validate's: 1 MiB of XML
// (src/inspect/validate_woff2.h).
const DEFAULT_MAX_METADATA_LENGTH = 1024 * 1024;

const operations = [
  {
    name: 'decode',
    options: { maxOutputLength: positiveInteger(), strict: boolean() },
    result: 'bytes',
    async: true,
  },
  {
    name: 'encode',
    // quality's default is the format's: 11 for WOFF2, 10 for WOFF (see
    // src/woff/zlib_tables.h), which the backends fill in.
    options: {
      quality: integerInRange(0, 11),
      format: oneOf(['woff2', 'woff'], { default: 'woff2' }),
      metadata: metadataXml(),
      privateData: bytes(),
    },
    result: 'bytes',
    async: true,
  },
  {
    name: 'inspect',
    options: { maxMetadataLength: positiveInteger({ default: DEFAULT_MAX_METADATA_LENGTH }) },
    result: 'json',
    finish: fileInfo,
    async: false,
  },
  {
    name: 'validate',
    options: { maxMetadataLength: positiveInteger({ default: DEFAULT_MAX_METADATA_LENGTH }) },
    result: 'json',
    async: true,
  },
  // The metadata checks of validate, on an XML document's bytes; encode's
  // `metadata` reader calls it.
  {
    name: 'checkMetadata',
    options: {},
    result: 'json',
    async: false,
    internal: true,
  },
];

// inspect's value: each font's tables, which the core gives as indices
// into the file's, become those table objects; the private data block,
// given as the header's privOffset and privLength, a view of the bytes.
function fileInfo(info, bytes) {
  for (const font of info.fonts) font.tables = font.tables.map((i) => info.tables[i]);
  if (info.privLength > 0) {
    info.privateData = new Uint8Array(bytes.buffer, bytes.byteOffset + info.privOffset, info.privLength);
  }
  return info;
}

module.exports = { operations };
