'use strict';
// Prebuilt modules: which native module the loader takes, and when the
// install step may leave the compiler alone. Each case runs in a scratch
// copy of the package layout with the module built here in the places a
// prebuilt or a compiled module would be.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const { builtModule } = require('../../scripts/common');
const PREBUILT = path.join('prebuilds', `${process.platform}-${process.arch}`, 'unwoff2.node');
const COMPILED = path.join('build', 'addon', 'Release', 'unwoff2.node');

const scratchDirs = [];
test.after(() => {
  for (const dir of scratchDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// modules: { [PREBUILT or COMPILED]: 'good' | 'damaged' | 'good, older' }.
function packageCopy(modules, { git = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-pkg-'));
  scratchDirs.push(dir);
  for (const file of ['package.json', 'index.js', 'scripts/install.js', 'scripts/common.js', 'scripts/system-deps.js']) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.copyFileSync(path.join(root, file), path.join(dir, file));
  }
  const hourAgo = new Date(Date.now() - 3600_000);
  for (const [where, kind] of Object.entries(modules)) {
    const file = path.join(dir, where);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    if (kind === 'damaged') fs.writeFileSync(file, Buffer.alloc(4096, 0x7f));
    else fs.copyFileSync(builtModule, file);
    if (kind === 'good, older') fs.utimesSync(file, hourAgo, hourAgo);
  }
  if (git) fs.mkdirSync(path.join(dir, '.git'));
  return dir;
}

// Requires the package copy in a child process; returns the native modules
// it loaded (relative paths) or the error it threw.
function loadPackage(dir) {
  const script = `
    const path = require('node:path');
    let result;
    try {
      const { decode } = require(process.argv[1]);
      decode(require('node:fs').readFileSync(process.argv[2]));
      result = { loaded: Object.keys(require.cache).filter((f) => f.endsWith('.node')).map((f) => path.relative(process.argv[1], f)) };
    } catch (err) {
      result = { error: err.message };
    }
    console.log(JSON.stringify(result));`;
  const fixture = path.join(root, 'test', 'fixtures', 'katex-main-regular.woff2');
  const r = spawnSync(process.execPath, ['-e', script, dir, fixture], { encoding: 'utf8', timeout: 60_000 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

test('the loader takes the prebuilt module first, unless a newer one was compiled here', () => {
  const cases = [
    { modules: { [PREBUILT]: 'good' }, loaded: [PREBUILT] },
    { modules: { [PREBUILT]: 'good', [COMPILED]: 'good, older' }, loaded: [PREBUILT] },
    { modules: { [PREBUILT]: 'good, older', [COMPILED]: 'good' }, loaded: [COMPILED] },
    { modules: { [COMPILED]: 'good' }, loaded: [COMPILED] },
    { modules: { [PREBUILT]: 'damaged', [COMPILED]: 'good, older' }, loaded: [COMPILED] },
  ];
  for (const c of cases) {
    assert.deepEqual(loadPackage(packageCopy(c.modules)), { loaded: c.loaded }, JSON.stringify(c.modules));
  }
});

test('without a module that loads, the loader says how to build one', () => {
  const none = loadPackage(packageCopy({}));
  assert.match(none.error, /no native module .* could be loaded; none is present\./);
  assert.match(none.error, /npm run build/);
  const damaged = loadPackage(packageCopy({ [PREBUILT]: 'damaged' }));
  assert.ok(damaged.error.includes(`\n  ${PREBUILT}: `), damaged.error);
  assert.match(damaged.error, /npm run build/);
});

test('install skips compiling only for a prebuilt module that loads, outside a git working tree', () => {
  // With no cmake, compiler or apt-get on PATH, any attempt to compile fails.
  const emptyPath = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-path-'));
  scratchDirs.push(emptyPath);
  const install = (dir, args = []) =>
    spawnSync(process.execPath, [path.join(dir, 'scripts', 'install.js'), ...args], {
      cwd: dir,
      encoding: 'utf8',
      env: { ...process.env, PATH: emptyPath },
      timeout: 60_000,
    });

  const skipped = install(packageCopy({ [PREBUILT]: 'good' }));
  assert.equal(skipped.status, 0, skipped.stderr);
  assert.match(skipped.stdout, new RegExp(`using the prebuilt module ${PREBUILT.replace(/[.\\]/g, '\\$&')}, not compiling`));

  const compiles = [
    { what: 'a damaged prebuilt module', dir: packageCopy({ [PREBUILT]: 'damaged' }) },
    { what: 'no prebuilt module', dir: packageCopy({}) },
    { what: '--force', dir: packageCopy({ [PREBUILT]: 'good' }), args: ['--force'] },
    { what: 'a git working tree', dir: packageCopy({ [PREBUILT]: 'good' }, { git: true }) },
  ];
  for (const c of compiles) {
    const r = install(c.dir, c.args);
    assert.notEqual(r.status, 0, c.what);
    assert.match(r.stderr, /missing cmake/, c.what);
  }
});
