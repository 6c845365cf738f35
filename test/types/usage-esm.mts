// Type-checked only, never run: the package from an ES module, through the
// default and the named import.

import unwoff2, { decode } from 'unwoff2';

const viaDefault: Buffer = unwoff2.decode(new Uint8Array(0));
const viaName: Buffer = decode(Buffer.alloc(0));
// @ts-expect-error one argument only
decode();

export { viaDefault, viaName };
