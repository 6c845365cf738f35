'use strict';
// The Linux module built here, held to what the prebuilt ones must need of
// a system (scripts/check-versions.js, which the prepack script runs on
// both prebuilt modules): the local build has the same link flags, so a
// change that brings back a newer glibc version or the system's libstdc++
// fails here first. And the check itself, on readelf texts of modules that
// break its rules.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { checkModule, describe, judge, parseReadelf } = require('../../scripts/check-versions');

const built = path.join(__dirname, '..', '..', 'build', 'addon', 'Release', 'unwoff2.node');
const hasReadelf = spawnSync('readelf', ['--version'], { stdio: 'ignore' }).status === 0;
const isGlibc = process.platform === 'linux' && Boolean(process.report?.getReport().header.glibcVersionRuntime);

test('the module built here needs no glibc past 2.28 and no libstdc++', {
  skip: !isGlibc ? 'Linux with glibc only' : !hasReadelf ? 'readelf is not installed' :
    !fs.existsSync(built) ? 'no native module built' : false,
}, (t) => {
  const result = checkModule(built);
  t.diagnostic(describe('build/addon/Release/unwoff2.node', result));
  assert.deepEqual(result.problems, []);
  assert.ok(!result.needed.includes('libstdc++.so.6'));
  assert.ok(result.versions.some((v) => v.name.startsWith('GLIBC_')), 'the version needs were read');
});

test('the check refuses newer glibc versions, the C++ runtime and other libraries', () => {
  const text = (needed, versions) => [
    ...needed.map((n) => ` 0x0000000000000001 (NEEDED)             Shared library: [${n}]`),
    "Version needs section '.gnu.version_r' contains 2 entries:",
    ...versions.flatMap(([file, names]) => [`  000000: Version: 1  File: ${file}  Cnt: ${names.length}`,
      ...names.map((n) => `  0x0010:   Name: ${n}  Flags: none  Version: 2`)]),
  ].join('\n');
  const cases = [
    { needed: ['libc.so.6', 'libm.so.6'], versions: [['libc.so.6', ['GLIBC_2.2.5', 'GLIBC_2.28', 'GLIBC_2.3.4']]],
      highest: '2.28', problems: [] },
    { needed: ['libc.so.6', 'libm.so.6'], versions: [['libm.so.6', ['GLIBC_2.29']], ['libc.so.6', ['GLIBC_2.17']]],
      highest: '2.29', problems: ['needs GLIBC_2.29 (of libm.so.6), past GLIBC_2.28'] },
    { needed: ['libstdc++.so.6', 'libc.so.6'], versions: [['libstdc++.so.6', ['CXXABI_1.3', 'GLIBCXX_3.4.30']]],
      highest: null, problems: ['needs libstdc++.so.6', 'needs CXXABI_1.3 (of libstdc++.so.6)',
        'needs GLIBCXX_3.4.30 (of libstdc++.so.6)'] },
    { needed: ['libbrotlidec.so.1', 'libgcc_s.so.1', 'ld-linux-aarch64.so.1'], versions: [['libgcc_s.so.1', ['GCC_3.0']]],
      highest: null, problems: ['needs libbrotlidec.so.1'] },
  ];
  for (const c of cases) {
    const parsed = parseReadelf(text(c.needed, c.versions));
    assert.deepEqual(parsed.needed, c.needed);
    const { highestGlibc, problems } = judge(parsed);
    assert.equal(highestGlibc, c.highest);
    assert.deepEqual(problems, c.problems);
  }
});
