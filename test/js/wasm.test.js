'use strict';
// What only the WebAssembly backend has: a memory of its own that can run
// out. Running out comes back as the decoder's out-of-memory error, never a
// trap or a crash, and the next call works in a fresh instance. Each case
// runs in a child process whose WebAssembly memories may grow to 8 MiB only.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');

test('running out of wasm memory is the out-of-memory error, and the backend goes on', () => {
  const script = `
    const Memory = WebAssembly.Memory;
    WebAssembly.Memory = function (descriptor) { return new Memory({ ...descriptor, maximum: 128 }); };
    const fs = require('node:fs');
    const path = require('node:path');
    const { decode } = require(path.join(process.argv[1], 'lib', 'wasm.js'));
    const { buildWoff2 } = require(path.join(process.argv[1], 'test', 'support', 'woff2-encoder.js'));
    const head = Buffer.alloc(54);
    head.writeUInt32BE(0x5f0f3cf5, 12);
    const outcome = (input) => {
      try {
        return decode(input).length;
      } catch (err) {
        return err.code + ': ' + err.message;
      }
    };
    const fixture = fs.readFileSync(path.join(process.argv[1], 'test', 'fixtures', 'katex-main-regular.woff2'));
    console.log(JSON.stringify([
      // 9 MiB of table data: the decompressed block alone outgrows the memory.
      outcome(buildWoff2({ tables: [{ tag: 'head', data: head }, { tag: 'zero', data: Buffer.alloc(9 << 20) }] })),
      outcome(fixture),
      // 5 MiB: the block fits, the font built from it does not.
      outcome(buildWoff2({ tables: [{ tag: 'head', data: head }, { tag: 'zero', data: Buffer.alloc(5 << 20) }] })),
      outcome(fixture),
      // An input that does not fit at all.
      outcome(Buffer.concat([fixture, Buffer.alloc(9 << 20)])),
      outcome(fixture),
    ]));`;
  const r = spawnSync(process.execPath, ['-e', script, root], { encoding: 'utf8', timeout: 60_000 });
  assert.equal(r.status, 0, r.stderr);
  const oom = 'OutOfMemory: Out of memory';
  const fontLength = 54076;
  assert.deepEqual(JSON.parse(r.stdout), [oom, fontLength, oom, fontLength, oom, fontLength]);
});

test('the wasm backend encodes to the native module\'s bytes, with its errors', () => {
  const fs = require('node:fs');
  const wasm = require(path.join(__dirname, '..', '..', 'lib', 'wasm.js'));
  const native = require(require('../../scripts/common').builtModule);
  const { makeTrueTypeFont, buildTtc, makeSmallTrueTypeFont } = require('../support/synth-font');
  const fonts = [
    fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'katex-main-regular.ttf')),
    fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'source-code-pro-it-otf.otf')),
    makeTrueTypeFont({ seed: 3, numGlyphs: 60, composites: 0.2, overlap: 0.2 }),
    buildTtc([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 })]),
  ];
  for (const font of fonts) {
    for (const quality of [0, 11]) {
      assert.ok(wasm.encode(font, { quality }).equals(native.encode(font, { quality })), `quality ${quality}`);
    }
  }
  const outcome = (f) => {
    try {
      f();
      return 'no error';
    } catch (err) {
      return `${err.code}: ${err.message}`;
    }
  };
  // Both take the bytes and options that lib/api.js has checked; without a
  // quality, its default.
  for (const font of [fonts[0].subarray(0, 40), Buffer.from('wOF2'), Buffer.alloc(0)]) {
    assert.equal(outcome(() => wasm.encode(font, { quality: 11 })), outcome(() => native.encode(font, { quality: 11 })));
  }
  assert.ok(wasm.encode(fonts[2], undefined).equals(native.encode(fonts[2], undefined)));
});
