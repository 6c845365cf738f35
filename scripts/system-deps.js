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

// Each need: what is checked and the Debian packages that provide it.
const NEEDS = {
  build: [
    { what: 'cmake', ok: () => has('cmake'), packages: ['cmake'] },
    { what: 'a C++20 compiler (g++)', ok: () => has('c++') && compiles('#include <span>\nint main(){}'), packages: ['g++'] },
    {
      what: 'Brotli decoder headers and static libraries',
      ok: () => compiles('#include <brotli/decode.h>\n') && hasStaticLib('libbrotlidec.a') && hasStaticLib('libbrotlicommon.a'),
      packages: ['libbrotli-dev'],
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
    execFileSync('apt-get', ['update', '-q'], { stdio: 'inherit', env });
    execFileSync('apt-get', ['install', '-y', '-q', ...packages], { stdio: 'inherit', env });
    const still = missing.filter((n) => !n.ok());
    if (still.length === 0) return;
    console.error(`unwoff2: still missing after installation: ${still.map((n) => n.what).join(', ')}`);
    process.exit(1);
  }
  console.error(`unwoff2: missing ${what}.\nInstall them first, for example on Debian or Ubuntu:\n  sudo apt-get install -y ${packages.join(' ')}`);
  process.exit(1);
}

module.exports = { ensure, has };

if (require.main === module) ensure(...(process.argv.length > 2 ? process.argv.slice(2) : ['build']));
