'use strict';
// The WebAssembly backend's calls (lib/api.js's `calls`): the core compiled
// to wasm32-wasi (src/wasm/wasm_entry.cc).
//
// One function for each operation of the list (lib/operations.js), by its
// name, run by the runner of that name below: name(bytes, options), bytes a
// Uint8Array and options those that lib/api.js has checked, with the native
// module's results and errors (code, message, and a strict refusal's
// conformance). decode's Brotli
// decompression of a block that the input can justify is Node.js's own
// zlib, which is quicker; any other block, and any stream that zlib does
// not take to the tables' exact end, goes to the module's own Brotli (the
// native module's version), which decodes part by part into place, as the
// native module does. encode's compression of each candidate layout is
// zlib's, with the native module's settings (the candidate's mode, the
// quality asked for, the window the core chooses), keeping the smallest
// file as the native module does. For WOFF 1.0, zlib inflates each
// compressed table (inflateSync, bounded by its origLength) and compresses
// each table (deflateSync at level 9, whatever the quality). The streams
// that strict decoding, inspect and validate ask for are zlib's too,
// decompressed as the native module decompresses them
// (decompressAsAsked). Loaded with plain WebAssembly.Module and
// WebAssembly.Instance. The module imports its memory and one function of
// ours; the three WASI functions that its C library's error printing would
// call are stubbed, in case a build keeps them. The worker threads of the
// asynchronous calls (lib/worker-pool.js) each load this file for an
// instance of their own.

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { constants: bufferConstants } = require('node:buffer');
const { operations } = require('./operations');

const root = path.join(__dirname, '..');
// The packaged module and the one `npm run build` makes; the newer goes
// first, as for the native module.
const shipped = path.join(root, 'prebuilds', 'wasm32', 'unwoff2.wasm');
const compiled = path.join(root, 'build', 'wasm', 'unwoff2.wasm');

// The module's memory past which an instance is not used again: a call that
// grew it further leaves it to be collected, so that the memory goes back
// to the system, and the next call gets a fresh instance. A decode whose
// tables alone take more than half of that runs in a fresh instance of its
// own from the start: its result is handed over in that instance's memory,
// which holds nothing of any other call.
const MEMORY_BOUND = 64 * 1024 * 1024;
const OWN_INSTANCE_TOTAL_LENGTH = MEMORY_BOUND / 2;
// zlib's share: blocks of up to this many times the input's length (64 KiB
// at least, never more than the own-instance size), in one output chunk of
// zlib's, so that a stream that fails leaves no more than that for the
// collector.
const JUSTIFIED_EXPANSION = 16;
const MIN_JUSTIFIED = 64 * 1024;
const TOTAL_SFNT_SIZE_OFFSET = 16;
// Rebuilt glyphs are padded to 4 bytes each, which an original font need
// not do: font-awesome's output is 1.3% longer than its totalSfntSize.
const SFNT_SIZE_MARGIN = 1 / 64;
// A result may lie in a chunk up to this much larger than itself (the
// rest zeroed); past that it gets memory of its own.
const MAX_SPARE_FRACTION = 1 / 8;

function modifiedAt(file) {
  try {
    return fs.statSync(file).mtimeMs;
  } catch {
    return -Infinity;
  }
}

function wasmFile() {
  const file = modifiedAt(compiled) > modifiedAt(shipped) ? compiled : shipped;
  if (!fs.existsSync(file)) {
    throw new Error(`unwoff2: the WebAssembly module is missing (${path.relative(root, shipped)}); \`npm run build\` makes it`);
  }
  return file;
}

function codedError(code, message) {
  const err = new Error(message);
  err.code = code;
  return err;
}

// Thrown by the module's out_of_memory import, through the wasm
// frames of the call, which is the only way out of them without exceptions.
class OutOfMemory extends Error {}

const ENOSYS = 52;
const wasi = {
  fd_write: () => ENOSYS,
  fd_close: () => ENOSYS,
  fd_seek: () => ENOSYS,
};
const env = {
  out_of_memory: () => {
    throw new OutOfMemory();
  },
};

