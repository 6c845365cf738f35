/// <reference types="node" />

/**
 * The Node-API status names that a binding error can carry as its code.
 * "Unknown" stands for a status this module does not know by name.
 */
export type NodeApiStatusName =
  | 'InvalidArg'
  | 'ObjectExpected'
  | 'StringExpected'
  | 'NameExpected'
  | 'FunctionExpected'
  | 'NumberExpected'
  | 'BooleanExpected'
  | 'ArrayExpected'
  | 'GenericFailure'
  | 'PendingException'
  | 'Cancelled'
  | 'EscapeCalledTwice'
  | 'HandleScopeMismatch'
  | 'CallbackScopeMismatch'
  | 'QueueFull'
  | 'Closing'
  | 'BigintExpected'
  | 'DateExpected'
  | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected'
  | 'WouldDeadlock'
  | 'NoExternalBuffersAllowed'
  | 'Unknown';

/**
 * What {@link decode} and {@link encode} throw, and what {@link decodeAsync}
 * rejects with for the same arguments as decode.
 *
 * - `"Invalid"`: the input is not a well-formed WOFF2 file; `message` names
 *   the defect, e.g. `"Invalid magic word"` or `"Truncated header"`.
 * - `"Unsupported"`: the input uses a WOFF2 feature that this module does not
 *   implement; `message` is `"Unsupported feature: "` and the feature's name.
 * - `"OutOfMemory"`: the memory for the output could not be had; `message`
 *   is `"Out of memory"`. The input may well be a good font.
 * - `"TooLarge"`: the decoded font would be longer than the call's
 *   `maxOutputLength`; `message` is
 *   `"Decoded font would exceed maxOutputLength"`.
 * - a Node-API status name: the call itself failed, e.g. `"InvalidArg"` when
 *   the argument is not a Buffer, typed array, DataView, ArrayBuffer or
 *   SharedArrayBuffer (`message` `"Failed to create reference from Buffer"`
 *   for a primitive or a missing argument, `"Failed to get Buffer pointer and
 *   length"` for any other object, whichever function is called).
 */
export interface Unwoff2Error extends Error {
  code: 'Invalid' | 'Unsupported' | 'OutOfMemory' | 'TooLarge' | NodeApiStatusName;
}

/** Options of {@link decode}. Properties other than these are ignored. */
export interface DecodeOptions {
  /**
   * The most bytes the decoded font may have: a longer one is refused with
   * the code `"TooLarge"`, as early as the input proves it (from the table
   * directory, before decompression, where it can), so that a small file
   * that claims a huge font costs little. A positive integer; any other
   * value throws a `TypeError` whose code is `"ERR_INVALID_ARG_VALUE"`.
   * Without it, only the 4 GiB limit of the font format applies.
   */
  maxOutputLength?: number;
}

/**
 * Decodes a WOFF2 or WOFF 1.0 web font (told by its first four bytes) back
 * into the font it was made from.
 *
 * @param input The bytes of a whole WOFF2 or WOFF file: a Buffer, any other typed
 *   array or a DataView (the bytes it views), or an ArrayBuffer or
 *   SharedArrayBuffer (its whole contents). It is only read, and only during
 *   the call.
 * @param options `maxOutputLength`, a bound on the decoded font's length.
 * @returns A new Buffer holding a TrueType or OpenType (CFF) font, or a
 *   TrueType collection when the WOFF2 file holds a collection. Its first
 *   four bytes tell which: `00 01 00 00`, `"OTTO"` or `"ttcf"`.
 * @throws {Unwoff2Error} `code` `"Invalid"` for malformed input (`message`
 *   names the defect), `"Unsupported"` for a WOFF2 feature that is not
 *   implemented, `"OutOfMemory"` when the output's memory could not be had,
 *   `"TooLarge"` beyond `maxOutputLength`, or a Node-API status name such as
 *   `"InvalidArg"` when the argument is not one of the above.
 * @throws {TypeError} code `"ERR_INVALID_ARG_VALUE"` when `maxOutputLength`
 *   is set to anything but a positive integer.
 *
 * @example
 * import { readFileSync } from 'node:fs';
 * import { decode } from 'unwoff2';
 *
 * const ttf = decode(readFileSync('font.woff2'));
 * const bounded = decode(readFileSync('upload.woff2'), { maxOutputLength: 16 * 1024 * 1024 });
 */
