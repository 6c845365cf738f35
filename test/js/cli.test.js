'use strict';
// The unwoff2 command, run as a child process on copies of the fixtures in
// a scratch directory.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const { decode, encode, inspect, validate } = require('../..');

const cli = path.join(__dirname, '..', '..', 'bin', 'unwoff2.js');
const fixtures = path.join(__dirname, '..', 'fixtures');
const fixture = (name) => fs.readFileSync(path.join(fixtures, name));
const USAGE = 'usage: unwoff2 [-fq] [-j N] [-o OUT | -d DIR] [--to FORMAT] [--max-size BYTES] [--quality N] FONT...\n' +
  '       unwoff2 --info | --check [--json] [-q] [-j N] [--max-metadata BYTES] FONT...';

const scratchDirs = [];
test.after(() => {
  for (const dir of scratchDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// A fresh directory holding `files`: { name: Buffer }.
function scratch(files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-cli-'));
  scratchDirs.push(dir);
  for (const [name, data] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), data);
  }
  return dir;
}

function run(args, { cwd, input, nodeArgs = [] } = {}) {
  const r = spawnSync(process.execPath, [...nodeArgs, cli, ...args], { cwd, input, timeout: 60_000 });
  assert.equal(r.error, undefined);
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

// Every file below `dir`, as sorted relative paths.
function listing(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .filter((name) => fs.statSync(path.join(dir, name)).isFile())
    .sort();
}

// Two small TrueType fonts as a WOFF2 collection, when the test toolkit can
// make one.
function collectionWoff2() {
  try {
    const { encodeCollection } = require('../support/woff2-encoder');
    const { makeSmallTrueTypeFont } = require('../support/synth-font');
    return encodeCollection([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 })]);
  } catch {
    return null;
  }
}

const katex = fixture('katex-main-regular.woff2');
const sourceCode = fixture('source-code-pro-it-otf.woff2');
const badMagic = Buffer.concat([Buffer.from('wOF3'), Buffer.alloc(44)]);

test('each font is written beside its input, named for what it decoded to', (t) => {
  const cases = [
    { input: 'katex-main-regular.woff2', data: katex, output: 'katex-main-regular.ttf' },
    { input: 'sub/source-code.woff2', data: sourceCode, output: 'sub/source-code.otf' },
    { input: 'AWESOME.WOFF2', data: fixture('font-awesome-4-webfont.woff2'), output: 'AWESOME.ttf' },
    { input: 'webfont.bin', data: katex, output: 'webfont.bin.ttf' },
    { input: 'katex.woff', data: fixture('katex-main-regular.woff'), output: 'katex.ttf' },
    // after --, a name that looks like an option is a file
    { input: '-dash.woff2', data: sourceCode, output: '-dash.otf' },
  ];
  const collection = collectionWoff2();
  if (collection) cases.push({ input: 'family.woff2', data: collection, output: 'family.ttc' });
  else t.diagnostic('no collection from the test toolkit: .ttc case left out');

  const dir = scratch(Object.fromEntries(cases.map((c) => [c.input, c.data])));
  const r = run(['--', ...cases.map((c) => c.input)], { cwd: dir });
  assert.equal(r.stderr, '');
  assert.equal(r.status, 0);
  assert.equal(r.stdout.length, 0);
  assert.deepEqual(listing(dir), cases.flatMap((c) => [c.input, c.output]).map(path.normalize).sort());
  for (const c of cases) {
    assert.ok(fs.readFileSync(path.join(dir, c.output)).equals(decode(c.data)), c.output);
  }
});

