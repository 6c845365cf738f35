// Type-checked only, never run: how a TypeScript user calls the package,
// and the calls that must not compile.

import { readFileSync } from 'node:fs';
import {
  backend, decode, decodeAsync, encode, encodeAsync, inspect, simd, validate, validateAsync,
  type AbortError, type EncodeOptions, type FileInfo, type Unwoff2Error, type ValidationResult,
} from 'unwoff2';

const font: Buffer = decode(readFileSync('font.woff2'));
const signature: string = font.toString('latin1', 0, 4);
const which: 'native' | 'wasm' = backend;
// @ts-expect-error the backend is one of two names
const other: 'asm' = backend;
decode(new Uint8Array(0));
decode(new DataView(new ArrayBuffer(8)));
decode(new ArrayBuffer(8));
decode(new SharedArrayBuffer(8));
decode(font, { maxOutputLength: 1 << 24 });
// @ts-expect-error the bound is a number of bytes
decode(font, { maxOutputLength: '16M' });
const loop: 'avx512' | 'avx2' | 'neon' | 'simd128' | 'portable' = simd;
// @ts-expect-error simd names one of the loops only
const notALoop: 'sse2' = simd;

// @ts-expect-error a file name is not the file's bytes
decode('font.woff2');
// @ts-expect-error an array of numbers is not bytes
decode([0x77, 0x4f, 0x46, 0x32]);

const woff2: Buffer = encode(readFileSync('font.ttf'));
encode(new ArrayBuffer(8), { quality: 5 });
encode(new DataView(new ArrayBuffer(8)));
const options: EncodeOptions = { quality: 11 };
encode(new Uint16Array(4), options);
// @ts-expect-error quality is a number
encode(woff2, { quality: 'best' });
const woff: Buffer = encode(readFileSync('font.ttf'), { format: 'woff', quality: 11 });
encode(woff, { format: 'woff2' });
// @ts-expect-error format is 'woff2' or 'woff'
encode(woff2, { format: 'otf' });
// @ts-expect-error a file name is not the file's bytes
encode('font.ttf');
encode(new SharedArrayBuffer(8));
// @ts-expect-error the result is a Buffer, not anything at all
const wrong: number = decode(font);

async function later(): Promise<Buffer> {
  const controller = new AbortController();
  const fast: Buffer = await decodeAsync(font);
  await decodeAsync(fast, {});
  // @ts-expect-error decodeAsync gives a promise, not the Buffer
  const notYet: Buffer = decodeAsync(font);
  // @ts-expect-error the signal is an AbortSignal, not a timeout
  void decodeAsync(font, { signal: 5000 });
  void notYet;
  const woff2Later: Buffer = await encodeAsync(fast, { quality: 5, signal: controller.signal });
  await encodeAsync(new ArrayBuffer(8));
  // @ts-expect-error quality is a number
  void encodeAsync(woff2Later, { quality: 'best' });
  // @ts-expect-error encodeAsync gives a promise, not the Buffer
  const notYetEncoded: Buffer = encodeAsync(font);
  void notYetEncoded;
  return decodeAsync(font, { signal: controller.signal }).catch((err: unknown) => {
    const e = err as AbortError;
    if (e.code === 'ABORT_ERR') return Buffer.alloc(0);
    throw e;
  });
}

function reason(err: unknown): string {
  const e = err as Unwoff2Error;
  switch (e.code) {
    case 'Invalid':
      return `not a usable WOFF2 file: ${e.message}`;
    case 'Unsupported':
      return e.message;
    case 'TooLarge':
      return 'too large';
    case 'InvalidArg':
      return 'not a Buffer';
    // @ts-expect-error decode never throws this code
    case 'ENOENT':
      return 'missing';
    default:
      return e.code;
  }
}

// inspect: the result's shape follows its format.
const info: FileInfo = inspect(font, { maxMetadataLength: 1 << 16 });
if (info.format === 'woff2') {
  const transformed: number | undefined = info.tables[0].transformLength;
  const xml: string | undefined = info.metadata;
  const privateData: Uint8Array | undefined = info.privateData;
  void [transformed, xml, privateData, info.totalSfntSize, info.fonts[0].tables[0].origLength];
} else if (info.format === 'woff') {
  const compLength: number = info.tables[0].compLength;
  void compLength;
} else {
  const offset: number = info.tables[0].offset;
  // @ts-expect-error an sfnt font has no WOFF2 header
  void info.totalSfntSize;
  void offset;
}
// @ts-expect-error the bound is a number of bytes
inspect(font, { maxMetadataLength: '1M' });
const checked: ValidationResult = validate(font);
const fatal: boolean = checked.problems.some((p) => p.fatal && p.code.startsWith('conform-'));
// @ts-expect-error validate takes no strict option
validate(font, { strict: true });
validate(font, { maxMetadataLength: 1 << 16 });
// @ts-expect-error the bound is a number of bytes
validate(font, { maxMetadataLength: '1M' });
decode(font, { strict: true });
// @ts-expect-error strict is a boolean
decode(font, { strict: 'yes' });
encode(font, { metadata: '<metadata version="1.0"/>', privateData: new Uint8Array(4) });
// @ts-expect-error the metadata is the XML's text
encode(font, { metadata: Buffer.from('<metadata version="1.0"/>') });
async function checkLater(): Promise<boolean> {
  const result = await validateAsync(font, { signal: AbortSignal.timeout(1000), maxMetadataLength: 1 << 20 });
  return result.valid;
}
function refusedFor(err: unknown): string | undefined {
  return (err as Unwoff2Error).conformance;
}

export { signature, wrong, later, reason, fatal, checkLater, refusedFor };
