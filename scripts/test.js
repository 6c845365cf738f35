'use strict';
// `npm test`: builds whatever is missing, then runs every suite: the check
// that src/'s includes point down (scripts/check-layers.js), the core's unit
// tests (GoogleTest through CTest), the JavaScript tests (node --test) once
// against each backend (UNWOFF2_BACKEND=native, then =wasm), the
// unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
// the unit tests and the glyf replay cross-built for aarch64 and run under
// qemu-user (where those tools are installed: the NEON loop's tests), and
// the short fuzzing runs, side by side. `--quick` stops after the
// JavaScript tests.
//
// It ends with one line, `N passed, N failed`, over the test cases of every
// suite: each CTest test (one GoogleTest case), each node --test test and
// subtest (skipped ones count as neither), and each fuzz target's run as one.
// A suite whose build fails, or that fails without saying which of its cases
// did, counts one failure. The exit status is 1 when anything failed.
//
// A new suite is one line in suites() below: ctest(...), nodeTest(...),
// fuzzSmoke(...) or, for a command that is a single test case, command(...).

const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { ensure } = require('./system-deps');
const common = require('./common');

const { root } = common;
const quick = process.argv.includes('--quick');
const jobs = common.buildJobs();
const countsDir = path.join(root, 'build', 'test-counts');

