// The ES module face of the package: the CommonJS module's decode, as a
// named and as a default export, so both import styles share one loaded
// native module.

import unwoff2 from './index.js';

export const { decode } = unwoff2;
export default unwoff2;
