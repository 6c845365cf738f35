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
  /**
   * Only when `decode(input, { strict: true })` refuses a file for one of
   * its problems: the {@link ValidationProblem.code} of the first fatal
   * problem that {@link validate} reports (`code` is then `"Invalid"` and
   * `message` the problem's).
   */
  conformance?: string;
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
  /**
   * The format's own rules: a file with a problem for which its format
   * requires user agents to refuse it (a fatal {@link ValidationProblem})
   * is refused with the first such problem that
   * {@link validate} reports, as an {@link Unwoff2Error} with `code`
   * `"Invalid"`, its message, and its code as `conformance`. Any other file
   * decodes to the same bytes as without it. Default `false`: WOFF2
   * decoding then accepts more than the format allows (WOFF 1.0 decoding
   * refuses the same files either way; `strict` adds `conformance`). A value that is not a boolean
   * throws a `TypeError` whose code is `"ERR_INVALID_ARG_TYPE"`.
   */
  strict?: boolean;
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
  /**
   * The extended metadata block's XML, compressed after the font data
   * (WOFF2: with Brotli, generic mode, at the call's quality; WOFF 1.0:
   * with zlib). It must be well-formed UTF-8 XML with the elements and
   * attributes of the WOFF metadata schema, the checks that
   * {@link validate} makes; a string that fails them throws a `TypeError`
   * whose code is `"ERR_INVALID_ARG_VALUE"` and whose message names the
   * first problem, anything but a string one whose code is
   * `"ERR_INVALID_ARG_TYPE"`.
   */
  metadata?: string;
  /**
   * The private data block's bytes, written as they are at the end of the
   * file (on a 4-byte boundary); empty bytes write no block. Anything but
   * bytes throws a `TypeError` whose code is `"ERR_INVALID_ARG_TYPE"`.
   */
  privateData?: ArrayBufferView | ArrayBuffer | SharedArrayBuffer;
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

/** Options of {@link inspect}. */
export interface InspectOptions {
  /**
   * The most bytes of extended metadata XML that inspect decompresses,
   * 1 MiB (1048576) by default: a block whose metaOrigLength, or whose
   * stream, says more is refused with the code `"TooLarge"` and never
   * inflated. A positive integer; any other value throws a `TypeError`
   * whose code is `"ERR_INVALID_ARG_VALUE"`.
   */
  maxMetadataLength?: number;
}

/** A table of a WOFF2 file's directory, as {@link inspect} lists it. */
export interface Woff2TableInfo {
  /** Four characters, one a byte (`"glyf"`, `"OS/2"`). */
  tag: string;
  /** Bits 6 and 7 of the entry's flags. */
  transformVersion: number;
  /**
   * Whether the table is stored transformed (glyf and loca with version 0,
   * hmtx with version 1, and every other version the format reserves).
   */
  transformed: boolean;
  /** The table's length in the font. */
  origLength: number;
  /** Its length in the decompressed data, where it is transformed. */
  transformLength?: number;
}

/** A table of a WOFF 1.0 file's directory, as {@link inspect} lists it. */
export interface WoffTableInfo {
  tag: string;
  /** The table's length in the font. */
  origLength: number;
  /** Its length in the file: equal to origLength where it is stored as it is, shorter where compressed with zlib. */
  compLength: number;
  /** From the start of the file. */
  offset: number;
  origChecksum: number;
}

/** A table record of an sfnt font or collection, as {@link inspect} lists it. */
export interface SfntTableInfo {
  tag: string;
  checksum: number;
  /** From the start of the file. */
  offset: number;
  length: number;
}

/** One font of a file: its flavor (sfnt version) and its tables, in its own order. */
export interface FontInfo<Table> {
  /** `"\0\x01\0\0"` (TrueType outlines), `"OTTO"` (CFF), `"true"`, ... */
  flavor: string;
  /** The same objects as in the file's `tables`. */
  tables: Table[];
}

/** What {@link inspect} returns for a WOFF2 file. */
export interface Woff2FileInfo {
  format: 'woff2';
  /** The header's flavor: `"ttcf"` for a collection. */
  flavor: string;
  /** The header's fields, as the file gives them. */
  length: number;
  numTables: number;
  totalSfntSize: number;
  totalCompressedSize: number;
  majorVersion: number;
  minorVersion: number;
  metaOffset: number;
  metaLength: number;
  metaOrigLength: number;
  privOffset: number;
  privLength: number;
  /** A collection's: its collection directory's version (0x00010000 or 0x00020000). */
  collectionVersion?: number;
  /** The table directory, in file order. */
  tables: Woff2TableInfo[];
  /** One for a single font; each font of a collection, in order. */
  fonts: FontInfo<Woff2TableInfo>[];
  /**
   * The extended metadata block's XML, decompressed, where there is one
   * (bytes that are not UTF-8 read as `Buffer.toString` reads them).
   */
  metadata?: string;
  /** The private data block, where there is one: a view of the input's bytes. */
  privateData?: Uint8Array;
}

/** What {@link inspect} returns for a WOFF 1.0 file. */
export interface WoffFileInfo {
  format: 'woff';
  /** The header's flavor. */
  flavor: string;
  /** The header's fields, as the file gives them. */
  length: number;
  numTables: number;
  totalSfntSize: number;
  majorVersion: number;
  minorVersion: number;
  metaOffset: number;
  metaLength: number;
  metaOrigLength: number;
  privOffset: number;
  privLength: number;
  /** The table directory, in file order. */
  tables: WoffTableInfo[];
  /** The one font. */
  fonts: FontInfo<WoffTableInfo>[];
  /** The extended metadata block's XML, inflated, where there is one. */
  metadata?: string;
  /** The private data block, where there is one: a view of the input's bytes. */
  privateData?: Uint8Array;
}