const module_ = new WebAssembly.Module(fs.readFileSync(wasmFile()));
// The module's memory at the start, as it was linked (CMakeLists.txt): it
// grows from there, up to wasm32's 4 GiB.
const INITIAL_PAGES = 16;
let instance = null;

function newInstance() {
  const memory = new WebAssembly.Memory({ initial: INITIAL_PAGES });
  const { exports } = new WebAssembly.Instance(module_, { wasi_snapshot_preview1: wasi, env: { ...env, memory } });
  exports._initialize();
  return { ...exports, memory };
}

// The instance's exports and its memory, made fresh after a call that ran
// out of memory or faulted (such a call leaves the heap in an unknown
// state) or grew the memory past MEMORY_BOUND.
function core() {
  instance ??= newInstance();
  return instance;
}

// Copies bytes into the module's memory; returns their address. Addresses
// and sizes are unsigned: the module's exports return them as 32-bit
// numbers, which JavaScript reads as signed (>>> 0 undoes it).
function copyIn(c, bytes) {
  const address = c.unwoff2_alloc(bytes.length) >>> 0;
  if (address === 0) throw new OutOfMemory();
  new Uint8Array(c.memory.buffer, address, bytes.length).set(bytes);
  return address;
}

// A string that the module left in its memory, ending in a zero byte.
function cString(c, address) {
  address >>>= 0;
  const memory = new Uint8Array(c.memory.buffer);
  return Buffer.from(memory.subarray(address, memory.indexOf(0, address))).toString('utf8');
}

function lastError(c) {
  const err = codedError(cString(c, c.unwoff2_error_code()), cString(c, c.unwoff2_error_text()));
  const conformance = cString(c, c.unwoff2_error_conformance());
  if (conformance !== '') err.conformance = conformance;
  return err;
}

// The JSON text that the last stage left at unwoff2_output_data.
function outputText(c) {
  return Buffer.from(c.memory.buffer, c.unwoff2_output_data() >>> 0, c.unwoff2_output_size() >>> 0).toString('utf8');
}

// Runs use(address) with a copy of the bytes in the module's memory, which
// stays there until it returns (the stages of strict decoding, inspect and
// validate refer to the input until the last). After an out-of-memory or a
// trap the instance is dropped whole, and nothing is freed in it.
function withInput(c, bytes, use) {
  const input = copyIn(c, bytes);
  let result;
  try {
    result = use(input);
  } catch (err) {
    if (!(err instanceof OutOfMemory) && !(err instanceof WebAssembly.RuntimeError)) c.unwoff2_free(input);
    throw err;
  }
  c.unwoff2_free(input);
  return result;
}

const WOFF_SIGNATURE = [0x77, 0x4f, 0x46, 0x46]; // 'wOFF', as src/decode/decode_font.cc tells it
const isWoff = (bytes) => bytes.length >= 4 && WOFF_SIGNATURE.every((b, i) => bytes[i] === b);

// decode(bytes, { maxOutputLength, strict }).
function decodeIn(c, bytes, options) {
  if (options?.strict) return isWoff(bytes) ? decodeWoffStrictIn(c, bytes, options) : decodeStrictIn(c, bytes, options);
  if (isWoff(bytes)) return decodeWoffIn(c, bytes, options);
  const maxOutputLength = options?.maxOutputLength ?? 0;
  const input = copyIn(c, bytes);
  const read = c.unwoff2_read_directories(input, bytes.length, maxOutputLength);
  if (read !== 0) {
    c.unwoff2_free(input);
    throw lastError(c);
  }
  const totalLength = c.unwoff2_total_length() >>> 0;
  const justified = Math.min(Math.max(JUSTIFIED_EXPANSION * bytes.length, MIN_JUSTIFIED), OWN_INSTANCE_TOTAL_LENGTH);
  if (totalLength < justified) {
    const output = decodeWithZlib(c, bytes, totalLength, justified);
    if (output !== null) {
      c.unwoff2_free(input);
      return output;
    }
  }
  if (totalLength > OWN_INSTANCE_TOTAL_LENGTH) {
    c.unwoff2_free(input);
    return decodeInOwnInstance(bytes, maxOutputLength);
  }
  const decoded = c.unwoff2_decode(input, bytes.length, maxOutputLength);
  c.unwoff2_free(input);
  if (decoded !== 0) throw lastError(c);
  return copyOut(c);
}

