'use strict';
// Loads the native module and exports its one function, decode.
//
// A prebuilt module for this platform goes first, so that an installed
// package that shipped one needs no compiler; the module compiled here by
// `npm install` or `npm run build` is the fallback. The one exception: a
// compiled module newer than the prebuilt one was built from the sources
// after the prebuilt one was made (a working tree after `npm run prebuild`,
// or an explicit `npm run build`), so it goes first. Node-API keeps one file
// good for every Node.js version from the module's Node-API version on.

const fs = require('node:fs');
const path = require('node:path');

const prebuilt = path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, 'unwoff2.node');
const compiled = path.join(__dirname, 'build', 'addon', 'Release', 'unwoff2.node');

function modifiedAt(file) {
  try {
    return fs.statSync(file).mtimeMs;
  } catch {
    return -Infinity;
  }
}

const candidates = modifiedAt(compiled) > modifiedAt(prebuilt) ? [compiled, prebuilt] : [prebuilt, compiled];

function load() {
  const failures = [];
  for (const file of candidates) {
    if (!fs.existsSync(file)) continue;
    try {
      return require(file);
    } catch (err) {
      // A module that is present but does not load (another C library, a
      // damaged file) must not hide the next one.
      failures.push(`  ${path.relative(__dirname, file)}: ${err.message}`);
    }
  }
  const what = failures.length > 0 ? `:\n${failures.join('\n')}` : '; none is present.';
  throw new Error(
    `unwoff2: no native module for ${process.platform}-${process.arch} could be loaded${what}\n` +
      `Build it from source with \`npm run build\` in ${__dirname} (needs cmake, a C++20 compiler and the Brotli development files).`,
  );
}

const binding = load();
const { isAnyArrayBuffer } = require('node:util').types;

// An ArrayBuffer or SharedArrayBuffer (what fetch and FileReader hand over)
// is read whole, through a Uint8Array over it; a detached one reads as empty,
// as a typed array over it does. Everything else goes to the binding as it
// is: it reads any typed array or DataView and refuses the rest.
function decode(input) {
  if (isAnyArrayBuffer(input)) input = input.byteLength === 0 ? new Uint8Array(0) : new Uint8Array(input);
  return binding.decode(input);
}

module.exports = { decode };
