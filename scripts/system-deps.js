'use strict';
// The system packages that building and testing need, and their installation
// when they are missing: with apt-get when running as root on Debian,
// otherwise a message saying what to install.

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