// The block through zlib and the font assembled from it, or null where the
// module's own Brotli decides instead: a stream that fails, ends before the
// tables do or runs on past them, and an assembly that fails, so that every
// failure is the native module's own.
function decodeWithZlib(c, bytes, totalLength, justified) {
  const chunkSize = outputChunkSize(bytes, totalLength, justified);
  let block;
  try {
    block = zlib.brotliDecompressSync(bytes.subarray(c.unwoff2_block_offset() >>> 0), {
      maxOutputLength: totalLength,
      chunkSize,
    });
  } catch {
    return null;
  }
  if (block.length !== totalLength) return null;
  const address = copyIn(c, block);
  const assembled = c.unwoff2_assemble_font(address, block.length);
  c.unwoff2_free(address);
  if (assembled !== 0) return null;
  const size = c.unwoff2_output_size() >>> 0;
  const output = chunkForResult(block, chunkSize, size) ?? Buffer.allocUnsafeSlow(size);
  output.set(new Uint8Array(c.memory.buffer, c.unwoff2_output_data() >>> 0, size));
  return output;
}

// decode of a WOFF 1.0 file: the core lays the font out and copies the
// stored tables; each compressed table is inflated into its place, in the
// core's order, the first that fails ending the call as in the native
// module (a stream that zlib refuses, or one of another length than
// origLength: inflateSync stops one that runs longer at origLength).
function decodeWoffIn(c, bytes, options) {
  const input = copyIn(c, bytes);
  const read = c.unwoff2_read_woff(input, bytes.length, options?.maxOutputLength ?? 0);
  c.unwoff2_free(input);
  if (read !== 0) throw lastError(c);
  const count = c.unwoff2_woff_table_count() >>> 0;
  const tables = new Uint32Array(c.memory.buffer, c.unwoff2_woff_tables() >>> 0, 4 * count).slice();
  for (let i = 0; i < count; i++) {
    const [offset, compLength, outOffset, origLength] = tables.subarray(4 * i, 4 * i + 4);
    let table;
    try {
      table = zlib.inflateSync(bytes.subarray(offset, offset + compLength), { maxOutputLength: origLength });
    } catch (err) {
      const why = err.code === 'ERR_BUFFER_TOO_LARGE' ? 1 : 0;
      c.unwoff2_woff_table_failed(why);
      throw lastError(c);
    }
    if (table.length !== origLength) {
      c.unwoff2_woff_table_failed(1);
      throw lastError(c);
    }
    new Uint8Array(c.memory.buffer, (c.unwoff2_output_data() >>> 0) + outOffset, origLength).set(table);
  }
  return copyOut(c);
}

// One output chunk (no concatenation), with room to see that the stream
// ends and, where the header's totalSfntSize says so, for the font; no more
// than the input justifies.
function outputChunkSize(bytes, totalLength, justified) {
  const sfntSize = bytes.length >= TOTAL_SFNT_SIZE_OFFSET + 4
    ? new DataView(bytes.buffer, bytes.byteOffset + TOTAL_SFNT_SIZE_OFFSET, 4).getUint32(0)
    : 0;
  return Math.max(totalLength + 1, Math.min(Math.ceil(sfntSize * (1 + SFNT_SIZE_MARGIN)), justified));
}

// The result in the memory of zlib's one output chunk, which the block has
// been copied out of: pages that zlib's writes have made the process's
// already, where a fresh Buffer's are cleared by the kernel first. Only a
// chunk of this call's own (zlib gave the block as a view of all of it,
// which no pooled Buffer is) and not much larger than the result; the
// bytes past the result are zeroed, as in memory of its own.
function chunkForResult(block, chunkSize, size) {
  const memory = block.buffer;
  if (block.byteOffset !== 0 || memory.byteLength !== chunkSize || memory instanceof SharedArrayBuffer) return null;
  if (size > chunkSize || chunkSize - size > size * MAX_SPARE_FRACTION) return null;
  new Uint8Array(memory, size).fill(0);
  return Buffer.from(memory, 0, size);
}

