'use strict';
// decode(input, { maxOutputLength }): a bound on the decoded font's length,
// at its edge, for bad values, and for a small file that claims a gigabyte.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');

const { decode } = require('../..');
const { buildWoff2, encodeFont, encodeCollection } = require('../support/woff2-encoder');
const { makeSmallTrueTypeFont } = require('../support/synth-font');

const root = path.join(__dirname, '..', '..');
const fixtures = path.join(__dirname, '..', 'fixtures');
const read = (name) => fs.readFileSync(path.join(fixtures, name));

const TOO_LARGE = { code: 'TooLarge', message: 'Decoded font would exceed maxOutputLength' };
const MiB = 1024 * 1024;
const GiB = 1024 * MiB;

// TrueType fonts with a transformed glyf (their length is only known once
// glyf is rebuilt), a CFF font (its length follows from the directory), a
// transformed hmtx (rebuilt last) and a collection.
const FONTS = {
  'katex-main-regular': read('katex-main-regular.woff2'),
  'font-awesome-4-webfont': read('font-awesome-4-webfont.woff2'),
  'source-code-pro-it-otf': read('source-code-pro-it-otf.woff2'),
  'transformed hmtx': encodeFont(read('katex-main-regular.ttf'), { transformGlyf: true, transformHmtx: 3 }),
  collection: encodeCollection([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 })]),
};

test('a font of exactly maxOutputLength bytes decodes; one byte less is refused', () => {
  for (const [name, input] of Object.entries(FONTS)) {
    const full = decode(input);
    assert.ok(decode(input, { maxOutputLength: full.length }).equals(full), name);
    assert.ok(decode(input, { maxOutputLength: full.length + 1 }).equals(full), name);
    assert.throws(() => decode(input, { maxOutputLength: full.length - 1 }), TOO_LARGE, name);
    assert.throws(() => decode(input, { maxOutputLength: 1 }), TOO_LARGE, name);
  }
});

test('the refusal is an Error with code TooLarge, and the module goes on working', () => {
  const input = read('katex-main-regular.woff2');
  assert.throws(() => decode(input, { maxOutputLength: 100 }), (err) => {
    assert.ok(err instanceof Error && !(err instanceof TypeError));
    assert.equal(err.code, 'TooLarge');
    assert.equal(err.message, 'Decoded font would exceed maxOutputLength');
    return true;
  });
  assert.ok(decode(input).length > 0);
});

test('maxOutputLength must be a positive whole number of bytes', () => {
  const input = read('katex-main-regular.woff2');
  const bad = [0, -1, 1.5, NaN, Infinity, -Infinity, 2 ** 53, '1000000', 1000000n, null, true, {}, [100000], () => 1];
  for (const value of bad) {
    assert.throws(() => decode(input, { maxOutputLength: value }), (err) => {
      assert.ok(err instanceof TypeError, `a TypeError for ${String(value)}`);
      assert.equal(err.code, 'ERR_INVALID_ARG_VALUE');
      assert.match(err.message, /maxOutputLength/);
      return true;
    });
  }
  // The check comes before the input is looked at.
  assert.throws(() => decode(Buffer.alloc(0), { maxOutputLength: 0 }), { code: 'ERR_INVALID_ARG_VALUE' });
});

test('other second arguments and other keys are ignored', () => {
  const input = read('source-code-pro-it-otf.woff2');
  const expected = decode(input);
  const ignored = [undefined, null, 1, 'maxOutputLength', true, {}, { maxOutputLength: undefined }, { maxoutputlength: 1, other: 2 }];
  for (const options of ignored) assert.ok(decode(input, options).equals(expected), String(options));
  assert.ok(decode(input, { maxOutputLength: 2 ** 53 - 1 }).equals(expected));
});

// A header, a directory whose stored tables alone take more than the bound,
// and a Brotli stream that is not one: refused before decompression, so the
// broken stream is never seen.
test('a directory that proves the font too long is refused before decompression', () => {
  const input = buildWoff2({
    tables: [{ tag: 'head', data: Buffer.alloc(54) }, { tag: 'zero', data: Buffer.alloc(0), origLength: 1000 }],
    compressed: Buffer.from([0xff, 0xff, 0xff, 0xff]),
  });
  assert.throws(() => decode(input), { code: 'Invalid', message: 'Unexpected EOF' });
  assert.throws(() => decode(input, { maxOutputLength: 1000 }), TOO_LARGE);
  // 12 + 2 * 16 bytes of offset table, 56 and 1000 of table data
  assert.throws(() => decode(input, { maxOutputLength: 44 + 56 + 1000 }), { code: 'Invalid', message: 'Unexpected EOF' });
});

// 1 GiB of zeros in one Brotli stream, compressed 16 MiB at a time so that
// the zeros never exist in memory at once.
function gibOfZeros() {
  const c = zlib.createBrotliCompress({
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 1, [zlib.constants.BROTLI_PARAM_LGWIN]: 22 },
  });
  const chunk = Buffer.alloc(16 * MiB);
  const parts = [];
  c.on('data', (d) => parts.push(d));
  return new Promise((resolve, reject) => {
    c.on('error', reject);
    c.on('end', () => resolve(Buffer.concat(parts)));
    let left = GiB;
    const write = () => {
      while (left > 0) {
        left -= chunk.length;
        if (!c.write(chunk)) return c.once('drain', write);
      }
      c.end();
    };
    write();
  });
}

const CHILD = `
const fs = require('node:fs');
const { decode } = require(process.argv[1]);
const input = fs.readFileSync(process.argv[2]);
const before = process.resourceUsage().maxRSS * 1024;
const start = process.hrtime.bigint();
let error = null;
try { decode(input, { maxOutputLength: 16 * 1024 * 1024 }); } catch (err) { error = { code: err.code, message: err.message }; }
const ms = Number(process.hrtime.bigint() - start) / 1e6;
const growth = process.resourceUsage().maxRSS * 1024 - before;
process.stdout.write(JSON.stringify({ error, ms, growth }));
`;

test('a valid font that claims 1 GiB is refused at 16 MiB with little memory', async (t) => {
  // The directory asks for 1 GiB of zeros and the stream delivers them: a
  // valid font, which without the bound decodes to 1 GiB.
  const input = buildWoff2({
    tables: [{ tag: 'head', data: Buffer.alloc(54) }, { tag: 'zero', data: Buffer.alloc(0), origLength: GiB - 54 }],
    compressed: await gibOfZeros(),
  });
  const file = path.join(fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'unwoff2-max-')), 'gib.woff2');
  t.after(() => fs.rmSync(path.dirname(file), { recursive: true, force: true }));
  fs.writeFileSync(file, input);
  const r = spawnSync(process.execPath, ['-e', CHILD, root, file], { encoding: 'utf8', timeout: 60_000 });
  assert.equal(r.status, 0, r.stderr);
  const { error, ms, growth } = JSON.parse(r.stdout);
  t.diagnostic(`${input.length} bytes refused in ${ms.toFixed(2)} ms, peak RSS ${(growth / MiB).toFixed(1)} MiB more`);
  assert.deepEqual(error, TOO_LARGE);
  assert.ok(growth < 8 * MiB, `peak RSS grew by ${growth} bytes`);
});
