'use strict';
// Repeated calls do not keep memory: the output Buffers own their bytes and
// free them when collected, and a failing call leaves nothing behind. Run in
// a child with --expose-gc so that collection can be forced; the bounds are
// generous, far below what keeping the outputs would take (3000 outputs of
// 54 KB are 140 MB). A synchronous loop that never lets the event loop turn
// must not hold its outputs either.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');

const CALLS = 3000;
const MAX_RSS_GROWTH = 16 * 1024 * 1024;
const MAX_EXTERNAL_GROWTH = 16 * 1024 * 1024;

const CHILD = `
const fs = require('node:fs');
const path = require('node:path');
const { decode } = require(process.argv[1]);
const input = fs.readFileSync(path.join(process.argv[1], 'test', 'fixtures', 'katex-main-regular.woff2'));
const broken = input.subarray(0, input.length - 100);
const settle = async () => {
  for (let i = 0; i < 4; i++) {
    global.gc();
    await new Promise((r) => setImmediate(r));
  }
  const m = process.memoryUsage();
  return { rss: m.rss, external: m.external };
};
const round = (n) => {
  let bytes = 0;
  for (let i = 0; i < n; i++) {
    if (i % 10 === 9) {
      try { decode(broken); } catch { continue; }
      throw new Error('the broken input decoded');
    }
    bytes += decode(input).length;
  }
  return bytes;
};
(async () => {
  // What the first calls make once and keep (the allocator's arenas, V8's
  // heap and its compiled code, the WebAssembly backend's Brotli among it,
  // which the failing calls reach) settles first: a few thousand calls.
  round(3000);
  const before = await settle();
  const bytes = round(${CALLS});
  const after = await settle();
  process.stdout.write(JSON.stringify({ before, after, bytes }));
})();
`;

test(`${CALLS} decodes leave neither RSS nor external memory grown after collection`, (t) => {
  const r = spawnSync(process.execPath, ['--expose-gc', '-e', CHILD, root], {
    encoding: 'utf8',
    // Blocks from 32 KiB on are mapped on their own and unmapped when freed,
    // so that RSS follows what is live instead of what the allocator keeps.
    env: { ...process.env, MALLOC_MMAP_THRESHOLD_: String(32 * 1024) },
  });
  assert.equal(r.status, 0, r.stderr);
  const { before, after, bytes } = JSON.parse(r.stdout);
  const mib = (n) => (n / 1048576).toFixed(1);
  t.diagnostic(`${mib(bytes)} MiB decoded; RSS ${mib(after.rss - before.rss)} MiB, external ${mib(after.external - before.external)} MiB more`);
  assert.ok(bytes > 100 * 1024 * 1024, `the child decoded ${bytes} bytes in all`);
  assert.ok(after.external - before.external < MAX_EXTERNAL_GROWTH,
    `external memory grew by ${after.external - before.external} bytes`);
  assert.ok(after.rss - before.rss < MAX_RSS_GROWTH, `RSS grew by ${after.rss - before.rss} bytes`);
});

// Node.js frees its own Buffers as it collects, inside a synchronous loop as
// well; memory that waited for the event loop to turn would grow by every
// output.
const SYNC_CHILD = `
const fs = require('node:fs');
const path = require('node:path');
const { decode } = require(process.argv[1]);
const input = fs.readFileSync(path.join(process.argv[1], 'test', 'fixtures', 'katex-main-regular.woff2'));
for (let i = 0; i < 500; i++) decode(input);
const before = process.memoryUsage().rss;
let bytes = 0;
for (let i = 0; i < ${CALLS * 2}; i++) bytes += decode(input).length;
process.stdout.write(JSON.stringify({ growth: process.memoryUsage().rss - before, bytes }));
`;

test(`${CALLS * 2} decodes in one synchronous loop do not pile up their outputs`, (t) => {
  const r = spawnSync(process.execPath, ['-e', SYNC_CHILD, root], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const { growth, bytes } = JSON.parse(r.stdout);
  const mib = (n) => (n / 1048576).toFixed(1);
  t.diagnostic(`${mib(bytes)} MiB decoded without yielding; RSS ${mib(growth)} MiB more`);
  assert.ok(growth < 4 * MAX_RSS_GROWTH, `RSS grew by ${growth} bytes while ${bytes} bytes were decoded`);
});
