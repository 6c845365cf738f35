// The ES module face of the package: the CommonJS module's functions,
// backend and simd, as named exports and as the default export, so both import
// styles share one loaded backend.

import unwoff2 from './index.js';

export const { decode, decodeAsync, encode, encodeAsync, backend, simd } = unwoff2;
export default unwoff2;
