'use strict';
// The system packages that building and testing need, and their installation
// when they are missing: with apt-get when running as root on Debian,
// otherwise a message saying what to install.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

function has(command) {
  return spawnSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' }).status === 0;
}

function compiles(source) {
  if (!has('c++')) return false;
  return spawnSync('c++', ['-x', 'c++', '-std=c++20', '-fsyntax-only', '-'], { input: source, stdio: ['pipe', 'ignore', 'ignore'] }).status === 0;
}

function hasStaticLib(name) {
  if (!has('c++')) return false;
  const r = spawnSync('c++', [`-print-file-name=${name}`], { encoding: 'utf8' });
  return r.status === 0 && r.stdout.trim() !== name;
}

// Whether clang can link a libFuzzer target with ASan and UBSan.
function fuzzerLinks() {
  if (!has('clang++')) return false;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-fuzz-check-'));
  try {
    const source = 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n';
    const args = ['-x', 'c++', '-fsanitize=fuzzer,address,undefined', '-', '-o', path.join(dir, 'check')];
    return spawnSync('clang++', args, { input: source, stdio: ['pipe', 'ignore', 'ignore'] }).status === 0;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Whether clang 14 links a C++20 module for wasm32-wasi against Debian's
// wasi-libc and libc++ (the WebAssembly backend's build).
function wasmLinks() {
  if (!has('clang++-14') || !has('wasm-ld')) return false;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-wasm-check-'));
  try {
    const source = '#include <vector>\nextern "C" __attribute__((export_name("f"))) int f(int n) { std::vector<int> v(n); return int(v.size()); }\n';
    const args = ['--target=wasm32-wasi', '--sysroot=/usr', '-std=c++20', '-fno-exceptions', '-O2', '-nostartfiles',
      '-Wl,--no-entry', '-x', 'c++', '-', '-o', path.join(dir, 'check.wasm')];
    return spawnSync('clang++-14', args, { input: source, stdio: ['pipe', 'ignore', 'ignore'] }).status === 0;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Whether the aarch64 cross compiler builds and links a shared object
// against the arm64 static Brotli and libdeflate (libbrotli-dev:arm64,
// libdeflate-dev:arm64).
function crossLinks() {
  if (!has('aarch64-linux-gnu-g++')) return false;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-cross-check-'));
  try {
    const source = '#include <brotli/decode.h>\n#include <libdeflate.h>\n' +
      'extern "C" int f() { return BrotliDecoderVersion() != 0 && libdeflate_alloc_decompressor() != nullptr; }\n';
    const args = ['-std=c++20', '-shared', '-fPIC', '-x', 'c++', '-', '-o', path.join(dir, 'check.so'),
      '-l:libbrotlidec.a', '-l:libbrotlicommon.a', '-l:libdeflate.a'];
    return spawnSync('aarch64-linux-gnu-g++', args, { input: source, stdio: ['pipe', 'ignore', 'ignore'] }).status === 0;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Where the cross build (cmake/aarch64-linux-gnu.cmake) finds arm64 Zopfli.
const ARM64_ZOPFLI = '/usr/aarch64-linux-gnu/lib/libzopfli.a';

function unpackArm64Zopfli() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-zopfli-'));
  try {
    const stdio = ['ignore', process.stderr, process.stderr];
    execFileSync('apt-get', ['download', '-q', 'libzopfli-dev:arm64'], { cwd: dir, stdio });
    const deb = fs.readdirSync(dir).find((f) => f.endsWith('.deb'));
    execFileSync('dpkg-deb', ['-x', path.join(dir, deb), path.join(dir, 'root')], { stdio });
    fs.mkdirSync(path.dirname(ARM64_ZOPFLI), { recursive: true });
    fs.copyFileSync(path.join(dir, 'root', 'usr', 'lib', 'libzopfli.a'), ARM64_ZOPFLI);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Whether Debian lets arm64 packages in (dpkg --add-architecture arm64).
function hasArm64Architecture() {
  const r = spawnSync('dpkg', ['--print-foreign-architectures'], { encoding: 'utf8' });
  return r.status === 0 && r.stdout.split('\n').includes('arm64');
}

function addArm64Architecture() {
  if (!has('dpkg') || hasArm64Architecture()) return;
  console.error('unwoff2: dpkg --add-architecture arm64');
  execFileSync('dpkg', ['--add-architecture', 'arm64'], { stdio: ['ignore', process.stderr, process.stderr] });
}

// Each need: what is checked and the Debian packages that provide it;
// `setup` runs (as root) before the package lists are updated.
const NEEDS = {
  build: [
    { what: 'cmake', ok: () => has('cmake'), packages: ['cmake'] },
    { what: 'a C++20 compiler (g++)', ok: () => has('c++') && compiles('#include <span>\nint main(){}'), packages: ['g++'] },
    {
      what: 'Brotli decoder headers and static libraries',
      ok: () => compiles('#include <brotli/decode.h>\n') && hasStaticLib('libbrotlidec.a') && hasStaticLib('libbrotlicommon.a'),
      packages: ['libbrotli-dev'],
    },
    {
      what: 'libdeflate and Zopfli headers and static libraries',
      ok: () => compiles('#include <libdeflate.h>\n#include <zopfli/zopfli.h>\n') && hasStaticLib('libdeflate.a') &&
        fs.existsSync('/usr/lib/libzopfli.a'),
      packages: ['libdeflate-dev', 'libzopfli-dev'],
    },
  ],
  test: [
    { what: 'GoogleTest', ok: () => compiles('#include <gtest/gtest.h>\n') && hasStaticLib('libgtest.a'), packages: ['libgtest-dev'] },
    { what: 'Brotli encoder static library', ok: () => hasStaticLib('libbrotlienc.a'), packages: ['libbrotli-dev'] },
  ],
  fuzz: [
    { what: 'clang with libFuzzer and the sanitizers', ok: () => fuzzerLinks(), packages: ['clang', 'libclang-rt-14-dev'] },
    { what: 'Brotli encoder static library', ok: () => hasStaticLib('libbrotlienc.a'), packages: ['libbrotli-dev'] },
  ],
  bench: [
    {
      what: 'Google Benchmark',
      ok: () => compiles('#include <benchmark/benchmark.h>\n') && hasStaticLib('libbenchmark.so'),
      packages: ['libbenchmark-dev'],
    },
  ],
  // The WebAssembly module: clang 14 for wasm32 with Debian's wasi-libc
  // and libc++; binaryen's wasm-opt makes it smaller.
  wasm: [
    {
      what: 'clang 14 with wasi-libc and libc++ for wasm32',
      ok: () => wasmLinks(),
      packages: ['clang-14', 'lld-14', 'wasi-libc', 'libc++-14-dev-wasm32', 'libc++abi-14-dev-wasm32', 'libclang-rt-14-dev-wasm32'],
    },
    { what: 'wasm-opt', ok: () => has('wasm-opt'), packages: ['binaryen'] },
  ],
  // The arm64 module of `npm pack`: cross-compiled, then run under qemu
  // with an arm64 Node.js, which needs the arm64 C and C++ libraries.
  cross: [
    { what: 'cmake', ok: () => has('cmake'), packages: ['cmake'] },
    {
      what: 'the aarch64 cross compiler, arm64 Brotli and arm64 libdeflate',
      ok: () => crossLinks(),
      packages: ['g++-aarch64-linux-gnu', 'libbrotli-dev:arm64', 'libdeflate-dev:arm64'],
      setup: addArm64Architecture,
    },
    {
      // Debian's libzopfli-dev keeps its static library in /usr/lib, so its
      // arm64 package cannot be installed beside the build machine's: it is
      // unpacked among the cross toolchain's libraries instead.
      what: 'arm64 Zopfli',
      ok: () => fs.existsSync(ARM64_ZOPFLI),
      packages: [],
      setup: addArm64Architecture,
      afterInstall: unpackArm64Zopfli,
      by: `apt-get download libzopfli-dev:arm64, then its usr/lib/libzopfli.a copied to ${ARM64_ZOPFLI}`,
    },
    {
      what: 'qemu-aarch64 and the arm64 C and C++ libraries',
      ok: () => has('qemu-aarch64') && fs.existsSync('/lib/ld-linux-aarch64.so.1') &&
        fs.existsSync('/usr/lib/aarch64-linux-gnu/libstdc++.so.6'),
      packages: ['qemu-user', 'libc6:arm64', 'libstdc++6:arm64'],
      setup: addArm64Architecture,
    },
  ],
  coverage: [
    { what: 'llvm-profdata-14 and llvm-cov-14', ok: () => has('llvm-profdata-14') && has('llvm-cov-14'), packages: ['llvm-14'] },
  ],
};

function isRoot() {
  return typeof process.getuid === 'function' && process.getuid() === 0;
}

// Makes sure that every need of the given groups is met; exits the process
// with a clear message when that cannot be done here.
function ensure(...groups) {
  const missing = groups.flatMap((g) => NEEDS[g]).filter((n) => !n.ok());
  if (missing.length === 0) return;
  const packages = [...new Set(missing.flatMap((n) => n.packages))];
  const what = missing.map((n) => n.what).join(', ');
  if (isRoot() && has('apt-get')) {
    console.error(`unwoff2: installing ${packages.join(' ')} (missing: ${what})`);
    const env = { ...process.env, DEBIAN_FRONTEND: 'noninteractive' };
    for (const setup of new Set(missing.map((n) => n.setup).filter(Boolean))) setup();
    // apt's progress goes to standard error: standard output may be a
    // caller's data (npm pack --json runs prepack, which lands here).
    const stdio = ['ignore', process.stderr, process.stderr];
    execFileSync('apt-get', ['update', '-q'], { stdio, env });
    if (packages.length > 0) {
      execFileSync('apt-get', ['install', '-y', '-q', '-o', 'DPkg::Lock::Timeout=900', ...packages], { stdio, env });
    }
    for (const n of missing) if (n.afterInstall && !n.ok()) n.afterInstall();
    const still = missing.filter((n) => !n.ok());
    if (still.length === 0) return;
    console.error(`unwoff2: still missing after installation: ${still.map((n) => n.what).join(', ')}`);
    process.exit(1);
  }
  const foreign = packages.some((p) => p.endsWith(':arm64')) ? '  sudo dpkg --add-architecture arm64 && sudo apt-get update\n' : '';
  const by = missing.filter((n) => n.by).map((n) => `\n  ${n.what}: ${n.by}`).join('');
  console.error(`unwoff2: missing ${what}.\nInstall them first, for example on Debian or Ubuntu:\n${foreign}  sudo apt-get install -y ${packages.join(' ')}${by}`);
  process.exit(1);
}

module.exports = { ensure, has };

if (require.main === module) ensure(...(process.argv.length > 2 ? process.argv.slice(2) : ['build']));
