'use strict';
// What a backend makes of a set of WOFF2 files, as one line of JSON per
// file: the SHA-256 and length of the decoded bytes, or the error's code
// and message. Two backends agree when their lines are equal; this is how
// `npm pack` holds the cross-compiled arm64 module (run under qemu) and the
// WebAssembly module to the x64 module's results.
//
//   node scripts/digests.js --native MODULE.node FILE...
//   node scripts/digests.js --wasm FILE...
//   node scripts/digests.js --package DIR FILE...   (the package's own choice)
//
// Reads only the files named; prints nothing else on stdout.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

function backend(args) {
  const [how, where] = args;
  if (how === '--native') return { decode: require(path.resolve(where)).decode, rest: args.slice(2) };
  if (how === '--wasm') return { decode: require('../lib/wasm').decode, rest: args.slice(1) };
  if (how === '--package') return { decode: require(path.resolve(where)).decode, rest: args.slice(2) };
  throw new Error('usage: digests.js --native MODULE.node | --wasm | --package DIR, then the files');
}

function digest(decode, file) {
  const input = fs.readFileSync(file);
  try {
    const out = decode(input);
    return { file: path.basename(file), length: out.length, sha256: crypto.createHash('sha256').update(out).digest('hex') };
  } catch (err) {
    return { file: path.basename(file), code: err.code, message: err.message };
  }
}

if (require.main === module) {
  const { decode, rest } = backend(process.argv.slice(2));
  for (const file of rest) process.stdout.write(`${JSON.stringify(digest(decode, file))}\n`);
}

module.exports = { digest };
