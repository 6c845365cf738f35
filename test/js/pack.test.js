'use strict';
// The package as users get it: `npm pack` (which runs the prepack script:
// prebuilt modules for linux-x64 and linux-arm64, the WebAssembly module,
// and their check under qemu), installed from the tarball into a scratch
// project with --ignore-scripts, then used from there: through the native
// module, and with UNWOFF2_BACKEND=wasm through WebAssembly, with the same
// bytes and errors as this working tree's native module.
//
// Packing takes a while the first time (the arm64 build and the arm64
// Node.js download); afterwards the builds and the check are reused. The
// test runs in the native pass of `npm test` only, since it covers both
// backends itself.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const fixtures = path.join(root, 'test', 'fixtures');

function cleanEnv(extra = {}) {
  const env = { ...process.env, ...extra };
  for (const key of Object.keys(env)) if (/^npm_/i.test(key)) delete env[key];
  return env;
}

test('npm pack makes a package that installs without scripts and decodes through both backends', {
  skip: process.env.UNWOFF2_BACKEND === 'wasm' ? 'run in the native pass, which covers both backends' : false,
  timeout: 30 * 60_000,
}, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-pack-'));
  try {
    const pack = spawnSync('npm', ['pack', '--json', '--pack-destination', dir], {
      cwd: root,
      encoding: 'utf8',
      env: cleanEnv(),
      maxBuffer: 64 * 1024 * 1024,
    });
    assert.equal(pack.status, 0, `npm pack failed:\n${pack.stderr}`);
    const [{ filename, files }] = JSON.parse(pack.stdout);
    const paths = files.map((f) => f.path);
    for (const shipped of [
      'prebuilds/linux-x64/unwoff2.node',
      'prebuilds/linux-arm64/unwoff2.node',
      'prebuilds/wasm32/unwoff2.wasm',
      'lib/wasm.js',
      'index.js',
      'index.mjs',
      'index.d.ts',
    ]) {
      assert.ok(paths.includes(shipped), `${shipped} in the tarball`);
    }
    assert.ok(!paths.some((p) => p.startsWith('build/') || p.startsWith('test/')), 'no build output or tests');

    const project = path.join(dir, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'scratch', private: true }));
    execFileSync('npm', ['install', '--ignore-scripts', '--no-audit', '--no-fund', '--offline', path.join(dir, filename)], {
      cwd: project,
      env: cleanEnv(),
      stdio: 'pipe',
    });
    const installed = path.join(project, 'node_modules', 'unwoff2');

    const inputs = fs.readdirSync(fixtures).filter((f) => f.endsWith('.woff2')).map((f) => path.join(fixtures, f));
    const hostile = path.join(dir, 'hostile.woff2');
    fs.writeFileSync(hostile, Buffer.concat([fs.readFileSync(inputs[0]).subarray(0, 200), Buffer.alloc(64, 0xa5)]));
    inputs.push(hostile, path.join(dir, 'missing-magic.woff2'));
    fs.writeFileSync(inputs.at(-1), Buffer.alloc(48));

    // What the installed package makes of the inputs, from the scratch project.
    const script = `
      const unwoff2 = require('unwoff2');
      const { digest } = require(process.argv[1]);
      const loaded = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
      console.log(JSON.stringify({ backend: unwoff2.backend, loaded, results: process.argv.slice(2).map((f) => digest(unwoff2.decode, f)) }));`;
    const digestsJs = path.join(root, 'scripts', 'digests.js');
    const use = (backend) => {
      const env = cleanEnv();
      delete env.UNWOFF2_BACKEND;
      if (backend) env.UNWOFF2_BACKEND = backend;
      const r = spawnSync(process.execPath, ['-e', script, digestsJs, ...inputs], { cwd: project, env, encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr, '', 'nothing on stderr');
      return JSON.parse(r.stdout);
    };
    const { digest } = require(digestsJs);
    const local = require(path.join(root, 'build', 'addon', 'Release', 'unwoff2.node'));
    const expected = inputs.map((f) => digest(local.decode, f));
    assert.ok(expected.some((e) => e.code === 'Invalid') && expected.some((e) => e.sha256));

    const native = use(undefined);
    assert.equal(native.backend, 'native');
    assert.deepEqual(native.loaded.map((f) => path.relative(installed, f)), [path.join('prebuilds', `linux-${process.arch}`, 'unwoff2.node')]);
    assert.deepEqual(native.results, expected);

    const wasm = use('wasm');
    assert.equal(wasm.backend, 'wasm');
    assert.deepEqual(wasm.loaded, []);
    assert.deepEqual(wasm.results, expected);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
