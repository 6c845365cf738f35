'use strict';
// `npm test`: checks that src/'s includes point down (scripts/check-layers.js),
// builds whatever is missing, then runs every test: the core's
// unit tests (GoogleTest through CTest), the JavaScript tests (node --test),
// the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
// and a short fuzzing run. `--quick` stops after the JavaScript tests.

const fs = require('node:fs');
const path = require('node:path');
const { ensure } = require('./system-deps');
const common = require('./common');

const { root } = common;
const quick = process.argv.includes('--quick');
const jobs = common.buildJobs();

function run(what, command, args, options = {}) {
  console.log(`\n== ${what}: ${[command, ...args].join(' ')}`);
  common.run('\ntest', what, command, args, options);
}

function cmakeBuild(what, dir, options) {
  run(`${what} (configure)`, 'cmake', ['-S', '.', '-B', dir, ...options]);
  run(`${what} (build)`, 'cmake', ['--build', dir, '-j', jobs]);
}

ensure('build', 'test');

run('src/ layers', process.execPath, [path.join('scripts', 'check-layers.js')]);

// The JavaScript dependencies (cmake-js) and the module itself.
if (!fs.existsSync(path.join(root, 'node_modules', 'cmake-js'))) {
  run('npm install', 'npm', ['install', '--no-audit', '--no-fund']);
} else {
  run('build the module', process.execPath, [path.join('scripts', 'install.js')]);
}

const unitDir = path.join('build', 'unit');
cmakeBuild('unit tests', unitDir, ['-DUNWOFF2_BUILD_TESTS=ON', '-DCMAKE_BUILD_TYPE=RelWithDebInfo']);
run('unit tests', 'ctest', ['--test-dir', unitDir, '--output-on-failure', '-j', jobs]);

run('JavaScript tests', process.execPath, ['--test', 'test/js/']);

if (quick) process.exit(0);

const asanDir = path.join('build', 'asan');
cmakeBuild('sanitized unit tests', asanDir, ['-DUNWOFF2_BUILD_TESTS=ON', '-DUNWOFF2_SANITIZE=ON', '-DCMAKE_BUILD_TYPE=Debug']);
run('sanitized unit tests', 'ctest', ['--test-dir', asanDir, '--output-on-failure', '-j', jobs], {
  env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=1:abort_on_error=1', UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1' },
});

if (fs.existsSync(path.join(root, 'scripts', 'fuzz.js'))) {
  run('fuzz smoke run', process.execPath, [path.join('scripts', 'fuzz.js'), '--smoke']);
}