// The result of the last stage, copied out of the module's memory.
function copyOut(c) {
  const size = c.unwoff2_output_size() >>> 0;
  const output = Buffer.allocUnsafeSlow(size);
  output.set(new Uint8Array(c.memory.buffer, c.unwoff2_output_data() >>> 0, size));
  return output;
}

// A large font, decoded by a fresh instance that is used for nothing else:
// its result is handed over where the module built it, a view of the
// instance's memory, which the result keeps alive and which goes back to
// the system with it. A result that takes less than half of that memory is
// copied out instead, so that it does not keep the rest.
function decodeInOwnInstance(bytes, maxOutputLength) {
  const own = newInstance();
  const input = copyIn(own, bytes);
  const decoded = own.unwoff2_decode(input, bytes.length, maxOutputLength);
  if (decoded !== 0) throw lastError(own);
  const size = own.unwoff2_output_size() >>> 0;
  if (size < own.memory.buffer.byteLength / 2) return copyOut(own);
  return Buffer.from(own.memory.buffer, own.unwoff2_output_data() >>> 0, size);
}

// The streams that a stage asks for (src/wasm/wasm_entry.cc).
const FONT_DATA = 0;
const WITHOUT_TRANSFORM_LENGTHS = 1;
const METADATA = 2;
// The round of output in which the native module's own decompression of
// these streams looks at them (src/inspect/with_brotli.cc), zlib's chunk.
const ROUND = 16 * 1024;
const EMPTY = new Uint8Array(0);
const FAILED = { decoded: false, endedEarly: false, longer: false, size: 0, bytes: EMPTY };
const LONGER = { decoded: true, endedEarly: false, longer: true, size: 0, bytes: EMPTY };
// maxMetadataLength (inspect's and validate's), the default where a call
// has none: strict decoding, which never decompresses the metadata, passes
// it too.
const DEFAULT_MAX_METADATA_LENGTH = operations.find((op) => op.name === 'inspect').options.maxMetadataLength.default;
const maxMetadataLength = (options) => options?.maxMetadataLength ?? DEFAULT_MAX_METADATA_LENGTH;

// A stream decompressed as a stage asks (src/inspect/validate_woff2.h,
// StreamRequest): at most `bound` bytes, the first `keep` of them kept, by
// zlib's brotliDecompressSync (WOFF2) or inflateSync (WOFF 1.0), in rounds
// of ROUND bytes. zlib gives up past maxOutputLength with none of its
// output, which is why the core looks at nothing past the bound; it reads a
// stream's trailing bytes as if they were not there, so its engine's
// bytesWritten (the input it consumed) tells a stream that ended early.
function decompressAsAsked(stream, keep, bound, decompress = zlib.brotliDecompressSync) {
  try {
    const { buffer, engine } = decompress(stream, {
      info: true,
      chunkSize: ROUND,
      maxOutputLength: Math.min(Math.max(bound, 1), bufferConstants.MAX_LENGTH),
    });
    if (buffer.length > bound) return LONGER;
    return {
      decoded: true,
      endedEarly: engine.bytesWritten < stream.length,
      longer: false,
      size: buffer.length,
      bytes: buffer.length > keep ? buffer.subarray(0, keep) : buffer,
    };
  } catch (err) {
    return err.code === 'ERR_BUFFER_TOO_LARGE' ? LONGER : FAILED;
  }
}

function requested(c, stream, decompress) {
  const length = c.unwoff2_request_length(stream) >>> 0;
  const data = new Uint8Array(c.memory.buffer, c.unwoff2_request_data(stream) >>> 0, length);
  return decompressAsAsked(data, c.unwoff2_request_keep(stream), c.unwoff2_request_bound(stream), decompress);
}

