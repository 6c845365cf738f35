// The ES module face of the package: the CommonJS module's functions,
// backend and simd, as named exports and as the default export, so both import
// styles share one loaded backend. Named exports are static: each function
// that index.js makes from lib/operations.js is named here once
// (test/js/esm.test.mjs holds the two faces to the same names).

import unwoff2 from './index.js';

export const { decode, decodeAsync, encode, encodeAsync, inspect, validate, validateAsync, backend, simd } = unwoff2;
export default unwoff2;
