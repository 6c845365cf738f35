'use strict';
// `npm run prebuild`: compiles the native module (cmake-js builds only what
// changed) and copies it to prebuilds/<platform>-<arch>/unwoff2.node, where
// the loader looks first and which `npm pack` takes along. One Node-API
// module serves every Node.js version from its Node-API version on.
//
// npm also runs this before `npm run build`, as that script's pre step; the
// copy is then the module just built, which does no harm.

const fs = require('node:fs');
const path = require('node:path');
const { build, loads, prebuildPath } = require('./install');
const { root, builtModule: built } = require('./common');

build();
if (!loads(built)) {
  console.error(`unwoff2: the module just built, ${path.relative(root, built)}, does not load`);
  process.exit(1);
}

const target = prebuildPath();
fs.mkdirSync(path.dirname(target), { recursive: true });
// Through a temporary name, so that a running loader never sees half a file.
const temp = `${target}.${process.pid}.tmp`;
try {
  fs.copyFileSync(built, temp);
  fs.renameSync(temp, target);
} catch (err) {
  fs.rmSync(temp, { force: true });
  throw err;
}
if (!loads(target)) {
  console.error(`unwoff2: the copied module ${path.relative(root, target)} does not load`);
  process.exit(1);
}
console.log(`unwoff2: ${path.relative(root, target)} (${fs.statSync(target).size} bytes)`);