export function decode(input: ArrayBufferView | ArrayBuffer | SharedArrayBuffer, options?: DecodeOptions): Buffer;

/**
 * Which backend decodes: `"native"`, the C++ module built for this
 * platform, or `"wasm"`, the same decoder compiled to WebAssembly, used
 * where no native module loads. The environment variable `UNWOFF2_BACKEND`
 * (`native` or `wasm`), read when the package is first loaded, forces one;
 * forcing `native` where none loads makes the import throw.
 */
export const backend: 'native' | 'wasm';

/** Options of {@link encode}. */
export interface EncodeOptions {
  /**
   * An integer from 0 (fastest) to 11 (smallest). For WOFF2 the Brotli
   * quality (default 11); for WOFF 1.0 natively libdeflate's levels at 0 to
   * 10 and Zopfli at 11 (default 10), on WebAssembly zlib at level 9
   * whatever the value. A value that is not a number throws a `TypeError`
   * whose code is `"ERR_INVALID_ARG_TYPE"`; a number that is not an integer
   * from 0 to 11 a `RangeError` whose code is `"ERR_OUT_OF_RANGE"`, as
   * Node.js's zlib does for its `level`.
   */
  quality?: number;
  /**
   * The container to write: `"woff2"` (the default) or `"woff"` (WOFF 1.0,
   * for a single font; a collection is refused). Any other value throws a
   * `TypeError` whose code is `"ERR_INVALID_ARG_VALUE"`.
   */
  format?: 'woff2' | 'woff';
}

/**
 * Encodes a TrueType or OpenType font, or a TrueType collection, as WOFF2;
 * with `format: "woff"` a font as WOFF 1.0 (its tables each compressed with
 * zlib where that makes them smaller, DSIG kept).
 *
 * glyf/loca and hmtx are transformed where the format allows it exactly,
 * DSIG is dropped, bit 11 of head's flags is set, and the tables are
 * compressed with Brotli; a font whose transformed tables take 32 KiB or
 * less is compressed in several table orders and Brotli modes, and the
 * smallest file is returned.
 *
 * @param font The bytes of a whole font: a TrueType font (`00 01 00 00` or
 *   `"true"`), a CFF-flavoured font (`"OTTO"`) or a TrueType collection
 *   (`"ttcf"`, version 1.0 or 2.0), in any typed array, DataView,
 *   ArrayBuffer or SharedArrayBuffer. It is only read, and only during the
 *   call.
 * @returns A new Buffer holding the WOFF2 (or WOFF) file.
 * @throws {Unwoff2Error} `code` `"Invalid"` for a malformed font (`message`
 *   names the defect, e.g. `"Glyph runs past its loca entry"`),
 *   `"OutOfMemory"` when the memory could not be had, or `"InvalidArg"`
 *   when the font is not bytes (with the messages that {@link decode} gives).
 * @throws {TypeError} code `"ERR_INVALID_ARG_TYPE"` when `options.quality`
 *   is set to anything but a number.
 * @throws {RangeError} code `"ERR_OUT_OF_RANGE"` when `options.quality` is
 *   a number but not an integer from 0 to 11.
 * @throws {TypeError} code `"ERR_INVALID_ARG_VALUE"` when `options.format`
 *   is set to anything but `"woff2"` or `"woff"`.
 *
 * @example
 * import { readFileSync, writeFileSync } from 'node:fs';
 * import { encode } from 'unwoff2';
 *
 * writeFileSync('font.woff2', encode(readFileSync('font.ttf')));
 * writeFileSync('font.woff', encode(readFileSync('font.ttf'), { format: 'woff' }));
 */
