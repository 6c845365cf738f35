'use strict';
// The native backend (lib/api.js's kind of backend): the module built from
// src/node/ for this platform, its asynchronous calls on libuv's thread pool.
//
// Native modules, in order: the prebuilt one for this platform (the package
// carries prebuilds/linux-x64 and prebuilds/linux-arm64), then the one that
// `npm run build` compiled here. The one exception: a compiled module newer
// than the prebuilt one was built from the sources after the prebuilt one
// was made (a working tree after `npm pack`, or an explicit `npm run
// build`), so it goes first. Node-API keeps one file good for every Node.js
// version from the module's Node-API version on. The prebuilt Linux modules
// are built for glibc: on a system with another C library (musl: Alpine)
// they are not tried at all, since they could not load there; a module
// compiled on that system still is.

const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');
const platform = `${process.platform}-${process.arch}`;
const prebuilt = path.join(root, 'prebuilds', platform, 'unwoff2.node');
const compiled = path.join(root, 'build', 'addon', 'Release', 'unwoff2.node');

// Linux without glibc: Node.js's own report names the glibc it runs on,
// and names none on musl.
function glibcMissing() {
  if (process.platform !== 'linux') return false;
  return !process.report?.getReport?.().header?.glibcVersionRuntime;
}

function modifiedAt(file) {
  try {
    return fs.statSync(file).mtimeMs;
  } catch {
    return -Infinity;
  }
}

// The operations of the list that a loaded module lacks.
function missingOperations(binding, operations) {
  const wanted = operations.flatMap((op) => (op.async ? [op.name, `${op.name}Async`] : [op.name]));
  return wanted.filter((name) => typeof binding[name] !== 'function');
}

// The module's calls as a backend: calls[name] is the module's own
// name(bytes, options); start calls its name + 'Async'(bytes, options,
// abortable), which returns the promise, or [promise, abort] when abortable.
function backendOf(binding) {
  return {
    name: 'native',
    simd: binding.simd,
    calls: binding,
    start(name, bytes, options, abortable) {
      const started = binding[`${name}Async`](bytes, options, abortable);
      return abortable ? { promise: started[0], abort: started[1] } : { promise: started };
    },
  };
}

// { backend } of the first module that loads and has every operation, or
// { failures }, the reasons why none does.
function loadNative(operations) {
  const candidates = modifiedAt(compiled) > modifiedAt(prebuilt) ? [compiled, prebuilt] : [prebuilt, compiled];
  const failures = [];
  if (glibcMissing()) {
    candidates.splice(candidates.indexOf(prebuilt), 1);
    if (fs.existsSync(prebuilt)) failures.push(`  ${path.relative(root, prebuilt)}: built for glibc, and this system has another C library`);
  }
  for (const file of candidates) {
    if (!fs.existsSync(file)) continue;
    let binding;
    try {
      binding = require(file);
    } catch (err) {
      // A module that is present but does not load (another C library, a
      // damaged file) must not hide the next one.
      failures.push(`  ${path.relative(root, file)}: ${err.message}`);
      continue;
    }
    const missing = missingOperations(binding, operations);
    if (missing.length === 0) return { backend: backendOf(binding) };
    failures.push(`  ${path.relative(root, file)}: built from other sources (it has no ${missing.join(', ')})`);
  }
  return { failures };
}

// The command that builds the module here from the package's sources: its
// development tools first (cmake-js, the Node-API headers), which an
// installed package does not have.
function buildCommand() {
  const quoted = /^[\w@%+=:,./-]+$/.test(root) ? root : `'${root.replace(/'/g, "'\\''")}'`;
  return `cd ${quoted} && npm install && npm run build -- --native`;
}

function nativeError(failures) {
  const what = failures.length > 0 ? `:\n${failures.join('\n')}` : '; none is present.';
  return new Error(
    `unwoff2: no native module for ${platform} could be loaded${what}\n` +
      `Build one from source with \`${buildCommand()}\` (needs cmake, a C++20 compiler and the Brotli development files), ` +
      'or leave UNWOFF2_BACKEND unset to use the WebAssembly backend.',
  );
}

module.exports = { loadNative, nativeError };
