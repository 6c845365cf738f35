'use strict';
// `npm run build`: builds both backends from source, each only as far as
// its sources changed:
//   - the native module, with cmake-js, in build/addon (Release/unwoff2.node);
//   - the WebAssembly module, with CMake and Debian's clang 14 for wasm32,
//     in build/wasm (unwoff2.wasm).
// `--native` or `--wasm` builds only the one. Installing the package never
// runs this: it carries prebuilt modules (see scripts/prepack.js).
//
// The build tools and libraries are checked first (scripts/system-deps.js):
// as root on Debian the missing ones are installed, otherwise the message
// says what to install.

const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { ensure } = require('./system-deps');
const { root, moduleBuildDir, builtModule: nativeModule, buildJobs } = require('./common');

const jobs = buildJobs();
const wasmBuildDir = path.join('build', 'wasm');
const wasmModule = path.join(root, wasmBuildDir, 'unwoff2.wasm');

// The tools' output goes to stderr, so that `npm pack --json`, which runs
// this through the prepack script, keeps a clean stdout.
function run(command, args) {
  execFileSync(command, args, { cwd: root, stdio: ['inherit', 2, 2] });
}

// cmakeArgs: further -D options for the configure step.
function buildNative({ out = moduleBuildDir, cmakeArgs = [] } = {}) {
  ensure('build');
  let cmakeJs;
  try {
    cmakeJs = require.resolve('cmake-js/bin/cmake-js', { paths: [root] });
  } catch {
    console.error('unwoff2: cmake-js is missing: run `npm install` first (it is a development dependency)');
    process.exit(1);
  }
  run(process.execPath, [cmakeJs, 'compile', '--out', out, '--parallel', jobs, ...cmakeArgs.map((a) => `--C${a}`)]);
}

function buildWasm() {
  ensure('wasm');
  const dir = wasmBuildDir;
  run('cmake', ['-S', '.', '-B', dir, '-DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake', '-DCMAKE_BUILD_TYPE=Release']);
  run('cmake', ['--build', dir, '-j', jobs]);
}

module.exports = { buildNative, buildWasm, nativeModule, wasmModule };

if (require.main === module) {
  const only = process.argv.includes('--native') ? 'native' : process.argv.includes('--wasm') ? 'wasm' : null;
  if (only !== 'wasm') buildNative();
  if (only !== 'native') buildWasm();
}
