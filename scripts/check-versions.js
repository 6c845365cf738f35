'use strict';
// `node scripts/check-versions.js MODULE...`: holds built Linux modules to
// what the official Node.js 20 binaries need of a system, so that a module
// loads wherever Node.js does: glibc 2.28 (RHEL 8, Debian 11, Ubuntu 20.04).
// From each module's dynamic section and version needs (readelf, which reads
// an ELF file of any architecture):
//   - no glibc symbol version past GLIBC_2.28;
//   - no GLIBCXX or CXXABI version, and no libstdc++.so.6 at all: the
//     module carries its C++ runtime (CMakeLists.txt), since an older
//     system's libstdc++ lacks the newer versions;
//   - no shared library other than glibc's and libgcc_s.so.1, which the
//     Node.js binary links itself.
// Prints one line for each module and exits with 1 when any breaks a rule.
// scripts/prepack.js runs it on both prebuilt modules.

const { execFileSync } = require('node:child_process');

const MAX_GLIBC = '2.28';
const ALLOWED_LIBRARIES = /^(?:libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|ld-linux[-\w.]*\.so\.\d+|libgcc_s\.so\.1)$/;

// "2.3.4" against "2.28", number by number.
function compareVersions(a, b) {
  const x = a.split('.').map(Number);
  const y = b.split('.').map(Number);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return Math.sign(d);
  }
  return 0;
}

// From `readelf --dynamic --version-info --wide`: the libraries the module
// needs (NEEDED), and each library's versions that it needs.
function parseReadelf(text) {
  const needed = [...text.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
  const versions = [];
  const section = text.indexOf(".gnu.version_r'");
  if (section >= 0) {
    let file = null;
    for (const line of text.slice(section).split('\n')) {
      const f = /\bFile: (\S+)/.exec(line);
      if (f) file = f[1];
      const n = /\bName: (\S+)/.exec(line);
      if (n && file !== null) versions.push({ file, name: n[1] });
    }
  }
  return { needed, versions };
}

// What breaks the rules, as lines, and the highest glibc version needed.
function judge({ needed, versions }) {
  const problems = [];
  let highestGlibc = null;
  for (const library of needed) {
    if (!ALLOWED_LIBRARIES.test(library)) problems.push(`needs ${library}`);
  }
  for (const { file, name } of versions) {
    const glibc = /^GLIBC_(\d+(?:\.\d+)*)$/.exec(name);
    if (glibc) {
      if (highestGlibc === null || compareVersions(glibc[1], highestGlibc) > 0) highestGlibc = glibc[1];
      if (compareVersions(glibc[1], MAX_GLIBC) > 0) problems.push(`needs ${name} (of ${file}), past GLIBC_${MAX_GLIBC}`);
    } else if (/^(?:GLIBCXX|CXXABI)_/.test(name)) {
      problems.push(`needs ${name} (of ${file})`);
    }
  }
  return { highestGlibc, problems };
}

function checkModule(file) {
  const text = execFileSync('readelf', ['--dynamic', '--version-info', '--wide', file], { encoding: 'utf8' });
  const parsed = parseReadelf(text);
  return { ...parsed, ...judge(parsed) };
}

// One line: the highest glibc version, the C++ runtime's, the libraries.
function describe(file, result) {
  const cxx = result.versions.filter((v) => /^(?:GLIBCXX|CXXABI)_/.test(v.name)).map((v) => v.name);
  return `${file}: highest GLIBC_${result.highestGlibc ?? '(none)'}; ` +
    `${cxx.length === 0 ? 'no GLIBCXX or CXXABI version' : cxx.join(', ')}; needs ${result.needed.join(', ')}`;
}

module.exports = { MAX_GLIBC, checkModule, describe, judge, parseReadelf };

if (require.main === module) {
  let failed = false;
  for (const file of process.argv.slice(2)) {
    const result = checkModule(file);
    console.log(describe(file, result));
    for (const problem of result.problems) console.log(`  FAILED: ${problem}`);
    if (result.problems.length > 0) failed = true;
  }
  process.exitCode = failed ? 1 : 0;
}