const SANITIZER_ENV = { ASAN_OPTIONS: 'detect_leaks=1:abort_on_error=1', UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1' };

// The suites, in the order they run; `quick` ones are those of --quick.
// Made once the system packages are in place (main), since the aarch64
// suites are there only where their tools are.
const suites = () => [
  command('src/ layers', process.execPath, [path.join('scripts', 'check-layers.js')], { quick: true }),
  ctest('unit tests', 'build/unit', ['-DCMAKE_BUILD_TYPE=RelWithDebInfo'], { quick: true }),
  nodeTest('JavaScript tests, native backend', 'test/js/', { quick: true, prepare: buildModules, env: { UNWOFF2_BACKEND: 'native' } }),
  nodeTest('JavaScript tests, wasm backend', 'test/js/', { quick: true, env: { UNWOFF2_BACKEND: 'wasm' } }),
  ctest('sanitized unit tests', 'build/asan', ['-DUNWOFF2_SANITIZE=ON', '-DCMAKE_BUILD_TYPE=Debug'], { env: SANITIZER_ENV }),
  ...aarch64Suites(),
  fuzzSmoke('fuzz smoke runs'),
];

// The NEON point loop, on a machine of another architecture: the unit tests
// and the glyf fuzz target's replay driver (test/fuzz/replay_main.cc)
// cross-built for aarch64 (cmake/aarch64-linux-gnu.cmake, GoogleTest from
// its sources) and run under qemu-user, the replay over the glyf fuzz seeds
// and random mutations of them. Only where the cross compiler, qemu-user,
// arm64 Brotli and the GoogleTest sources are installed; skipped otherwise.
function aarch64Suites() {
  if (process.arch === 'arm64') return [];
  const onPath = (program) =>
    (process.env.PATH || '').split(path.delimiter).some((dir) => dir && fs.existsSync(path.join(dir, program)));
  const gtestSources = '/usr/src/googletest';
  const ready = onPath('aarch64-linux-gnu-g++') && onPath('qemu-aarch64') &&
    fs.existsSync('/usr/lib/aarch64-linux-gnu/libbrotlidec.a') && fs.existsSync('/usr/lib/aarch64-linux-gnu/libdeflate.a') &&
    fs.existsSync('/usr/aarch64-linux-gnu/lib/libzopfli.a') && fs.existsSync(path.join(gtestSources, 'CMakeLists.txt'));
  if (!ready) {
    console.log('(aarch64 unit tests skipped: they need aarch64-linux-gnu-g++, qemu-aarch64, libbrotli-dev:arm64, ' +
      'libdeflate-dev:arm64, arm64 Zopfli and ' +
      `the GoogleTest sources in ${gtestSources})`);
    return [];
  }
  const dir = path.join('build', 'arm64-unit');
  const seeds = path.join(dir, 'seeds');
  return [
    ctest('aarch64 unit tests (qemu-aarch64)', dir, ['-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake',
      `-DUNWOFF2_GTEST_SOURCE_DIR=${gtestSources}`, '-DUNWOFF2_FUZZ_REPLAY=ON', '-DCMAKE_BUILD_TYPE=RelWithDebInfo']),
    command('aarch64 glyf loops against the portable one (qemu-aarch64)', 'qemu-aarch64',
      [path.join(dir, 'glyf_replay'), '--mutations', '3000', path.join(seeds, 'glyf')], {
        prepare: () => step('glyf fuzz seeds', process.execPath, [path.join('test', 'fuzz', 'corpus', 'build-seeds.js'), seeds]),
      }),
  ];
}

// --- kinds of suite --------------------------------------------------------

// The unit tests built in `dir` with the given CMake options, run by CTest.
function ctest(name, dir, cmakeOptions, { quick = false, env = {} } = {}) {
  return {
    name,
    quick,
    prepare: () => cmakeBuild(name, dir, ['-DUNWOFF2_BUILD_TESTS=ON', ...cmakeOptions]),
    run: async () => {
      const r = await runCounted(name, 'ctest', ['--test-dir', dir, '--output-on-failure', '--no-tests=error', '-j', jobs], { env });
      // "100% tests passed, 0 tests failed out of 187"
      const m = /(\d+) tests? failed out of (\d+)/.exec(r.output);
      return settle(r.status, m ? { passed: Number(m[2]) - Number(m[1]), failed: Number(m[1]) } : null);
    },
  };
}

// The JavaScript tests under `dir`, run by node --test; its TAP report, kept
// in a file beside what is shown, gives the counts.
function nodeTest(name, dir, { quick = false, env = {}, prepare = () => true } = {}) {
  return {
    name,
    quick,
    prepare,
    run: async () => {
      const tap = path.join(countsDir, `${slug(name)}.tap`);
      fs.rmSync(tap, { force: true });
      const shown = process.stdout.isTTY ? 'spec' : 'tap';
      const args = ['--test', `--test-reporter=${shown}`, '--test-reporter-destination=stdout',
        '--test-reporter=tap', `--test-reporter-destination=${tap}`, dir];
      const r = await runCounted(name, process.execPath, args, { env });
      const text = fs.existsSync(tap) ? fs.readFileSync(tap, 'utf8') : '';
      const figure = (what) => Number((new RegExp(`^# ${what} (\\d+)$`, 'm').exec(text) || [])[1] ?? NaN);
      const counts = { passed: figure('pass'), failed: figure('fail') + (figure('cancelled') || 0) };
      return settle(r.status, Number.isNaN(counts.passed + counts.failed) ? null : counts);
    },
  };
}

// The bounded fuzzing runs (scripts/fuzz.js --smoke), every target at once;
// each target's run is one test case.
function fuzzSmoke(name) {
  return {
    name,
    quick: false,
    prepare: () => true,
    run: async () => {
      const results = path.join(countsDir, `${slug(name)}.json`);
      fs.rmSync(results, { force: true });
      const r = await runCounted(name, process.execPath, [path.join('scripts', 'fuzz.js'), '--smoke', '--results', results]);
      let counts = null;
      if (fs.existsSync(results)) {
        const targets = JSON.parse(fs.readFileSync(results, 'utf8'));
        counts = { passed: targets.filter((t) => t.passed).length, failed: targets.filter((t) => !t.passed).length };
      }
      return settle(r.status, counts);
    },
  };
}

// A command that is one test case: it passes when it exits with 0.
function command(name, file, args, { quick = false, env = {}, prepare = () => true } = {}) {
  return {
    name,
    quick,
    prepare,
    run: async () => settle((await runCounted(name, file, args, { env })).status, null),
  };
}

// --- running ---------------------------------------------------------------

function slug(name) {
  return name.replace(/[^a-z0-9]+/gi, '-').toLowerCase();
}

// The counts a suite reports, held to its exit status: a failing command
// counts at least one failure, and one that says nothing counts as one case.
function settle(status, counts) {
  const c = counts ?? { passed: 0, failed: 0 };
  if (status !== 0 && c.failed === 0) return { passed: c.passed, failed: 1 };
  if (status === 0 && c.passed + c.failed === 0) return { passed: 1, failed: 0 };
  return c;
}

// A build step: true when it succeeded.
function step(what, file, args) {
  console.log(`\n== ${what}: ${[file, ...args].join(' ')}`);
  const r = spawnSync(file, args, { cwd: root, stdio: 'inherit' });
  if (r.status === 0) return true;
  console.error(`\n${what} failed (${r.error ? r.error.message : `exit status ${r.status ?? r.signal}`})`);
  return false;
}

function cmakeBuild(what, dir, options) {
  return step(`${what} (configure)`, 'cmake', ['-S', '.', '-B', dir, ...options]) &&
    step(`${what} (build)`, 'cmake', ['--build', dir, '-j', jobs]);
}

// The JavaScript development dependencies (cmake-js, TypeScript), then both
// backends.
function buildModules() {
  if (!fs.existsSync(path.join(root, 'node_modules', 'cmake-js'))) {
    if (!step('npm install', 'npm', ['install', '--no-audit', '--no-fund'])) return false;
  }
  return step('build the modules', process.execPath, [path.join('scripts', 'build.js')]);
}

// Runs a suite's command, showing its output as it comes and keeping it.
function runCounted(what, file, args, { env = {} } = {}) {
  console.log(`\n== ${what}: ${[file, ...args].join(' ')}`);
  return new Promise((resolve) => {
    const child = spawn(file, args, { cwd: root, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    const chunks = [];
    child.stdout.on('data', (d) => {
      chunks.push(d);
      process.stdout.write(d);
    });
    child.stderr.on('data', (d) => process.stderr.write(d));
    child.on('error', (err) => {
      console.error(`\n${what}: ${err.message}`);
      resolve({ status: -1, output: '' });
    });
    child.on('close', (status, signal) => {
      if (status !== 0) console.error(`\n${what} failed (exit status ${status ?? signal})`);
      resolve({ status: status ?? -1, output: Buffer.concat(chunks).toString('utf8') });
    });
  });
}

async function main() {
  // As root on Debian the whole run installs what it needs, the arm64 tools
  // included; elsewhere those suites are skipped when their tools are missing.
  const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  ensure('build', 'wasm', 'test', ...(quick ? [] : ['fuzz']), ...(!quick && isRoot && process.arch === 'x64' ? ['cross'] : []));
  fs.mkdirSync(countsDir, { recursive: true });
  const tally = [];
  for (const suite of suites()) {
    if (quick && !suite.quick) continue;
    const counts = suite.prepare() ? await suite.run() : { passed: 0, failed: 1 };
    tally.push({ name: suite.name, ...counts });
  }

  console.log('\n== summary');
  for (const t of tally) console.log(`${t.name}: ${t.passed} passed, ${t.failed} failed`);
  const passed = tally.reduce((n, t) => n + t.passed, 0);
  const failed = tally.reduce((n, t) => n + t.failed, 0);
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main();