export function encode(font: ArrayBufferView | ArrayBuffer | SharedArrayBuffer, options?: EncodeOptions): Buffer;

/** The options of {@link decodeAsync}: those of {@link decode}, and `signal`. */
export interface DecodeAsyncOptions extends DecodeOptions {
  /**
   * Aborts the call: a call whose signal is already aborted decodes nothing;
   * one aborted while it waits for a thread never starts; one aborted while
   * it runs has its result dropped. In each case the promise rejects with an
   * {@link AbortError}.
   */
  signal?: AbortSignal;
}

/**
 * What {@link decodeAsync} and {@link encodeAsync} reject with when their
 * signal aborts them, shaped like the errors of Node.js's own APIs.
 */
export interface AbortError extends Error {
  name: 'AbortError';
  code: 'ABORT_ERR';
  /** The signal's reason. */
  cause: unknown;
}

/**
 * Decodes a WOFF2 web font like {@link decode}, off the event loop: the
 * native backend decodes on libuv's thread pool (its size is
 * `UV_THREADPOOL_SIZE`, 4 by default), the WebAssembly backend on worker
 * threads of the package's own, each with its own instance, so the event
 * loop stays free while large fonts decode. Any number of calls may be
 * pending at once.
 *
 * @param input The bytes of a whole WOFF2 file, as {@link decode} takes
 *   them. They are copied when the call is made, so the caller may change
 *   or reuse the memory at once.
 * @returns A promise of the Buffer that {@link decode} returns for the same
 *   input. It rejects (the call never throws) with the {@link Unwoff2Error}
 *   that decode throws for the same arguments, or with an
 *   {@link AbortError} when `options.signal` aborts the call.
 *
 * @example
 * import { readFile } from 'node:fs/promises';
 * import { decodeAsync } from 'unwoff2';
 *
 * const ttf = await decodeAsync(await readFile('font.woff2'), { signal: AbortSignal.timeout(5000) });
 */
export function decodeAsync(input: ArrayBufferView | ArrayBuffer | SharedArrayBuffer, options?: DecodeAsyncOptions): Promise<Buffer>;

/**
 * The point loop that rebuilds glyphs in this process: `"avx512"`,
 * `"avx2"` or `"neon"` for the native module's vector loops, `"simd128"`
 * for the WebAssembly backend's, `"portable"` otherwise. It is the fastest
 * that the CPU runs, unless the environment variable `UNWOFF2_SIMD` (read
 * once, when the native module loads) turned vector loops off. Every loop
 * gives the same bytes.
 */
export const simd: 'avx512' | 'avx2' | 'neon' | 'simd128' | 'portable';

/** The options of {@link encodeAsync}: those of {@link encode}, and `signal`. */
export interface EncodeAsyncOptions extends EncodeOptions {
  /**
   * Aborts the call as it aborts {@link decodeAsync}: the promise rejects
   * with an {@link AbortError}.
   */
  signal?: AbortSignal;
}

/**
 * Encodes a font like {@link encode}, off the event loop, on the same
 * threads as {@link decodeAsync}. Any number of calls may be pending at once.
 *
 * @param font The bytes of a whole font, as {@link encode} takes them. They
 *   are copied when the call is made, so the caller may change or reuse the
 *   memory at once.
 * @returns A promise of the Buffer that {@link encode} returns for the same
 *   font and quality. It rejects (the call never throws) with what encode
 *   throws for the same arguments, or with an {@link AbortError} when
 *   `options.signal` aborts the call.
 *
 * @example
 * import { readFile } from 'node:fs/promises';
 * import { encodeAsync } from 'unwoff2';
 *
 * const woff2 = await encodeAsync(await readFile('font.ttf'), { quality: 9 });
 */
export function encodeAsync(
  font: ArrayBufferView | ArrayBuffer | SharedArrayBuffer,
  options?: EncodeAsyncOptions,
): Promise<Buffer>;
