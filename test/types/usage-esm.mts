// Type-checked only, never run: the package from an ES module, through the
// default and the named import.

import unwoff2, { decode, decodeAsync, encodeAsync } from 'unwoff2';

const viaDefault: Buffer = unwoff2.decode(new Uint8Array(0));
const viaName: Buffer = decode(Buffer.alloc(0));
// @ts-expect-error one argument only
decode();
const later: Promise<Buffer> = decodeAsync(viaName, { signal: AbortSignal.timeout(1000) });
const laterViaDefault: Promise<Buffer> = unwoff2.decodeAsync(viaName);
const encoded: Promise<Buffer> = encodeAsync(viaName, { quality: 0, signal: AbortSignal.timeout(1000) });
const encodedViaDefault: Promise<Buffer> = unwoff2.encodeAsync(viaName);

export { viaDefault, viaName, later, laterViaDefault, encoded, encodedViaDefault };