// WOFF 1.0's validation up to the rebuilt font: every table's stream
// inflated as asked and handed to the module, then the tables checked.
// Returns what unwoff2_check_woff_tables returns.
function checkWoffTables(c, maxOutputLength) {
  const count = c.unwoff2_woff_request_count() >>> 0;
  for (let i = 0; i < count; i++) {
    const length = c.unwoff2_woff_request_length(i) >>> 0;
    if (length === 0) continue;
    const data = new Uint8Array(c.memory.buffer, c.unwoff2_woff_request_data(i) >>> 0, length);
    const table = decompressAsAsked(data, c.unwoff2_woff_request_keep(i), c.unwoff2_woff_request_bound(i), zlib.inflateSync);
    const address = copyIn(c, table.bytes);
    c.unwoff2_woff_table_outcome(i, address, table.bytes.length, +table.decoded, +table.longer, table.size);
    c.unwoff2_free(address);
  }
  return c.unwoff2_check_woff_tables(maxOutputLength);
}

// decode(bytes, { strict: true, maxOutputLength }) of a WOFF 1.0 file.
function decodeWoffStrictIn(c, bytes, options) {
  return withInput(c, bytes, (input) => {
    c.unwoff2_begin_woff_validation(input, bytes.length, DEFAULT_MAX_METADATA_LENGTH);
    if (c.unwoff2_refuse_fatal() !== 0) throw lastError(c);
    if (checkWoffTables(c, options.maxOutputLength ?? 0) !== 0) throw lastError(c);
    if (c.unwoff2_refuse_fatal() !== 0) throw lastError(c);
    return copyOut(c);
  });
}

// validate(bytes, { maxMetadataLength }) of a WOFF 1.0 file.
function validateWoffIn(c, bytes, options) {
  return withInput(c, bytes, (input) => {
    if (c.unwoff2_begin_woff_validation(input, bytes.length, maxMetadataLength(options)) === 0) {
      if (checkWoffTables(c, 0) !== 0) throw lastError(c);
      if (c.unwoff2_request_length(METADATA) > 0) {
        handOver(c, requested(c, METADATA, zlib.inflateSync), c.unwoff2_check_woff_metadata);
      }
    }
    c.unwoff2_validation_json();
    return outputText(c);
  });
}

// A stream's outcome handed to a stage: its kept bytes copied in, then
// stage(address, length, decoded, endedEarly, longer, size, ...rest).
function handOver(c, outcome, stage, ...rest) {
  const address = copyIn(c, outcome.bytes);
  const r = stage(address, outcome.bytes.length, +outcome.decoded, +outcome.endedEarly, +outcome.longer, outcome.size, ...rest);
  c.unwoff2_free(address);
  return r;
}

// decode(bytes, { strict: true, maxOutputLength }): validation's stages up
// to the rebuilt font, refused for the first fatal problem. No metadata
// problem is fatal, and the metadata are never decompressed here.
function decodeStrictIn(c, bytes, options) {
  return withInput(c, bytes, (input) => {
    c.unwoff2_begin_validation(input, bytes.length, DEFAULT_MAX_METADATA_LENGTH);
    if (c.unwoff2_refuse_fatal() !== 0) throw lastError(c);
    if (c.unwoff2_check_proven_size(options.maxOutputLength ?? 0) !== 0) throw lastError(c);
    const font = requested(c, FONT_DATA);
    if (handOver(c, font, c.unwoff2_check_font_data, 0, 0, 0) !== 0) throw lastError(c);
    if (c.unwoff2_refuse_fatal() !== 0) throw lastError(c);
    return copyOut(c);
  });
}

// validate(bytes, { maxMetadataLength }).
function validateIn(c, bytes, options) {
  if (isWoff(bytes)) return validateWoffIn(c, bytes, options);
  return withInput(c, bytes, (input) => {
    if (c.unwoff2_begin_validation(input, bytes.length, maxMetadataLength(options)) === 0) {
      const font = requested(c, FONT_DATA);
      let other = FAILED;
      if (!font.decoded && c.unwoff2_request_length(WITHOUT_TRANSFORM_LENGTHS) > 0) {
        other = requested(c, WITHOUT_TRANSFORM_LENGTHS);
      }
      const r = handOver(c, font, c.unwoff2_validate_font_data, +other.decoded, +other.endedEarly, +other.longer);
      if (r !== 0) throw lastError(c);
      if (c.unwoff2_request_length(METADATA) > 0) handOver(c, requested(c, METADATA), c.unwoff2_check_metadata);
    }
    c.unwoff2_validation_json();
    return outputText(c);
  });
}

