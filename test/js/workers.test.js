'use strict';
// decode from many worker threads at once: the module keeps no state between
// calls, so every thread must get exactly the bytes the main thread gets,
// and failures must stay failures of their own call.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const root = path.join(__dirname, '..', '..');
const { decode } = require(root);

const WORKERS = 8;
const CALLS_PER_WORKER = 300;

const FIXTURES = ['katex-main-regular', 'font-awesome-4-webfont', 'source-code-pro-it-otf'];

// Each worker decodes the fixtures in turn, every fifth call a broken file
// instead, and reports how many outputs differed from the main thread's and
// which errors did not come out as expected.
const WORKER_SOURCE = `
const { parentPort, workerData } = require('node:worker_threads');
const { decode } = require(workerData.root);
const { inputs, expected, broken } = workerData;
let decoded = 0, failed = 0;
const mismatches = [];
const wrongErrors = [];
for (let i = 0; i < workerData.calls; i++) {
  if (i % 5 === 4) {
    const b = broken[i % broken.length];
    try {
      decode(Buffer.from(b.input.buffer, b.input.byteOffset, b.input.byteLength));
      wrongErrors.push(b.name + ': decoded');
    } catch (err) {
      if (err.message !== b.message || err.code !== b.code) wrongErrors.push(b.name + ': ' + err.code + ' ' + err.message);
      failed++;
    }
    continue;
  }
  const k = i % inputs.length;
  const out = decode(Buffer.from(inputs[k].buffer, inputs[k].byteOffset, inputs[k].byteLength));
  if (Buffer.compare(out, Buffer.from(expected[k].buffer, expected[k].byteOffset, expected[k].byteLength)) !== 0) mismatches.push(k);
  decoded++;
}
parentPort.postMessage({ decoded, failed, mismatches, wrongErrors });
`;

function brokenInputs(katex) {
  const cut = katex.subarray(0, katex.length - 100); // the Brotli stream ends early
  const flavor = Buffer.from(katex);
  flavor.write('true', 4, 'latin1');
  return [
    { name: 'stream cut short', input: cut, message: 'Unexpected EOF', code: 'Invalid' },
    { name: 'flavor true', input: flavor, message: 'Invalid font flavor', code: 'Invalid' },
    { name: 'empty', input: Buffer.alloc(0), message: 'Truncated header', code: 'Invalid' },
  ];
}

function runWorker(workerData) {
  return new Promise((resolve, reject) => {
    const w = new Worker(WORKER_SOURCE, { eval: true, workerData });
    let result;
    w.on('message', (m) => (result = m));
    w.on('error', reject);
    w.on('exit', (code) => (code === 0 && result ? resolve(result) : reject(new Error(`worker exited with ${code}`))));
  });
}

test(`${WORKERS} worker threads decoding at once get the main thread's bytes and errors`, async () => {
  const inputs = FIXTURES.map((f) => fs.readFileSync(path.join(root, 'test', 'fixtures', `${f}.woff2`)));
  const expected = inputs.map((b) => decode(b));
  const broken = brokenInputs(inputs[0]);
  for (const b of broken) assert.throws(() => decode(b.input), { message: b.message, code: b.code }, b.name);

  const data = { root, calls: CALLS_PER_WORKER, inputs, expected, broken };
  const results = await Promise.all(Array.from({ length: WORKERS }, () => runWorker(data)));

  for (const [i, r] of results.entries()) {
    assert.deepEqual(r.mismatches, [], `worker ${i}: outputs that differ from the main thread's`);
    assert.deepEqual(r.wrongErrors, [], `worker ${i}: broken inputs that did not fail as expected`);
    assert.equal(r.decoded + r.failed, CALLS_PER_WORKER);
  }
  // The main thread is unaffected by what the workers did.
  assert.equal(Buffer.compare(decode(inputs[1]), expected[1]), 0);
});