/** What {@link inspect} returns for a TrueType or OpenType font. */
export interface SfntFileInfo {
  format: 'sfnt';
  /** The sfnt version. */
  flavor: string;
  numTables: number;
  /** The table records, in file order. */
  tables: SfntTableInfo[];
  /** The one font. */
  fonts: FontInfo<SfntTableInfo>[];
}

/** What {@link inspect} returns for a TrueType collection file. */
export interface CollectionFileInfo {
  format: 'collection';
  flavor: 'ttcf';
  /** The TTC header's version (0x00010000 or 0x00020000). */
  collectionVersion: number;
  /** Every table once (a table that several fonts list is one), in the order the fonts first list them. */
  tables: SfntTableInfo[];
  fonts: FontInfo<SfntTableInfo>[];
}

export type FileInfo = Woff2FileInfo | WoffFileInfo | SfntFileInfo | CollectionFileInfo;

/**
 * Describes a WOFF2 or WOFF 1.0 file, a TrueType or OpenType font or a
 * TrueType collection from its headers and directories alone (and a web
 * font's metadata block): no table is decompressed or rebuilt.
 *
 * @param input The file's bytes, as {@link decode} takes them. A
 *   `privateData` view refers to them.
 * @param options `maxMetadataLength`, a bound on the metadata's XML.
 * @throws {Unwoff2Error} what {@link decode} (for a web font) or
 *   {@link encode} (for a font) throws for the headers and directories (of
 *   a WOFF 1.0 file, the whole layout of its tables and blocks);
 *   `"Invalid"` with `"Metadata or private block lies outside the file"`,
 *   or with `"Extended metadata cannot be decompressed"` for a metadata
 *   block that is not a Brotli (WOFF2) or zlib (WOFF 1.0) stream; `"TooLarge"` past
 *   `maxMetadataLength`.
 *
 * @example
 * import { readFileSync } from 'node:fs';
 * import { inspect } from 'unwoff2';
 *
 * const info = inspect(readFileSync('font.woff2'));
 * console.log(info.format, info.fonts.length, info.tables.map((t) => t.tag));
 */
export function inspect(input: ArrayBufferView | ArrayBuffer | SharedArrayBuffer, options?: InspectOptions): FileInfo;

/** One thing that {@link validate} found wrong with a file. */
export interface ValidationProblem {
  /**
   * The W3C conformance statement that the file breaks (`"conform-..."`,
   * as the W3C test suites cite them), or, where none names it, the
   * module's name for the failure (`"HeaderLengthMismatch"`,
   * `"StreamTruncated"`, ...).
   */
  code: string;
  message: string;
  /**
   * Whether the format requires user agents to refuse the file for it
   * (for WOFF 1.0: whether decoding refuses it, as it reads WOFF 1.0 as
   * strictly as a user agent must). An invalid metadata block, say, is not:
   * user agents ignore it.
   */
  fatal: boolean;
}

/** Options of {@link validate}. */
export interface ValidateOptions {
  /**
   * The most bytes of extended metadata XML that validate decompresses and
   * checks, 1 MiB (1048576) by default, as {@link InspectOptions}' option
   * of the name. A block whose metaOrigLength says more is not
   * decompressed: it is one problem, code `"MaxMetadataLengthExceeded"`,
   * not fatal, and `valid` is then false, since the file was not checked
   * in full. A positive integer; any other value throws a `TypeError`
   * whose code is `"ERR_INVALID_ARG_VALUE"`.
   */
  maxMetadataLength?: number;
}

/** What {@link validate} returns. */
export interface ValidationResult {
  /** No problem at all, fatal or not. */
  valid: boolean;
  /** Every problem found, in the order found. */
  problems: ValidationProblem[];
}

/**
 * Checks a WOFF2 or WOFF 1.0 file against every requirement that its
 * format sets for files and for user agents: it decompresses and rebuilds
 * the font, and holds the metadata's XML (up to `maxMetadataLength` of it)
 * to the metadata schema. Every fault of the file is a problem, never an
 * exception. A file of neither signature is taken for WOFF2 (and fails its
 * first check).
 *
 * @param input The file's bytes, as {@link decode} takes them.
 * @param options `maxMetadataLength`, a bound on the metadata's XML.
 * @throws {Unwoff2Error} `"OutOfMemory"` only, or `"InvalidArg"` when the
 *   input is not bytes.
 *
 * @example
 * import { readFileSync } from 'node:fs';
 * import { validate } from 'unwoff2';
 *
 * const { valid, problems } = validate(readFileSync('font.woff2'));
 * for (const p of problems) console.log(`${p.fatal ? 'error' : 'warning'}: ${p.code}: ${p.message}`);
 */
export function validate(
  input: ArrayBufferView | ArrayBuffer | SharedArrayBuffer,
  options?: ValidateOptions,
): ValidationResult;

/** The options of {@link validateAsync}. */
export interface ValidateAsyncOptions extends ValidateOptions {
  /** Aborts the call as it aborts {@link decodeAsync}. */
  signal?: AbortSignal;
}

/**
 * {@link validate}, off the event loop, on the same threads as
 * {@link decodeAsync}. The input is copied when the call is made.
 */
export function validateAsync(
  input: ArrayBufferView | ArrayBuffer | SharedArrayBuffer,
  options?: ValidateAsyncOptions,
): Promise<ValidationResult>;
