'use strict';
// The loader: which backend it takes, which native module, and what
// UNWOFF2_BACKEND changes. Each case runs in a scratch copy of the package
// layout with the module built here in the places a prebuilt or a compiled
// module would be, and the WebAssembly module beside them.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const builtModule = path.join(root, 'build', 'addon', 'Release', 'unwoff2.node');
const builtWasm = path.join(root, 'build', 'wasm', 'unwoff2.wasm');
const PLATFORM = `${process.platform}-${process.arch}`;
const PREBUILT = path.join('prebuilds', PLATFORM, 'unwoff2.node');
const COMPILED = path.join('build', 'addon', 'Release', 'unwoff2.node');

const scratchDirs = [];
test.after(() => {
  for (const dir of scratchDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// modules: { [PREBUILT or COMPILED]: 'good' | 'damaged' | 'good, older' }.
function packageCopy(modules) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-pkg-'));
  scratchDirs.push(dir);
  for (const file of ['package.json', 'index.js']) fs.copyFileSync(path.join(root, file), path.join(dir, file));
  fs.cpSync(path.join(root, 'lib'), path.join(dir, 'lib'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'prebuilds', 'wasm32'), { recursive: true });
  fs.copyFileSync(builtWasm, path.join(dir, 'prebuilds', 'wasm32', 'unwoff2.wasm'));
  const hourAgo = new Date(Date.now() - 3600_000);
  for (const [where, kind] of Object.entries(modules)) {
    const file = path.join(dir, where);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    if (kind === 'damaged') fs.writeFileSync(file, Buffer.alloc(4096, 0x7f));
    else fs.copyFileSync(builtModule, file);
    if (kind === 'good, older') fs.utimesSync(file, hourAgo, hourAgo);
  }
  return dir;
}

// Requires the package copy in a child process with UNWOFF2_BACKEND set to
// `backend` (unset when undefined); returns the backend, the native
// modules it loaded (relative paths) and whether it decoded, or the error
// it threw.
// `musl`: the child's process.report names no glibc, as on musl.
function loadPackage(dir, backend, { musl = false } = {}) {
  const script = `
    const path = require('node:path');
    let result;
    try {
      const unwoff2 = require(process.argv[1]);
      const font = unwoff2.decode(require('node:fs').readFileSync(process.argv[2]));
      result = {
        backend: unwoff2.backend,
        loaded: Object.keys(require.cache).filter((f) => f.endsWith('.node')).map((f) => path.relative(process.argv[1], f)),
        decoded: font.readUInt32BE(0) === 0x10000,
      };
    } catch (err) {
      result = { error: err.message };
    }
    console.log(JSON.stringify(result));`;
  const env = { ...process.env };
  delete env.UNWOFF2_BACKEND;
  if (backend !== undefined) env.UNWOFF2_BACKEND = backend;
  const fixture = path.join(root, 'test', 'fixtures', 'katex-main-regular.woff2');
  const preload = [];
  if (musl) {
    const file = path.join(dir, 'no-glibc.js');
    fs.writeFileSync(file, `const report = process.report.getReport.bind(process.report);
process.report.getReport = (...args) => { const r = report(...args); delete r.header.glibcVersionRuntime; return r; };`);
    preload.push('-r', file);
  }
  const r = spawnSync(process.execPath, [...preload, '-e', script, dir, fixture], { encoding: 'utf8', env, timeout: 60_000 });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '', 'nothing printed on stderr (no warning)');
  return JSON.parse(r.stdout);
}

test('the loader takes the prebuilt module first, unless a newer one was compiled here, else WebAssembly', () => {
  const cases = [
    { modules: { [PREBUILT]: 'good' }, loaded: [PREBUILT] },
    { modules: { [PREBUILT]: 'good', [COMPILED]: 'good, older' }, loaded: [PREBUILT] },
    { modules: { [PREBUILT]: 'good, older', [COMPILED]: 'good' }, loaded: [COMPILED] },
    { modules: { [COMPILED]: 'good' }, loaded: [COMPILED] },
    { modules: { [PREBUILT]: 'damaged', [COMPILED]: 'good, older' }, loaded: [COMPILED] },
    { modules: { [PREBUILT]: 'damaged' }, loaded: [], backend: 'wasm' },
    { modules: {}, loaded: [], backend: 'wasm' },
  ];
  for (const c of cases) {
    const expected = { backend: c.backend ?? 'native', loaded: c.loaded, decoded: true };
    assert.deepEqual(loadPackage(packageCopy(c.modules)), expected, JSON.stringify(c.modules));
  }
});

test('UNWOFF2_BACKEND forces a backend, its values in any case; forcing native where none loads names the platform and a build command', () => {
  const good = packageCopy({ [PREBUILT]: 'good' });
  for (const value of ['wasm', 'WASM', 'Wasm']) {
    assert.deepEqual(loadPackage(good, value), { backend: 'wasm', loaded: [], decoded: true }, value);
  }
  for (const value of ['native', 'NATIVE', '']) {
    assert.deepEqual(loadPackage(good, value), { backend: 'native', loaded: [PREBUILT], decoded: true }, value);
  }

  const dir = packageCopy({});
  const none = loadPackage(dir, 'native');
  assert.ok(none.error.includes(`no native module for ${PLATFORM} could be loaded; none is present.`), none.error);
  // the command builds where the package is, its development tools first
  assert.ok(none.error.includes(`\`cd ${dir} && npm install && npm run build -- --native\``), none.error);
  const damaged = loadPackage(packageCopy({ [PREBUILT]: 'damaged' }), 'native');
  assert.ok(damaged.error.includes(`\n  ${PREBUILT}: `), damaged.error);

  for (const value of ['asm', 'native ', 'webassembly']) {
    assert.deepEqual(loadPackage(good, value), {
      error: `unwoff2: UNWOFF2_BACKEND must be one of "native", "wasm" (in any case), or unset to choose; not "${value}"`,
    });
  }
});

test('on musl the prebuilt glibc modules are not tried; a module compiled there is', {
  skip: process.platform !== 'linux' || !process.report.getReport().header.glibcVersionRuntime ? 'needs glibc Linux to play musl' : false,
}, () => {
  const prebuiltOnly = packageCopy({ [PREBUILT]: 'good' });
  assert.deepEqual(loadPackage(prebuiltOnly, undefined, { musl: true }), { backend: 'wasm', loaded: [], decoded: true });
  const forced = loadPackage(prebuiltOnly, 'native', { musl: true });
  assert.ok(forced.error.includes(`\n  ${PREBUILT}: built for glibc, and this system has another C library`), forced.error);
  const compiled = packageCopy({ [PREBUILT]: 'good', [COMPILED]: 'good, older' });
  assert.deepEqual(loadPackage(compiled, undefined, { musl: true }), { backend: 'native', loaded: [COMPILED], decoded: true });
});

test('installing runs nothing: no install scripts, no runtime dependencies, no platform restriction', () => {
  const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  for (const hook of ['preinstall', 'install', 'postinstall', 'prepare']) assert.equal(pkg.scripts[hook], undefined, hook);
  assert.deepEqual(pkg.dependencies ?? {}, {});
  assert.equal(pkg.os, undefined);
  assert.equal(pkg.cpu, undefined);
  assert.equal(pkg.gypfile, undefined);
  // npm runs node-gyp on install for a package with a binding.gyp.
  assert.equal(fs.existsSync(path.join(root, 'binding.gyp')), false);
});