// inspect(bytes, { maxMetadataLength }).
function inspectIn(c, bytes, options) {
  return withInput(c, bytes, (input) => {
    if (c.unwoff2_inspect(input, bytes.length, maxMetadataLength(options)) !== 0) {
      throw lastError(c);
    }
    const decompress = isWoff(bytes) ? zlib.inflateSync : zlib.brotliDecompressSync;
    const metadata = c.unwoff2_request_length(METADATA) > 0 ? requested(c, METADATA, decompress) : FAILED;
    const address = copyIn(c, metadata.bytes);
    const r = c.unwoff2_finish_inspect(address, metadata.bytes.length, +metadata.decoded, +metadata.longer);
    c.unwoff2_free(address);
    if (r !== 0) throw lastError(c);
    return outputText(c);
  });
}

// checkMetadata(bytes), the package's own (lib/arguments.js).
function checkMetadataIn(c, bytes) {
  const input = copyIn(c, bytes);
  c.unwoff2_check_metadata_xml(input, bytes.length);
  c.unwoff2_free(input);
  return outputText(c);
}

// Runs one call in the module. A call that ran out of memory or trapped
// leaves the instance in no state to trust: it is dropped, and the next call
// starts a fresh one. Either way the call's memory is released.
function inCore(call) {
  const c = core();
  try {
    return call(c);
  } catch (err) {
    if (err instanceof OutOfMemory) {
      instance = null;
      throw codedError('OutOfMemory', 'Out of memory');
    }
    if (err instanceof WebAssembly.RuntimeError) {
      instance = null;
      throw codedError('GenericFailure', 'Internal error');
    }
    throw err;
  } finally {
    if (instance !== null && instance.memory.buffer.byteLength > MEMORY_BOUND) instance = null;
    if (instance !== null) c.unwoff2_release();
  }
}

// encode(bytes, { quality, format, metadata, privateData }), the quality
// at WOFF2's default (11, Brotli's best) where none is given.
const DEFAULT_QUALITY = 11;
// WOFF 1.0's tables, whatever the quality.
const WOFF_ZLIB_LEVEL = 9;

// The candidates in turn (src/encode/encode_choices.h), as many as the
// first one's block allows: each prepared, compressed and assembled, the
// smallest file kept, the earliest on a tie, as the native module keeps it.
function encodeIn(c, bytes, options) {
  if (options?.format === 'woff') {
    return withExtendedBlocks(c, encodeWoffIn(c, bytes), options?.metadata ?? '', options?.privateData ?? EMPTY, 'woff');
  }
  const quality = options?.quality ?? DEFAULT_QUALITY;
  const input = copyIn(c, bytes);
  let inputFreed = false;
  // A stage's failure leaves the module sound: the input is freed. Running
  // out of memory does not come back here (inCore drops the instance).
  const failed = () => {
    if (!inputFreed) c.unwoff2_free(input);
    return lastError(c);
  };
  let best = null;
  let tries = 1;
  for (let candidate = 0; candidate < tries; candidate++) {
    if (c.unwoff2_prepare_woff2(input, bytes.length, candidate) !== 0) throw failed();
    if (candidate === 0) tries = c.unwoff2_candidates_to_try();
    // A font of one candidate (any large one) needs its input no longer:
    // freed before the block is compressed, as the memory for the result
    // may want it.
    if (tries === 1) {
      c.unwoff2_free(input);
      inputFreed = true;
    }
    // Read straight from the module's memory, which does not move while
    // zlib runs.
    const size = c.unwoff2_block_size() >>> 0;
    const block = new Uint8Array(c.memory.buffer, c.unwoff2_block_data() >>> 0, size);
    const compressed = zlib.brotliCompressSync(block, {
      params: {
        [zlib.constants.BROTLI_PARAM_MODE]: c.unwoff2_brotli_mode(candidate),
        [zlib.constants.BROTLI_PARAM_QUALITY]: quality,
        [zlib.constants.BROTLI_PARAM_LGWIN]: c.unwoff2_window_bits(),
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: size,
      },
    });
    const address = copyIn(c, compressed);
    const assembled = c.unwoff2_assemble_woff2(address, compressed.length);
    c.unwoff2_free(address);
    if (assembled !== 0) throw failed();
    if (best === null || c.unwoff2_output_size() >>> 0 < best.length) best = copyOut(c);
  }
  if (!inputFreed) c.unwoff2_free(input);
  return withExtendedBlocks(c, best, options?.metadata ?? '', options?.privateData ?? EMPTY, 'woff2', quality);
}

