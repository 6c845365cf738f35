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

const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { ensure } = require('./system-deps');

const root = path.resolve(__dirname, '..');
const jobs = String(Math.max(1, Math.min(os.availableParallelism?.() ?? os.cpus().length, 8)));

const nativeModule = path.join(root, 'build', 'addon', 'Release', 'unwoff2.node');
const wasmModule = path.join(root, 'build', 'wasm', 'unwoff2.wasm');

// The tools' output goes to stderr, so that `npm pack --json`, which runs
// this through the prepack script, keeps a clean stdout.
function run(command, args) {
  execFileSync(command, args, { cwd: root, stdio: ['inherit', 2, 2] });
}

// cmakeArgs: further -D options for the configure step.
function buildNative({ out = path.join('build', 'addon'), cmakeArgs = [] } = {}) {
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
  const dir = path.join('build', 'wasm');
  run('cmake', ['-S', '.', '-B', dir, '-DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake', '-DCMAKE_BUILD_TYPE=Release']);
  run('cmake', ['--build', dir, '-j', jobs]);
}

module.exports = { buildNative, buildWasm, nativeModule, wasmModule };

if (require.main === module) {
  const only = process.argv.includes('--native') ? 'native' : process.argv.includes('--wasm') ? 'wasm' : null;
  if (only !== 'wasm') buildNative();
  if (only !== 'native') buildWasm();
}