test('a TrueType or OpenType font or collection is encoded to NAME.woff2, at the --quality given', () => {
  const { makeSmallTrueTypeFont, buildTtc } = require('../support/synth-font');
  const ttf = fixture('katex-main-regular.ttf');
  const otf = fixture('source-code-pro-it-otf.otf');
  const ttc = buildTtc([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 })]);
  const dir = scratch({ 'k.ttf': ttf, 'S.OTF': otf, 'family.ttc': ttc, 'noext': ttf, 'w.woff2': katex });
  let r = run(['k.ttf', 'S.OTF', 'family.ttc', 'noext', 'w.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  const out = (name) => fs.readFileSync(path.join(dir, name));
  assert.ok(out('k.woff2').equals(encode(ttf)));
  assert.ok(out('S.woff2').equals(encode(otf)));
  assert.ok(out('family.woff2').equals(encode(ttc)));
  assert.ok(out('noext.woff2').equals(encode(ttf)));
  assert.ok(out('w.ttf').equals(decode(katex)));
  r = run(['--quality', '4', '-o', 'q4.woff2', 'k.ttf'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(out('q4.woff2').equals(encode(ttf, { quality: 4 })));
  r = run(['--quality=12', 'k.ttf'], { cwd: dir });
  assert.equal(r.status, 2);
  assert.match(r.stderr, /quality/);
  const bad = Buffer.from(ttf.subarray(0, 20));
  fs.writeFileSync(path.join(dir, 'cut.ttf'), bad);
  r = run(['cut.ttf'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'cut.ttf: Table directory runs past the end of the file\n');
});

test('-o names the output, and - stands for standard input and output', () => {
  const dir = scratch({ 'katex.woff2': katex });
  const expected = decode(katex);

  // the extension is the one given, whatever the font is
  let r = run(['-o', 'out.font', 'katex.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(fs.readFileSync(path.join(dir, 'out.font')).equals(expected));

  r = run(['--output=from-stdin.otf', '-'], { cwd: dir, input: sourceCode });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(fs.readFileSync(path.join(dir, 'from-stdin.otf')).equals(decode(sourceCode)));

  r = run(['-'], { cwd: dir, input: katex });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(r.stdout.equals(expected));

  r = run(['-o', '-', 'katex.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(r.stdout.equals(expected));

  assert.deepEqual(listing(dir), ['from-stdin.otf', 'katex.woff2', 'out.font']);
});

test('a failed input is reported as FILE: message and the others are still written', () => {
  const dir = scratch({ 'bad.woff2': badMagic, 'good.woff2': katex, 'short.woff2': katex.subarray(0, 100) });
  const r = run(['bad.woff2', 'missing.woff2', 'good.woff2', 'short.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  const lines = r.stderr.split('\n');
  assert.equal(lines[0], 'bad.woff2: Invalid magic word');
  assert.equal(lines[1], 'missing.woff2: cannot read: no such file or directory');
  assert.match(lines[2], /^short\.woff2: \S/);
  assert.equal(lines.length, 4);
  assert.ok(fs.readFileSync(path.join(dir, 'good.ttf')).equals(decode(katex)));
  // nothing else: no output and no temporary file for the failures
  assert.deepEqual(listing(dir), ['bad.woff2', 'good.ttf', 'good.woff2', 'short.woff2']);

  const fromStdin = run(['-'], { cwd: dir, input: badMagic });
  assert.equal(fromStdin.status, 1);
  assert.equal(fromStdin.stderr, '-: Invalid magic word\n');
  assert.equal(fromStdin.stdout.length, 0);
});

test('--max-size refuses a font that would decode to more bytes, and takes one of exactly that many', () => {
  const length = decode(sourceCode).length;
  assert.ok(decode(katex).length < length);
  const dir = scratch({ 'a.woff2': sourceCode, 'b.woff2': katex });
  let r = run(['--max-size', String(length - 1), 'a.woff2', 'b.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'a.woff2: Decoded font would exceed maxOutputLength\n');
  assert.deepEqual(listing(dir), ['a.woff2', 'b.ttf', 'b.woff2']);
  r = run([`--max-size=${length}`, 'a.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(fs.readFileSync(path.join(dir, 'a.otf')).equals(decode(sourceCode)));
});

test('inputs decoded at once report in the order of the inputs, whatever finishes first', () => {
  // Broken inputs fail at once, good ones take a decode; with many at once
  // the failures come back before the decodes that precede them.
  const files = {};
  const names = [];
  for (let i = 0; i < 24; i++) {
    const name = `f${String(i).padStart(2, '0')}.woff2`;
    files[name] = [katex, sourceCode, badMagic][i % 3];
    names.push(name);
  }
  for (const jobs of [['-j', '8'], ['--jobs=3'], ['-j', '1'], []]) {
    const dir = scratch(files);
    const r = run([...jobs, ...names, 'missing.woff2'], { cwd: dir });
    assert.equal(r.status, 1, jobs.join(' '));
    const expected = names.filter((_, i) => i % 3 === 2).map((n) => `${n}: Invalid magic word\n`);
    assert.equal(r.stderr, `${expected.join('')}missing.woff2: cannot read: no such file or directory\n`, jobs.join(' '));
    for (const [i, n] of names.entries()) {
      if (i % 3 === 2) continue;
      const out = path.join(dir, n.replace('.woff2', i % 3 === 0 ? '.ttf' : '.otf'));
      assert.ok(fs.readFileSync(out).equals(decode(files[n])), `${n} with ${jobs.join(' ')}`);
    }
  }
});

test('an existing file is kept unless --force', () => {
  const dir = scratch({ 'katex.woff2': katex, 'katex.ttf': 'mine', 'other.ttf': 'mine too' });
  const file = (name) => fs.readFileSync(path.join(dir, name));

  let r = run(['katex.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'katex.woff2: katex.ttf already exists (use --force to overwrite)\n');
  r = run(['-o', 'other.ttf', 'katex.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'katex.woff2: other.ttf already exists (use --force to overwrite)\n');
  assert.equal(file('katex.ttf').toString(), 'mine');
  assert.equal(file('other.ttf').toString(), 'mine too');

  r = run(['-f', 'katex.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  r = run(['--force', '-o', 'other.ttf', 'katex.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(file('katex.ttf').equals(decode(katex)));
  assert.ok(file('other.ttf').equals(decode(katex)));
  assert.deepEqual(listing(dir), ['katex.ttf', 'katex.woff2', 'other.ttf']);
});

test('a write that fails leaves neither the output nor a temporary file', () => {
  // The font is written to a temporary file first; the rename onto a
  // directory fails, and the temporary file must go with it.
  const dir = scratch({ 'katex.woff2': katex, 'katex.ttf/keep': 'x' });
  let r = run(['--force', 'katex.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^katex\.woff2: cannot write katex\.ttf: .+\n$/);
  r = run(['-o', 'no-such-dir/out.ttf', 'katex.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'katex.woff2: cannot write no-such-dir/out.ttf: no such file or directory\n');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['katex.ttf', 'katex.woff2']);
  assert.deepEqual(fs.readdirSync(path.join(dir, 'katex.ttf')), ['keep']);
});

// The command run asynchronously, for outputs that need a reader at the
// same time (a FIFO).
function runAsync(args, { cwd } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [cli, ...args], { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stderr }));
  });
}

test('a FIFO or a device is written into as it is, without --force', async (t) => {
  const dir = scratch({ 'katex.woff2': katex });
  const expected = decode(katex);

  const fifo = path.join(dir, 'pipe');
  spawnSync('mkfifo', [fifo]);
  assert.ok(fs.statSync(fifo).isFIFO(), 'mkfifo made no FIFO');
  // a symlink to it too: the link is followed, not replaced
  fs.symlinkSync('pipe', path.join(dir, 'to-pipe'));
  for (const name of ['pipe', 'to-pipe']) {
    const [read, r] = await Promise.all([fs.promises.readFile(fifo), runAsync(['-o', name, 'katex.woff2'], { cwd: dir })]);
    assert.equal(r.status, 0, r.stderr);
    assert.ok(read.equals(expected), name);
    assert.ok(fs.statSync(fifo).isFIFO());
  }
  assert.ok(fs.lstatSync(path.join(dir, 'to-pipe')).isSymbolicLink());

  // A device node of the test's own, with the numbers of the null device
  // (1, 3): it takes every byte and stays a device.
  await t.test('a character device', (t) => {
    if (process.getuid?.() !== 0) return t.skip('needs root to make a device node');
    const device = path.join(dir, 'null-device');
    const made = spawnSync('mknod', [device, 'c', '1', '3']);
    if (made.status !== 0) return t.skip(`mknod failed: ${made.stderr}`);
    try {
      fs.closeSync(fs.openSync(device, 'w'));
    } catch (err) {
      return t.skip(`devices cannot be opened here (${err.code})`);
    }
    const r = run(['-o', 'null-device', 'katex.woff2'], { cwd: dir });
    assert.equal(r.status, 0, r.stderr);
    const stats = fs.lstatSync(device);
    assert.ok(stats.isCharacterDevice());
    assert.equal(stats.rdev, (1 << 8) | 3, 'the device numbers 1, 3'); // Linux's encoding of small numbers
  });
  assert.deepEqual(fs.readdirSync(dir).filter((n) => n.endsWith('.tmp')), []);
});

test('with --force a symlink\'s target is replaced and the link kept; directories stay refused', () => {
  const dir = scratch({ 'katex.woff2': katex, 'fonts/real.ttf': 'mine' });
  fs.symlinkSync(path.join('fonts', 'real.ttf'), path.join(dir, 'link.ttf'));
  fs.symlinkSync('nowhere.ttf', path.join(dir, 'dangling.ttf'));
  fs.symlinkSync('fonts', path.join(dir, 'dir-link'));

  let r = run(['-o', 'link.ttf', 'katex.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'katex.woff2: link.ttf already exists (use --force to overwrite)\n');
  assert.equal(fs.readFileSync(path.join(dir, 'fonts', 'real.ttf'), 'utf8'), 'mine');

  r = run(['-f', '-o', 'link.ttf', 'katex.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(fs.readlinkSync(path.join(dir, 'link.ttf')), path.join('fonts', 'real.ttf'));
  assert.ok(fs.readFileSync(path.join(dir, 'fonts', 'real.ttf')).equals(decode(katex)));

  const refused = [
    { out: 'dangling.ttf', message: 'dangling.ttf is a symlink to nothing (not writing through it)' },
    { out: 'fonts', message: 'cannot write fonts: is a directory' },
    { out: 'dir-link', message: 'cannot write dir-link: is a directory' },
  ];
  for (const c of refused) {
    r = run(['-f', '-o', c.out, 'katex.woff2'], { cwd: dir });
    assert.equal(r.status, 1, c.out);
    assert.equal(r.stderr, `katex.woff2: ${c.message}\n`);
  }
  assert.equal(fs.readlinkSync(path.join(dir, 'dangling.ttf')), 'nowhere.ttf');
  assert.deepEqual(fs.readdirSync(dir).sort(), ['dangling.ttf', 'dir-link', 'fonts', 'katex.woff2', 'link.ttf']);
  assert.deepEqual(fs.readdirSync(path.join(dir, 'fonts')), ['real.ttf']);
});

test('usage errors exit with status 2 and the usage line, before any input is read', () => {
  const dir = scratch({ 'a.woff2': katex, 'b.woff2': katex });
  const cases = [
    { args: ['-o', 'out.ttf', 'a.woff2', 'b.woff2'], message: '-o/--output takes a single input file' },
    { args: [], message: 'no input files' },
    { args: ['--bogus', 'a.woff2'], message: 'unknown option --bogus' },
    { args: ['a.woff2', '-o'], message: 'option -o needs a file name' },
    { args: ['-o', 'x.ttf', '-o', 'y.ttf', 'a.woff2'], message: 'only one -o/--output may be given' },
    { args: ['a.woff2', '--max-size'], message: 'option --max-size needs a number of bytes' },
    { args: ['--max-size', '0', 'a.woff2'], message: "option --max-size needs a positive whole number of bytes, not '0'" },
    { args: ['--max-size=1e6', 'a.woff2'], message: "option --max-size needs a positive whole number of bytes, not '1e6'" },
    { args: ['--max-size=-5', 'a.woff2'], message: "option --max-size needs a positive whole number of bytes, not '-5'" },
    { args: ['--max-size', '-5', 'a.woff2'], message: 'option --max-size needs a number of bytes' },
    { args: ['-j', '0', 'a.woff2'], message: 'option -j/--jobs needs a whole number of at least 1' },
    { args: ['--jobs=two', 'a.woff2'], message: 'option -j/--jobs needs a whole number of at least 1' },
    { args: ['-j', '1.5', 'a.woff2'], message: 'option -j/--jobs needs a whole number of at least 1' },
    { args: ['a.woff2', '-j'], message: 'option -j/--jobs needs a whole number of at least 1' },
    { args: ['-o', '-f', 'a.woff2'], message: 'option -o needs a file name' },
    { args: ['--force=yes', 'a.woff2'], message: 'option --force takes no value' },
    { args: ['--check=1', 'a.woff2'], message: 'option --check takes no value' },
  ];
  for (const c of cases) {
    const r = run(c.args, { cwd: dir });
    assert.equal(r.status, 2, c.message);
    assert.equal(r.stderr, `unwoff2: ${c.message}\n${USAGE}\n`);
    assert.equal(r.stdout.length, 0);
  }
  assert.deepEqual(listing(dir), ['a.woff2', 'b.woff2']);
});

test('--help and --version print to standard output and exit with 0', () => {
  const { version } = require('../../package.json');
  for (const flag of ['-h', '--help']) {
    const r = run([flag, 'ignored.woff2']);
    assert.equal(r.status, 0);
    assert.ok(r.stdout.toString().startsWith(`${USAGE}\n`));
    assert.match(r.stdout.toString(), /--force/);
    assert.equal(r.stderr, '');
  }
  for (const flag of ['-V', '--version']) {
    const r = run([flag]);
    assert.equal(r.status, 0);
    assert.equal(r.stdout.toString(), `${version}\n`);
  }
});

test('output names: a known font extension is replaced, never by the input\'s own name; --to names the format to make, a web font made over into the other', () => {
  const ttf = fixture('katex-main-regular.ttf');
  const { makeSmallTrueTypeFont, buildTtc } = require('../support/synth-font');
  const ttc = buildTtc([makeSmallTrueTypeFont({ variant: 0 }), makeSmallTrueTypeFont({ variant: 1 })]);
  const dir = scratch({
    'a.woff': katex, 'b.OTC': ttc, 'kw.ttf': katex, 'kx.woff2': ttf, 'c.ttf': ttf, 'w.woff2': katex, 'd.woff2': katex,
  });
  const out = (name) => fs.readFileSync(path.join(dir, name));
  const cases = [
    // [arguments, status, standard error, the file made and what it holds]
    [['a.woff'], 0, '', ['a.ttf', decode(katex)]],
    [['b.OTC'], 0, '', ['b.woff2', encode(ttc)]],
    [['kw.ttf'], 1, 'kw.ttf: the output kw.ttf would be the input itself (name another with -o or --out-dir)\n'],
    [['kx.woff2'], 1, 'kx.woff2: the output kx.woff2 would be the input itself (name another with -o or --out-dir)\n'],
    [['--to', 'sfnt', 'c.ttf'], 1, 'c.ttf: Invalid magic word\n'],
    [['--to=woff2', 'w.woff2'], 1, 'w.woff2: the output w.woff2 would be the input itself (name another with -o or --out-dir)\n'],
    [['--to', 'woff2', 'c.ttf'], 0, '', ['c.woff2', encode(ttf)]],
    [['--to', 'sfnt', 'd.woff2'], 0, '', ['d.ttf', decode(katex)]],
    [['--to', 'woff', 'c.ttf'], 0, '', ['c.woff', encode(ttf, { format: 'woff' })]],
    [['--to', 'woff', '--quality', '3', '-o', 'q3.woff', 'c.ttf'], 0, '', ['q3.woff', encode(ttf, { format: 'woff', quality: 3 })]],
    [['--to', 'sfnt', '-o', 'back.ttf', 'c.woff'], 0, '', ['back.ttf', ttf]],
    [['--to', 'woff', 'w.woff2'], 0, '', ['w.woff', encode(decode(katex), { format: 'woff' })]],
    [['--to', 'woff2', '-o', 'again.woff2', 'c.woff'], 0, '', ['again.woff2', encode(ttf)]],
    [['-o', 'mine.ttf', 'kw.ttf'], 0, '', ['mine.ttf', decode(katex)]],
  ];
  for (const [args, status, stderr, made] of cases) {
    const r = run(args, { cwd: dir });
    assert.equal(r.stderr, stderr, args.join(' '));
    assert.equal(r.status, status, args.join(' '));
    if (made) assert.ok(out(made[0]).equals(made[1]), made[0]);
  }
  assert.ok(out('kw.ttf').equals(katex) && out('kx.woff2').equals(ttf), 'the inputs are untouched');
  assert.deepEqual(listing(dir), ['a.ttf', 'a.woff', 'again.woff2', 'b.OTC', 'b.woff2', 'back.ttf', 'c.ttf', 'c.woff', 'c.woff2', 'd.ttf',
    'd.woff2', 'kw.ttf', 'kx.woff2', 'mine.ttf', 'q3.woff', 'w.woff', 'w.woff2']);
  const r = run(['--to', 'svg', 'a.woff'], { cwd: dir });
  assert.equal(r.status, 2);
  assert.equal(r.stderr, `unwoff2: option --to needs one of woff2, woff, sfnt, not 'svg'\n${USAGE}\n`);
});

test('--out-dir writes the outputs there, made if missing', () => {
  const ttf = fixture('katex-main-regular.ttf');
  const dir = scratch({ 'in/kw.ttf': katex, 'in/k.ttf': ttf, 'in/s.woff2': sourceCode, 'file': 'x' });
  let r = run(['-d', 'out/fonts', 'in/kw.ttf', 'in/k.ttf', 'in/s.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '');
  const out = (name) => fs.readFileSync(path.join(dir, 'out', 'fonts', name));
  assert.ok(out('kw.ttf').equals(decode(katex)));
  assert.ok(out('k.woff2').equals(encode(ttf)));
  assert.ok(out('s.otf').equals(decode(sourceCode)));
  // the outputs' directory is the inputs' own: the same-name rule holds
  r = run(['--out-dir=in', 'in/kw.ttf'], { cwd: dir });
  assert.equal(r.stderr, 'in/kw.ttf: the output in/kw.ttf would be the input itself (name another with -o or --out-dir)\n');
  r = run(['-d', 'file', 'in/s.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^in\/s\.woff2: cannot make the directory file: /);
  for (const [args, message] of [
    [['-d', 'out', '-o', 'x.ttf', 'in/s.woff2'], '-o/--output and -d/--out-dir do not go together'],
    [['in/s.woff2', '-d'], 'option -d needs a directory name'],
    [['--out-dir=', 'in/s.woff2'], 'option --out-dir needs a directory name'],
  ]) {
    r = run(args, { cwd: dir });
    assert.equal(r.status, 2);
    assert.equal(r.stderr, `unwoff2: ${message}\n${USAGE}\n`);
  }
});

test('--force keeps the replaced file\'s mode and owner', (t) => {
  const dir = scratch({ 'k.woff2': katex, 'private.ttf': 'old', 'shared.ttf': 'old', 'owned.ttf': 'old' });
  const file = (name) => path.join(dir, name);
  fs.chmodSync(file('private.ttf'), 0o600);
  fs.chmodSync(file('shared.ttf'), 0o664);
  const root = process.getuid?.() === 0;
  if (root) fs.chownSync(file('owned.ttf'), 4321, 4322);
  else t.diagnostic('not root: the owner case keeps the user\'s own file');
  const before = fs.statSync(file('owned.ttf'));
  for (const name of ['private.ttf', 'shared.ttf', 'owned.ttf']) {
    const r = run(['-f', '-o', name, 'k.woff2'], { cwd: dir });
    assert.equal(r.status, 0, r.stderr);
    assert.ok(fs.readFileSync(file(name)).equals(decode(katex)), name);
  }
  assert.equal(fs.statSync(file('private.ttf')).mode & 0o7777, 0o600);
  assert.equal(fs.statSync(file('shared.ttf')).mode & 0o7777, 0o664);
  const after = fs.statSync(file('owned.ttf'));
  assert.deepEqual([after.uid, after.gid, after.mode], [before.uid, before.gid, before.mode]);
});

test('a reader that closes the pipe early ends the run quietly', async () => {
  // font-awesome decodes to more than a pipe holds, so the write is still
  // going when the reader goes.
  const big = fixture('font-awesome-4-webfont.woff2');
  assert.ok(decode(big).length > 128 * 1024);
  const dir = scratch({ 'big.woff2': big });
  // A pipe of the kernel's, as a shell makes (a child's stdio of Node.js is
  // a socket, which would take the whole font at once).
  const piped = spawnSync('bash', ['-c', `'${process.execPath}' '${cli}' -o - big.woff2 | head -c4 >/dev/null; ` +
    'echo "${PIPESTATUS[0]}"'], { cwd: dir, encoding: 'utf8', timeout: 60_000 });
  assert.equal(piped.stderr, '');
  assert.equal(piped.stdout, '141\n');

  // --check's lines too, which stop there rather than check the rest
  const many = Array(300).fill('big.woff2').join(' ');
  const checked = spawnSync('bash', ['-c', `'${process.execPath}' '${cli}' --check -j 1 ${many} | head -c1 >/dev/null; ` +
    'echo "${PIPESTATUS[0]}"'], { cwd: dir, encoding: 'utf8', timeout: 60_000 });
  assert.equal(checked.stderr, '');
  assert.equal(checked.stdout, '141\n');

  // the same through a FIFO that -o names
  const fifo = path.join(dir, 'pipe');
  spawnSync('mkfifo', [fifo]);
  const readFour = async () => {
    const handle = await fs.promises.open(fifo, 'r');
    await handle.read(Buffer.alloc(4), 0, 4);
    await handle.close();
  };
  const [, r] = await Promise.all([readFour(), runAsync(['-o', 'pipe', 'big.woff2'], { cwd: dir })]);
  assert.equal(r.stderr, '');
  assert.equal(r.status, 141);
});

test('a standard output closed at the start is an error', { skip: process.platform !== 'linux' && 'Linux only' }, () => {
  const dir = scratch({ 'k.woff2': katex });
  const shell = (command) => spawnSync('sh', ['-c', command], { cwd: dir, encoding: 'utf8', timeout: 60_000 });
  const quoted = `'${process.execPath}' '${cli}'`;
  let r = shell(`${quoted} -o - k.woff2 >&-`);
  assert.equal(r.stderr, 'k.woff2: cannot write to standard output: it is closed\n');
  assert.equal(r.status, 1);
  r = shell(`${quoted} - < k.woff2 >&-`);
  assert.equal(r.stderr, '-: cannot write to standard output: it is closed\n');
  assert.equal(r.status, 1);
  // /dev/null is written into, and a closed standard output does not matter
  // to a font written to a file
  r = shell(`${quoted} -o - k.woff2 >/dev/null && ${quoted} k.woff2 >&-`);
  assert.equal(r.status, 0, r.stderr);
  assert.ok(fs.readFileSync(path.join(dir, 'k.ttf')).equals(decode(katex)));
});

test('SIGTERM, SIGINT and SIGHUP end a run that waits for a FIFO\'s reader', async () => {
  const dir = scratch({ 'k.woff2': katex });
  spawnSync('mkfifo', [path.join(dir, 'pipe')]);
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    const child = spawn(process.execPath, [cli, '-o', 'pipe', 'k.woff2'], { cwd: dir, stdio: 'ignore' });
    const closed = new Promise((resolve) => child.on('close', (status, sig) => resolve({ status, sig })));
    // Blocked once a thread of the process sleeps in the FIFO's open.
    const blocked = () => {
      try {
        return fs.readdirSync(`/proc/${child.pid}/task`)
          .some((task) => fs.readFileSync(`/proc/${child.pid}/task/${task}/wchan`, 'utf8').includes('fifo') ||
            fs.readFileSync(`/proc/${child.pid}/task/${task}/wchan`, 'utf8') === 'wait_for_partner');
      } catch {
        return false;
      }
    };
    const until = Date.now() + 10_000;
    while (!blocked() && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 20));
    if (!blocked()) await new Promise((resolve) => setTimeout(resolve, 500)); // no /proc: a guess
    child.kill(signal);
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    const { sig } = await closed;
    clearTimeout(timer);
    assert.equal(sig, signal, `ended by ${signal}, not by SIGKILL`);
  }
  assert.deepEqual(fs.readdirSync(dir).sort(), ['k.woff2', 'pipe']);
});

test('a temporary file that a killed run left is removed when the same output is written again', async () => {
  // A pid that no longer exists: that of a child that has ended.
  const dead = spawnSync(process.execPath, ['-e', 'process.stdout.write(String(process.pid))'], { encoding: 'utf8' });
  const deadPid = Number(dead.stdout);
  assert.throws(() => process.kill(deadPid, 0), { code: 'ESRCH' });
  const stale = `.k.ttf.${deadPid}-0123abcd.tmp`;
  const live = `.k.ttf.${process.pid}-0123abcd.tmp`; // this test's process: still running
  const otherOutput = `.other.ttf.${deadPid}-0123abcd.tmp`;
  const dir = scratch({ 'k.woff2': katex, [stale]: 'half a font', [live]: 'being written', [otherOutput]: 'x' });
  const r = run(['k.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(fs.readdirSync(dir).sort(), [live, otherOutput, 'k.ttf', 'k.woff2'].sort());
});

test('on a terminal, a line for each file written, unless -q', { skip: spawnSync('script', ['--version']).status !== 0 && 'needs script(1)' }, () => {
  const dir = scratch({ 'k.woff2': katex, 'bad.woff2': badMagic });
  // script(1) runs the command on a pseudo-terminal and copies what it shows.
  const onTerminal = (args) => {
    const command = [process.execPath, cli, ...args].map((a) => `'${a}'`).join(' ');
    const r = spawnSync('script', ['-qec', command, '/dev/null'], { cwd: dir, encoding: 'utf8', timeout: 60_000 });
    return { status: r.status, shown: r.stdout.replace(/\r\n/g, '\n') };
  };
  let r = onTerminal(['k.woff2', 'bad.woff2']);
  assert.equal(r.status, 1);
  const size = (n) => `${(n / 1024).toFixed(1)} KiB`;
  assert.match(r.shown, new RegExp(`^k\\.woff2 -> k\\.ttf \\(${size(katex.length)} -> ${size(decode(katex).length)}, \\d+\\.\\d\\d s\\)\nbad\\.woff2: Invalid magic word\n$`));
  r = onTerminal(['-f', '-q', 'k.woff2']);
  assert.equal(r.status, 0);
  assert.equal(r.shown, '');
});

// --info, --check, --metadata and --private.

const XML = '<?xml version="1.0" encoding="UTF-8"?>\n<metadata version="1.0"><uniqueid id="com.example.k"/></metadata>';
const trailing = Buffer.concat([katex, Buffer.alloc(4)]); // a header length that is not the file's

test('--info prints what each file holds, --json inspect\'s value as a JSON line per file', () => {
  const withBlocks = encode(fixture('katex-main-regular.ttf'), { quality: 0, metadata: XML, privateData: Buffer.from('pd') });
  const dir = scratch({ 'k.woff2': katex, 'k.ttf': fixture('katex-main-regular.ttf'), 'm.woff2': withBlocks, 'bad.woff2': badMagic });
  let r = run(['--info', 'k.woff2', 'k.ttf', 'm.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  const text = r.stdout.toString();
  assert.match(text, /^k\.woff2: WOFF2, flavor 00 01 00 00 \(TrueType\), version 1\.0, 26272 bytes, totalSfntSize 53848/);
  assert.match(text, /\n {4}glyf +43940 {2}transformed \(version 0\), 33839 bytes\n/);
  assert.match(text, /\nk\.ttf: sfnt font, flavor 00 01 00 00 \(TrueType\)\n {2}14 tables:\n {4}tag +offset +length +checksum\n/);
  assert.ok(text.endsWith(`\n  metadata: ${Buffer.byteLength(XML)} bytes of XML\n  private data: 2 bytes\n`));

  r = run(['--info', '--json', 'm.woff2', 'bad.woff2', '-'], { cwd: dir, input: katex });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, '');
  const lines = r.stdout.toString().trimEnd().split('\n').map((l) => JSON.parse(l));
  const expected = JSON.parse(JSON.stringify({ ...inspect(withBlocks), privateData: 'cGQ=' }));
  assert.deepEqual(lines[0], { file: 'm.woff2', ...expected });
  assert.deepEqual(lines[1], { file: 'bad.woff2', error: { code: 'Invalid', message: 'Invalid magic word' } });
  assert.deepEqual(lines[2], { file: 'standard input', ...JSON.parse(JSON.stringify(inspect(katex))) });
  r = run(['--info', 'bad.woff2', 'missing.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'bad.woff2: Invalid magic word\nmissing.woff2: cannot read: no such file or directory\n');
});

test('--check prints each file\'s problems and exits 1 when any file is invalid', () => {
  const dir = scratch({ 'k.woff2': katex, 'trailing.woff2': trailing });
  let r = run(['--check', 'k.woff2'], { cwd: dir });
  assert.deepEqual([r.status, r.stdout.toString(), r.stderr], [0, 'k.woff2: valid\n', '']);
  r = run(['--check', '-j', '2', 'trailing.woff2', 'k.woff2', 'missing.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  const problems = validate(trailing).problems;
  assert.equal(r.stdout.toString(), `trailing.woff2: invalid, ${problems.length} problems\n` +
    problems.map((p) => `  ${p.fatal ? 'fatal' : 'not fatal'}: ${p.code}: ${p.message}\n`).join('') + 'k.woff2: valid\n');
  assert.equal(r.stderr, 'missing.woff2: cannot read: no such file or directory\n');
  r = run(['--check', '-q', 'k.woff2', 'trailing.woff2'], { cwd: dir });
  assert.match(r.stdout.toString(), /^trailing\.woff2: invalid/);
  r = run(['--check', '--json', 'trailing.woff2', 'k.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.deepEqual(r.stdout.toString().trimEnd().split('\n').map((l) => JSON.parse(l)),
    [{ file: 'trailing.woff2', ...validate(trailing) }, { file: 'k.woff2', valid: true, problems: [] }]);

  // validate throws where it cannot run at all (memory that the WebAssembly
  // backend cannot have, for a file that inflates to gigabytes): that file
  // fails, and the others are still checked.
  const stub = path.join(dir, 'out-of-memory.js');
  fs.writeFileSync(stub, `const api = require(${JSON.stringify(path.join(__dirname, '..', '..'))});
const validateAsync = api.validateAsync;
api.validateAsync = async (bytes) => {
  if (bytes.length === 4) throw Object.assign(new Error('Out of memory'), { code: 'OutOfMemory' });
  return validateAsync(bytes);
};
`);
  fs.writeFileSync(path.join(dir, 'huge.woff'), 'wOFF');
  for (const json of [[], ['--json']]) {
    r = run(['--check', ...json, 'huge.woff', 'k.woff2'], { cwd: dir, nodeArgs: ['-r', stub] });
    assert.equal(r.status, 1);
    assert.equal(r.stderr, 'huge.woff: Out of memory\n');
    assert.match(r.stdout.toString(), /^(?:k\.woff2: valid|\{"file":"k\.woff2","valid":true,"problems":\[\]\})\n$/);
  }
});

test('--info and --check print a control character from a file (a tag, a problem that quotes it) as its escape', () => {
  // katex's WOFF 1.0 file with its 'prep' entry renamed ESC [ 7 m (which
  // would turn a terminal's text to reverse video), and then claiming 1 MB.
  const woff = Buffer.from(fixture('katex-main-regular.woff'));
  const entry = [...Array(woff.readUInt16BE(12)).keys()].map((i) => 44 + 20 * i)
    .find((o) => woff.toString('latin1', o, o + 4) === 'prep');
  woff.write('\x1b[7m', entry, 'latin1');
  const dir = scratch({ 'esc.woff': woff });
  woff.writeUInt32BE(1_000_000, entry + 8);
  fs.writeFileSync(path.join(dir, 'long.woff'), woff);
  let r = run(['--info', 'esc.woff'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout.toString(), /\n {4}\\x1b\[7m +\d+ /);
  assert.doesNotMatch(r.stdout.toString(), /\x1b/);
  r = run(['--check', 'long.woff'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.match(r.stdout.toString(), /\n {2}fatal: conform-diroverlap-reject: Table \\x1b\[7m lies outside the file\n/);
  assert.doesNotMatch(r.stdout.toString(), /\x1b/);
});

test('--metadata and --private give the fonts encoded their blocks', () => {
  const dir = scratch({ 'k.ttf': fixture('katex-main-regular.ttf'), 'meta.xml': XML, 'blob': Buffer.from([0, 1, 2, 255]),
    'bad.xml': '<metadata version="1.0"><x/></metadata>', 'in.woff2': katex,
    // é in Latin-1, which a decoding that replaced it would let through
    'latin1.xml': Buffer.from('<metadata version="1.0"><uniqueid id="caf\xe9"/></metadata>', 'latin1') });
  let r = run(['--metadata', 'meta.xml', '--private', 'blob', '--quality', '0', 'k.ttf'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  const written = inspect(fs.readFileSync(path.join(dir, 'k.woff2')));
  assert.equal(written.metadata, XML);
  assert.deepEqual([...written.privateData], [0, 1, 2, 255]);
  // --max-metadata bounds the metadata that --info and --check read
  const length = Buffer.byteLength(XML);
  r = run(['--info', '--max-metadata', String(length), 'k.woff2'], { cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  r = run(['--info', '--max-metadata', String(length - 1), 'k.woff2'], { cwd: dir });
  assert.deepEqual([r.status, r.stderr], [1, 'k.woff2: Extended metadata would exceed maxMetadataLength\n']);
  r = run(['--check', '--json', '--max-metadata', String(length - 1), 'k.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.deepEqual(JSON.parse(r.stdout.toString()).problems.map((p) => [p.code, p.fatal]), [['MaxMetadataLengthExceeded', false]]);
  // XML that fails the checks, a decoded input, a file that is not there
  r = run(['-f', '--metadata', 'bad.xml', 'k.ttf'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'k.ttf: bad.xml: not valid extended metadata (Element <x> is not allowed in <metadata>)\n');
  r = run(['-o', 'latin1.woff2', '--metadata', 'latin1.xml', 'k.ttf'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'k.ttf: latin1.xml: not valid extended metadata (Metadata is not valid UTF-8)\n');
  assert.equal(fs.existsSync(path.join(dir, 'latin1.woff2')), false);
  r = run(['--private', 'blob', 'in.woff2'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'in.woff2: is decoded, and --metadata and --private are for fonts that are encoded\n');
  r = run(['--metadata', 'missing.xml', 'k.ttf'], { cwd: dir });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'unwoff2: cannot read the metadata missing.xml: no such file or directory\n');
});

test('--info and --check take no option of converting, --json and --max-metadata only with them', () => {
  const cases = [
    [['--info', '-o', 'x', 'k.woff2'], '-o does not go with --info'],
    [['--check', '--quality', '5', 'k.woff2'], '--quality does not go with --check'],
    [['--info', '--check', 'k.woff2'], '--info and --check do not go together'],
    [['--json', 'k.woff2'], '--json goes with --info or --check'],
    [['--max-metadata', '16', 'k.woff2'], '--max-metadata goes with --info or --check'],
    [['--check', '--max-metadata', '0', 'k.woff2'], "option --max-metadata needs a positive whole number of bytes, not '0'"],
    [['--to', 'sfnt', '--metadata', 'm.xml', 'k.woff2'], '--metadata and --private are for fonts that are encoded, not with --to sfnt'],
    [['--metadata', '', 'k.ttf'], 'option --metadata needs a file of XML'],
  ];
  for (const [args, message] of cases) {
    const r = run(args);
    assert.equal(r.status, 2, args.join(' '));
    assert.equal(r.stderr, `unwoff2: ${message}\n${USAGE}\n`);
  }
});