// The metadata and private data blocks appended to the file by the core,
// the XML compressed as the native module compresses it: for WOFF2 with
// Brotli (its generic mode, the call's quality, the window the core
// chooses for its length), for WOFF 1.0 with zlib, as the tables are.
function withExtendedBlocks(c, file, metadata, privateData, format, quality) {
  if (metadata === '' && privateData.length === 0) return file;
  const xml = Buffer.from(metadata, 'utf8');
  let packed = EMPTY;
  if (xml.length > 0 && format === 'woff') {
    packed = zlib.deflateSync(xml, { level: WOFF_ZLIB_LEVEL });
  } else if (xml.length > 0) {
    packed = zlib.brotliCompressSync(xml, {
      params: {
        [zlib.constants.BROTLI_PARAM_MODE]: zlib.constants.BROTLI_MODE_GENERIC,
        [zlib.constants.BROTLI_PARAM_QUALITY]: quality,
        [zlib.constants.BROTLI_PARAM_LGWIN]: c.unwoff2_window_bits_for(xml.length),
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: xml.length,
      },
    });
  }
  const fileAddress = copyIn(c, file);
  const metaAddress = copyIn(c, packed);
  const privAddress = copyIn(c, privateData);
  const appended = c.unwoff2_append_extended_blocks(fileAddress, file.length, metaAddress, packed.length, xml.length,
    privAddress, privateData.length, format === 'woff' ? 1 : 0);
  c.unwoff2_free(fileAddress);
  c.unwoff2_free(metaAddress);
  c.unwoff2_free(privAddress);
  if (appended !== 0) throw lastError(c);
  return copyOut(c);
}

// encode(bytes, { format: 'woff' }): the core prepares the tables, read
// from the input in its memory, which stays there until the file is made;
// zlib compresses each; the core keeps a stream where it is the shorter.
function encodeWoffIn(c, bytes) {
  const input = copyIn(c, bytes);
  const prepared = c.unwoff2_prepare_woff(input, bytes.length);
  if (prepared !== 0) {
    c.unwoff2_free(input);
    throw lastError(c);
  }
  const count = c.unwoff2_woff_table_count() >>> 0;
  const tables = new Uint32Array(c.memory.buffer, c.unwoff2_woff_tables() >>> 0, 4 * count).slice();
  const streams = [];
  const lengths = new Uint32Array(count);
  for (let i = 0; i < count; i++) {
    const table = new Uint8Array(c.memory.buffer, tables[4 * i], tables[4 * i + 1]);
    const stream = zlib.deflateSync(table, { level: WOFF_ZLIB_LEVEL });
    if (stream.length < table.length) {
      streams.push(stream);
      lengths[i] = stream.length;
    }
  }
  const joined = Buffer.concat(streams);
  const address = copyIn(c, joined);
  const lengthsAddress = copyIn(c, new Uint8Array(lengths.buffer));
  const assembled = c.unwoff2_assemble_woff(address, lengthsAddress);
  c.unwoff2_free(address);
  c.unwoff2_free(lengthsAddress);
  c.unwoff2_free(input);
  if (assembled !== 0) throw lastError(c);
  return copyOut(c);
}

const runners = { decode: decodeIn, encode: encodeIn, inspect: inspectIn, validate: validateIn, checkMetadata: checkMetadataIn };

const calls = {};
for (const { name } of operations) {
  const runner = runners[name];
  if (runner === undefined) throw new Error(`unwoff2: the WebAssembly backend has no runner for ${name}`);
  calls[name] = { [name]: (bytes, options) => inCore((c) => runner(c, bytes, options)) }[name];
}

// The point loop the module uses: 'simd128', or 'portable' for a module
// built without SIMD128.
const simd = cString(core(), core().unwoff2_simd());

module.exports = { ...calls, simd };
