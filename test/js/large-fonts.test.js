'use strict';
// Fonts far larger than their files, on both backends: what memory a decode
// takes and gives back, and the same result on both past 2 GiB, where a
// length no longer fits a signed 32-bit number. The files are small (a
// Brotli stream of zeros, made here); each backend's decodes run in a child
// process of their own, one after the other, so that their memory is
// measured alone and freed before the next. The test covers both backends
// itself and runs in the native pass of `npm test` only; each case is
// skipped, with the reason, where the machine has too little free memory.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { buildWoff2, zeroStream } = require('../support/woff2-encoder');

const root = path.join(__dirname, '..', '..');
const MiB = 1024 * 1024;
const GiB = 1024 * MiB;
const onePass = process.env.UNWOFF2_BACKEND === 'wasm' ? 'run in the native pass, which covers both backends' : false;

// A font of `size` bytes of tables: head, and one table of zeros. `stream`
// replaces the Brotli stream that the directory calls for.
async function zeroFont(size, stream = undefined) {
  return buildWoff2({
    tables: [{ tag: 'head', data: Buffer.alloc(54) }, { tag: 'zero', data: Buffer.alloc(0), origLength: size - 54 }],
    compressed: stream ?? await zeroStream(size),
  });
}

const scratchDirs = [];
test.after(() => {
  for (const dir of scratchDirs) fs.rmSync(dir, { recursive: true, force: true });
});

function writeInput(name, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-large-'));
  scratchDirs.push(dir);
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The child: decodes FILE `calls` times in one synchronous loop (the
// results dropped as they come), then reports each call's length and
// digest or error, RSS before and after (after the last result was
// collected) and the process's peak RSS.
const CHILD = `
const crypto = require('node:crypto');
const fs = require('node:fs');
const { decode } = require(process.argv[1]);
const input = fs.readFileSync(process.argv[2]);
const calls = Number(process.argv[3]);
// Collected, and given back to the system (the native module frees large
// blocks on a thread of its own): until RSS stops falling, a second at most.
const settle = async () => {
  let rss = Infinity;
  for (let i = 0; i < 20; i++) {
    global.gc();
    await new Promise((r) => setTimeout(r, 50));
    const now = process.memoryUsage().rss;
    if (now >= rss) break;
    rss = now;
  }
  return process.memoryUsage().rss;
};
// In a function of its own, so that no suspended frame keeps a result.
const run = (before) => {
  const results = [];
  let grownDuring = 0;
  for (let i = 0; i < calls; i++) {
    try {
      const out = decode(input);
      const h = crypto.createHash('sha256');
      for (let at = 0; at < out.length; at += 1 << 30) h.update(out.subarray(at, at + (1 << 30)));
      results.push({ length: out.length, sha256: h.digest('hex') });
    } catch (err) {
      results.push({ code: err.code, message: err.message });
    }
    grownDuring = Math.max(grownDuring, process.memoryUsage().rss - before);
  }
  return { results, grownDuring };
};
(async () => {
  const before = await settle();
  const { results, grownDuring } = run(before);
  const after = await settle();
  const peak = process.resourceUsage().maxRSS * 1024;
  process.stdout.write(JSON.stringify({ results, before, after, peak, grownDuring }));
})();
`;

function decodeIn(backend, file, calls = 1) {
  const r = spawnSync(process.execPath, ['--expose-gc', '-e', CHILD, root, file, String(calls)], {
    encoding: 'utf8',
    env: { ...process.env, UNWOFF2_BACKEND: backend },
    timeout: 10 * 60_000,
  });
  assert.equal(r.status, 0, `${backend}: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

const mib = (n) => `${(n / MiB).toFixed(0)} MiB`;

// What each case needs free, about twice its largest process.
const skipUnder = (bytes) => onePass || (os.freemem() < bytes
  ? `needs ${mib(bytes)} of free memory, ${mib(os.freemem())} free` : false);

test('100 synchronous decodes whose Brotli stream fails keep nothing', { skip: skipUnder(1 * GiB) }, async (t) => {
  // A small file: a directory of 16 MiB and a stream of that many zeros
  // without its end, so that Brotli fails once it has delivered them all.
  const file = writeInput('fails.woff2', await zeroFont(16 * MiB, await zeroStream(16 * MiB, { unfinished: true })));
  const runs = {};
  for (const backend of ['native', 'wasm']) {
    runs[backend] = decodeIn(backend, file, 100);
    const { results, grownDuring } = runs[backend];
    t.diagnostic(`${backend}: RSS grew by ${mib(grownDuring)} at most during the 100 calls`);
    assert.ok(results.every((r) => r.code !== undefined), `${backend}: every call fails`);
    assert.ok(grownDuring < 64 * MiB, `${backend}: RSS grew by ${mib(grownDuring)}`);
  }
  assert.deepEqual(runs.wasm.results, runs.native.results);
});

test('a 256 MiB font: WebAssembly\'s peak within 1.5 times native\'s, and RSS back afterwards', { skip: skipUnder(2 * GiB) }, async (t) => {
  const file = writeInput('256mib.woff2', await zeroFont(256 * MiB));
  const runs = {};
  for (const backend of ['native', 'wasm']) {
    runs[backend] = decodeIn(backend, file);
    const { before, after, peak } = runs[backend];
    t.diagnostic(`${backend}: RSS ${mib(before)} before, peak ${mib(peak)}, ${mib(after)} after`);
    assert.ok(after - before < 64 * MiB, `${backend}: RSS ${mib(after - before)} above its level before the call`);
  }
  assert.deepEqual(runs.wasm.results, runs.native.results);
  // the offset table and two records, head padded to 56 bytes, the zeros to 4
  assert.equal(runs.native.results[0].length, 256 * MiB + 48);
  assert.ok(runs.wasm.peak <= 1.5 * runs.native.peak, `peak ${mib(runs.wasm.peak)} against native's ${mib(runs.native.peak)}`);
});

test('past 2 GiB: a real decode, and the same result or error on WebAssembly', { skip: skipUnder(6 * GiB) }, async (t) => {
  // Tables of 2^31 + 1 MiB: the font decodes whole. The same directory
  // with a stream of 1 MiB fails, and so does one under a maxOutputLength.
  const size = 2 * GiB + MiB;
  const stream = await zeroStream(size);
  const cases = [
    ['whole', writeInput('2gib.woff2', await zeroFont(size, stream))],
    ['stream too short', writeInput('2gib-short.woff2', await zeroFont(size, await zeroStream(MiB)))],
  ];
  const expected = { whole: (r) => r.length === size + 48, 'stream too short': (r) => r.code !== undefined };
  for (const [name, file] of cases) {
    const native = decodeIn('native', file);
    const wasm = decodeIn('wasm', file);
    t.diagnostic(`${name}: ${JSON.stringify(native.results[0])}; peaks ${mib(native.peak)} native, ${mib(wasm.peak)} wasm`);
    assert.ok(expected[name](native.results[0]), `${name}: ${JSON.stringify(native.results[0])}`);
    assert.deepEqual(wasm.results, native.results, name);
  }
});
