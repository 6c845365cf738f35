'use strict';
// `npm run bench`: how far decoding is from the cost of Brotli alone.
//
// Builds what it needs (the module when it is missing or older than the
// sources; bench_decode, the Google Benchmark binary, in build/bench), then
// measures every font of bench/fonts.js on every path this CPU runs (the
// fastest point loop and each one UNWOFF2_SIMD can turn it down to, in the
// same rounds):
//   - decode_woff2 and Brotli alone on the same block, in one C++ process
//     (bench_decode), so that both see the same machine at the same time;
//   - decode through the module and Node's own zlib.brotliDecompressSync on
//     the same block, in a fresh Node process per font and round; there,
//     for what the call from JavaScript adds, the module's binding and the
//     core alone beside it (bench_core.node) decode the file call by call
//     in turns;
//   - decode through the WebAssembly backend (lib/wasm.js) in the same
//     child processes, against the same zlib.brotliDecompressSync: the
//     backend's own Brotli is that zlib, so the ratio is what the wasm core
//     (and the copies in and out of its memory) adds to it;
//   - peak memory: the heap of one decode_woff2 call (bench_decode
//     --memory), and the peak RSS of a Node process that decodes the font
//     once, less that of one that only loads the module and reads the font;
//   - decodeAsync (bench/async.js): the event loop's delay while eight
//     decodes of the CJK-sized font run on the pool, eight at once against
//     eight in a row, and what the pool adds to a call on the smallest
//     fixture.
// The timings run in rounds that alternate the C++ and the JavaScript side,
// each round taking several interleaved samples of everything; the table
// shows medians over all samples, and the ratio's range over the rounds.
//
// Then the encoder: encode_woff2 at quality 11 and one pass of Brotli alone
// on the same block with the same settings, call by call in turns
// (bench_encode), and encode through the module, for the fixtures' original
// fonts and generated ones; the sizes against the WOFF2 files shipped beside
// the fixtures.
//
// Then WOFF 1.0 (bench_woff): decode_woff against inflating the file's
// tables alone with the same library (libdeflate), call by call in turns;
// and encode_woff at the default and the top quality, against the WOFF
// files that publishers ship (the fixtures' .woff files, and those listed
// one per line in the file that `--woff-list FILE` names), split into the
// files compressed as zlib compresses (at level 9 or below) and those
// compressed smaller than zlib can (Zopfli or the like).
//
// Then what inspect, validate and strict decoding cost against one decode
// of the largest fixture, through the package on each backend, the calls
// in turns in one process per backend and round.
//
// `--strict` exits with status 1 when a target is missed; `--only decode`,
// `--only encode`, `--only woff`, `--only async` (the decodeAsync part,
// bench/async.js) or `--only inspect` measures one side.

const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const { ensure } = require('../scripts/system-deps');
const { fontSet, tinyFont, sfntSet } = require('./fonts');
const { asyncTargets } = require('./async');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build', 'bench');
const benchBinary = path.join(buildDir, 'bench_decode');
const { builtModule: addonPath, buildJobs } = require('../scripts/common');
const encodeBinary = path.join(buildDir, 'bench_encode');
const woffBinary = path.join(buildDir, 'bench_woff');
// The module's binding with the core alone beside it (bench/bench_core_addon.cc).
const coreAddonPath = path.join(buildDir, 'bench_core.node');

const ROUNDS = 4;
const CPP_REPETITIONS = 5; // per benchmark and round
const CPP_MIN_TIME = 0.2; // seconds per repetition
const JS_SAMPLES = 7; // per font, side and round
const JS_SAMPLE_TIME = 5e6; // ns: each sample is the mean of a batch this long
const JS_PAIR_TIME = 300_000_000n; // ns of paired calls, module and core alone, per font and round
const WARM_UP_RESULTS = 256 * 1024 * 1024; // bytes of results made before the pairs
const JS_WARM_UP = 150_000_000n; // ns of calls before the first sample
const MEMORY_RUNS = 3; // child processes per font and mode
const ASYNC_ROUNDS = 3; // child processes for the decodeAsync targets

const ENCODE_ROUNDS = 3;
const ENCODE_PAIRS = 6; // per font and round: a call at quality 11 takes 0.1 to 1 s
const ENCODE_JS_CALLS = 3; // per font

const WOFF_ROUNDS = 4;
const WOFF_PAIRS = 15; // per font and round
// decode_woff against libdeflate alone; the sizes against shipped files.
const WOFF_TARGETS = { decodeMedian: 1.1, topMedian: 1.0, topMax: 1.01, defaultMedian: 1.03 };
const WOFF_DEFAULT_QUALITY = 10;

// The vector paths' targets, and the CFF fonts' on every path.
const TARGETS = {
  medianRatio: 1.1, maxRatio: 1.25, cffRatio: 1.03, overheadNs: 10e3, memorySlack: 6 * 1024 * 1024, encodeRatio: 1.5,
};
// The portable path's, which wasm and CPUs without a vector loop run.
const PORTABLE_TARGETS = { medianRatio: 1.2, maxRatio: 1.5 };
// The WebAssembly backend's, against Node's zlib Brotli alone.
const WASM_TARGETS = { medianRatio: 1.35, maxRatio: 1.8 };

// The bytes of the transformed tables (glyf and hmtx) in a WOFF2 file's
// block: what the decoder holds in scratch memory beside the output.
function transformedLength(woff2) {
  let p = 48;
  const base128 = () => {
    let v = 0;
    for (let i = 0; i < 5; i++) {
      const b = woff2[p++];
      v = v * 128 + (b & 0x7f);
      if (!(b & 0x80)) return v;
    }
    return v;
  };
  let total = 0;
  for (let i = woff2.readUInt16BE(12); i > 0; i--) {
    const flags = woff2[p++];
    if ((flags & 0x3f) === 0x3f) p += 4;
    const index = flags & 0x3f;
    const version = flags >> 6;
    base128(); // origLength
    const glyfOrLoca = index === 10 || index === 11;
    if (glyfOrLoca ? version !== 3 : version !== 0) {
      const length = base128();
      if (index === 10 || index === 3) total += length;
    }
  }
  return total;
}

const strict = process.argv.includes('--strict');
const onlyAt = process.argv.indexOf('--only');
const only = onlyAt >= 0 ? process.argv[onlyAt + 1] : null;
if (only !== null && !['decode', 'encode', 'woff', 'async', 'inspect'].includes(only)) {
  console.error('usage: node bench/run.js [--strict] [--only decode|encode|woff|async|inspect] [--woff-list FILE]');
  process.exit(2);
}
const woffListAt = process.argv.indexOf('--woff-list');
const woffList = woffListAt >= 0 ? process.argv[woffListAt + 1] : null;
const asyncOnly = only === 'async';

function fail(message) {
  console.error(`bench: ${message}`);
  process.exit(2);
}

function run(command, args, options = {}) {
  const r = spawnSync(command, args, { cwd: root, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, ...options });
  if (r.status !== 0) {
    const output = options.stdio === 'inherit' ? '' : `\n${r.stderr || ''}${r.stdout || ''}`;
    const why = r.error ? r.error.message : `status ${r.status ?? r.signal}`;
    fail(`${[command, ...args].join(' ')} failed (${why})${output}`);
  }
  return r.stdout;
}

// ---------------------------------------------------------------------------
// building

function build() {
  ensure('build', 'wasm', 'bench');
  // Both backends, as far as their sources changed (npm run build).
  run(process.execPath, [path.join('scripts', 'build.js')], { stdio: 'inherit' });
  const jobs = buildJobs();
  run('cmake', ['-S', '.', '-B', buildDir, '-DUNWOFF2_BUILD_BENCH=ON', '-DCMAKE_BUILD_TYPE=Release']);
  run('cmake', ['--build', buildDir, '--target', 'bench_decode', 'bench_core', 'bench_encode', 'bench_woff', '-j', jobs]);
}

// ---------------------------------------------------------------------------
// statistics

const { median, spread } = require('./stats');

function shuffled(items) {
  const a = [...items];
  for (let i = a.length - 1; i > 0; i--) {
    const j = Math.floor(Math.random() * (i + 1));
    [a[i], a[j]] = [a[j], a[i]];
  }
  return a;
}

// ---------------------------------------------------------------------------
// measurements

// One round of bench_decode's paired benchmark (decode_woff2 and Brotli
// alone in turns, call by call): per font, each repetition's median times
// of both and median ratio.
function cppRound(fonts, env) {
  const out = run(benchBinary, [
    ...fonts.map((f) => f.file),
    '--benchmark_filter=^pair/',
    `--benchmark_repetitions=${CPP_REPETITIONS}`,
    '--benchmark_enable_random_interleaving=true',
    `--benchmark_min_time=${CPP_MIN_TIME}`,
    '--benchmark_format=json',
  ], { env });
  const results = new Map();
  for (const b of JSON.parse(out).benchmarks) {
    if (b.run_type !== 'iteration') continue;
    const name = b.run_name.replace(/^pair\//, '');
    if (!results.has(name)) results.set(name, { decode: [], brotli: [], ratio: [] });
    const r = results.get(name);
    r.decode.push(b.decode_ns);
    r.brotli.push(b.brotli_ns);
    r.ratio.push(b.ratio);
  }
  return results;
}

// The JavaScript side of one font and round, in a child process of its own
// (bench/run.js --time-js FILE BLOCK_OFFSET BLOCK_SIZE), as each C++ round
// has one: what earlier fonts left on the heap does not weigh on later ones.
function timeJsChild([file, offset, size]) {
  const { decode } = require(addonPath);
  const core = require(coreAddonPath);
  const input = fs.readFileSync(file);
  const block = input.subarray(Number(offset), Number(offset) + Number(size));
  const wasm = require(path.join(root, 'lib', 'wasm.js'));
  const samples = {};
  const sides = shuffled(['decode', 'zlib', 'wasm']);
  for (const side of sides) {
    if (side === 'zlib') samples.zlib = jsSamples(() => zlib.brotliDecompressSync(block), JS_SAMPLES);
    else if (side === 'wasm') samples.wasm = jsSamples(() => wasm.decode(input), JS_SAMPLES);
    else {
      samples.decode = jsSamples(() => decode(input), JS_SAMPLES);
      samples.added = addedSamples(core, input);
    }
  }
  process.stdout.write(JSON.stringify(samples));
}

// What the call from JavaScript adds, call by call: bench_core.node's decode
// (the module's binding, from the same source) and the core alone beside it
// in the same addon, in turns (which of the two goes first alternates); ns
// per pair.
//
// The pairs start once the process has made WARM_UP_RESULTS bytes of results:
// by then the collector has freed earlier results a few times over and their
// memory is being used again, as in a process that has been decoding for a
// while. Before that every result lands in memory the process never touched,
// and each 4 KiB page of it costs a page fault (over a microsecond here).
function addedSamples({ decode, decodeCore }, input) {
  const start = process.hrtime.bigint();
  for (let made = 0; made < WARM_UP_RESULTS || process.hrtime.bigint() - start < JS_WARM_UP;) {
    made += decode(input).buffer.byteLength;
  }
  decodeCore(input, 3);
  const timer = timerCost();
  const added = [];
  const end = process.hrtime.bigint() + JS_PAIR_TIME;
  for (let i = 0; process.hrtime.bigint() < end; i++) {
    const coreFirst = (i & 1) === 1;
    let core = coreFirst ? decodeCore(input, 1) : 0;
    const t = process.hrtime.bigint();
    decode(input);
    const js = Number(process.hrtime.bigint() - t) - timer;
    if (!coreFirst) core = decodeCore(input, 1);
    added.push(js - core);
  }
  return added;
}

// What reading the clock twice costs, in ns: taken off each timed call.
function timerCost() {
  const costs = [];
  for (let i = 0; i < 1000; i++) {
    const t = process.hrtime.bigint();
    costs.push(Number(process.hrtime.bigint() - t));
  }
  return median(costs);
}

// Samples of the time per call (ns) of fn, each the mean over a batch, after
// a warm-up long enough for a fresh process to settle: its first tens of
// milliseconds run slower (the JIT, and a heap that is still growing).
function jsSamples(fn, count) {
  const start = process.hrtime.bigint();
  let warm = 0;
  while (process.hrtime.bigint() - start < JS_WARM_UP || warm < 3) {
    fn();
    warm++;
  }
  const estimate = Number(process.hrtime.bigint() - start) / warm;
  const batch = Math.max(1, Math.round(JS_SAMPLE_TIME / estimate));
  const samples = [];
  for (let s = 0; s < count; s++) {
    const t = process.hrtime.bigint();
    for (let i = 0; i < batch; i++) fn();
    samples.push(Number(process.hrtime.bigint() - t) / batch);
  }
  return samples;
}

// The child reports its peak RSS as VmHWM, the high-water mark of its own
// address space. process.resourceUsage().maxRSS would not do: Linux carries
// it over exec, so a child of this (larger) process starts at our RSS.
const MEMORY_CHILD = `
const fs = require('node:fs');
const [addon, file, mode] = process.argv.slice(1);
const { decode } = require(addon);
const input = fs.readFileSync(file);
const out = mode === 'decode' ? decode(input) : null;
let peak = process.resourceUsage().maxRSS * 1024;
try {
  const hwm = /^VmHWM:\\s+(\\d+) kB/m.exec(fs.readFileSync('/proc/self/status', 'utf8'));
  if (hwm) peak = Number(hwm[1]) * 1024;
} catch {}
process.stdout.write(JSON.stringify({ peak, output: out ? out.length : 0 }));
`;

// The peak RSS that one decode adds to a Node process, in bytes.
function jsPeakRss(font, env) {
  const peaks = { load: [], decode: [] };
  for (let i = 0; i < MEMORY_RUNS; i++) {
    for (const mode of ['load', 'decode']) {
      const out = run(process.execPath, ['-e', MEMORY_CHILD, addonPath, font.file, mode], { env });
      peaks[mode].push(JSON.parse(out).peak);
    }
  }
  return Math.max(0, median(peaks.decode) - median(peaks.load));
}

// ---------------------------------------------------------------------------
// formatting

const kib = (n) => `${(n / 1024).toFixed(n < 10 * 1024 ? 1 : 0)} KiB`;
function time(ns) {
  if (ns >= 1e9) return `${(ns / 1e9).toPrecision(3)} s`;
  if (ns >= 1e6) return `${(ns / 1e6).toPrecision(3)} ms`;
  return `${(ns / 1e3).toPrecision(3)} µs`;
}
const pct = (x) => `±${(100 * x).toFixed(1)}%`;

// A Markdown table: the first column left-aligned, the others right-aligned.
function table(header, rows) {
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const pad = (c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]));
  const line = (cells) => `| ${cells.map(pad).join(' | ')} |`;
  const rule = `|${widths.map((w, i) => (i === 0 ? `:${'-'.repeat(w + 1)}` : `${'-'.repeat(w + 1)}:`)).join('|')}|`;
  return [line(header), rule, ...rows.map(line)].join('\n');
}

// ---------------------------------------------------------------------------

// The paths this CPU runs, fastest first: the loop the module picks, and
// every one below it that UNWOFF2_SIMD can turn it down to.
function simdPaths() {
  const env = { ...process.env };
  delete env.UNWOFF2_SIMD;
  const fastest = run(process.execPath, ['-p', `require(${JSON.stringify(addonPath)}).simd`], { env }).trim();
  const below = { avx512: ['avx512', 'avx2', 'portable'], avx2: ['avx2', 'portable'], neon: ['neon', 'portable'] };
  const paths = below[fastest] ?? ['portable'];
  for (const simd of paths) {
    const got = run(process.execPath, ['-p', `require(${JSON.stringify(addonPath)}).simd`], { env: simdEnv(simd) });
    if (got.trim() !== simd) fail(`UNWOFF2_SIMD=${simd} runs the ${got.trim()} loop`);
  }
  return paths;
}

const simdEnv = (simd) => ({ ...process.env, UNWOFF2_SIMD: simd });

function main() {
  build();
  const verdicts = [];
  if (only === null || only === 'decode' || only === 'async') decodeBench(verdicts);
  if (only === null || only === 'encode') encodeBench(verdicts);
  if (only === null || only === 'woff') woffBench(verdicts);
  if (only === null || only === 'inspect') inspectBench();
  if (strict && verdicts.includes(false)) process.exit(1);
}

function decodeBench(verdicts) {
  const fonts = fontSet({ log: (m) => console.error(m) });
  const tiny = tinyFont({ log: (m) => console.error(m) });
  if (asyncOnly) {
    const smallestFixture = fonts.filter((f) => !f.generated)
      .reduce((a, b) => (fs.statSync(b.file).size < fs.statSync(a.file).size ? b : a));
    asyncTargets({
      large: fonts.find((f) => f.name === 'synth-cjk-30000'),
      small: smallestFixture,
      rounds: ASYNC_ROUNDS,
      check: (ok, text) => {
        verdicts.push(ok);
        console.log(`${ok ? 'PASS' : 'FAIL'}  ${text}`);
      },
    });
    console.log(`\n${os.cpus()[0]?.model ?? 'unknown CPU'}, ${os.cpus().length} CPUs, load average ${os.loadavg()[0].toFixed(1)}`);
    return;
  }
  const measured = [...fonts, tiny];
  const { decode } = require(addonPath);
  const paths = simdPaths();
  const load0 = os.loadavg()[0];
  const started = Date.now();

  // Sizes, the block's place and the C++ heap peaks.
  const info = new Map();
  for (const line of run(benchBinary, ['--memory', ...measured.map((f) => f.file)]).trim().split('\n')) {
    const m = JSON.parse(line);
    info.set(m.name, m);
  }
  for (const f of measured) {
    const m = info.get(f.name);
    f.input = fs.readFileSync(f.file);
    f.block = f.input.subarray(m.block_offset, m.block_offset + m.compressed);
    const out = decode(f.input);
    if (out.length !== m.output) fail(`${f.name}: the module and the core disagree on the output size`);
    if (zlib.brotliDecompressSync(f.block).length !== m.block) fail(`${f.name}: zlib does not decompress the block`);
    // A CFF font: nothing but Brotli and copies.
    f.cff = out.subarray(0, 4).toString('latin1') === 'OTTO';
    f.paths = {};
    for (const simd of paths) {
      f.paths[simd] = {
        samples: { decode: [], brotli: [], ratio: [], js: [], zlib: [], added: [], wasm: [] },
        roundAdded: [], roundRatios: [], roundJs: [], roundCpp: [], roundWasmRatios: [],
      };
    }
  }

  // Each round takes every path in turn, in a new order each time, so that
  // they all see the machine in the same states.
  console.error(`bench: paths ${paths.join(', ')}`);
  for (let round = 1; round <= ROUNDS; round++) {
    console.error(`bench: round ${round} of ${ROUNDS}`);
    for (const simd of shuffled(paths)) {
      const env = simdEnv(simd);
      const cpp = cppRound(measured, env);
      for (const f of measured) {
        const p = f.paths[simd];
        const { decode: d, brotli: b, ratio } = cpp.get(f.name);
        p.samples.decode.push(...d);
        p.samples.brotli.push(...b);
        p.samples.ratio.push(...ratio);
        p.roundRatios.push(median(ratio));
        p.roundCpp.push(median(d));
      }
      for (const f of shuffled(measured)) {
        const p = f.paths[simd];
        const m = info.get(f.name);
        const args = [__filename, '--time-js', f.file, String(m.block_offset), String(m.compressed)];
        const js = JSON.parse(run(process.execPath, args, { env }));
        p.samples.js.push(...js.decode);
        p.samples.zlib.push(...js.zlib);
        p.samples.added.push(...js.added);
        p.samples.wasm.push(...js.wasm);
        p.roundWasmRatios.push(median(js.wasm) / median(js.zlib));
        p.roundJs.push(median(js.decode));
        p.roundAdded.push(median(js.added));
      }
    }
  }

  console.error('bench: peak memory');
  for (const simd of paths) {
    for (const f of fonts) f.paths[simd].rss = jsPeakRss(f, simdEnv(simd));
  }
  const load1 = os.loadavg()[0];

  const check = (ok, text) => {
    verdicts.push(ok);
    console.log(`${ok ? 'PASS' : 'FAIL'}  ${text}`);
  };
  const header = ['font', 'input', 'output', 'decode (C++)', 'Brotli alone', 'ratio (rounds)', 'decode (JS)',
    'zlib Brotli (JS)', 'peak heap', 'peak RSS', 'memory budget'];
  const summary = [];
  for (const simd of paths) {
    const targets = simd === 'portable' ? PORTABLE_TARGETS : TARGETS;
    const rows = fonts.map((f) => {
      const m = info.get(f.name);
      const p = f.paths[simd];
      p.ratio = median(p.samples.ratio);
      f.budget = m.input + m.output + transformedLength(f.input) + TARGETS.memorySlack;
      f.heap = m.input + m.decode_peak;
      p.rssPeak = m.input + p.rss;
      return [
        f.name,
        kib(m.input),
        kib(m.output),
        `${time(median(p.samples.decode))} ${pct(spread(p.samples.decode))}`,
        `${time(median(p.samples.brotli))} ${pct(spread(p.samples.brotli))}`,
        `${p.ratio.toFixed(2)} (${Math.min(...p.roundRatios).toFixed(2)}–${Math.max(...p.roundRatios).toFixed(2)})`,
        `${time(median(p.samples.js))} ${pct(spread(p.samples.js))}`,
        `${time(median(p.samples.zlib))} ${pct(spread(p.samples.zlib))}`,
        kib(f.heap),
        kib(p.rssPeak),
        kib(f.budget),
      ];
    });
    console.log(`\n### ${simd} path (UNWOFF2_SIMD=${simd})\n\n${table(header, rows)}\n`);

    const ratios = fonts.map((f) => f.paths[simd].ratio);
    const medianRatio = median(ratios);
    check(medianRatio <= targets.medianRatio,
      `${simd}: median decode / Brotli alone over the fonts: ${medianRatio.toFixed(3)} (target ≤ ${targets.medianRatio})`);
    const worst = fonts.reduce((a, b) => (b.paths[simd].ratio > a.paths[simd].ratio ? b : a));
    check(worst.paths[simd].ratio <= targets.maxRatio,
      `${simd}: highest decode / Brotli alone: ${worst.paths[simd].ratio.toFixed(3)}, ${worst.name} ` +
        `(target ≤ ${targets.maxRatio})`);
    const cff = fonts.filter((f) => f.cff);
    if (cff.length > 0) {
      const worstCff = cff.reduce((a, b) => (b.paths[simd].ratio > a.paths[simd].ratio ? b : a));
      check(worstCff.paths[simd].ratio <= TARGETS.cffRatio,
        `${simd}: highest decode / Brotli alone of a CFF font: ${worstCff.paths[simd].ratio.toFixed(3)}, ` +
          `${worstCff.name} (target ≤ ${TARGETS.cffRatio})`);
    }
    summary.push([simd, medianRatio.toFixed(3), `${worst.paths[simd].ratio.toFixed(3)} (${worst.name})`]);

    // Peak memory is what a decode makes the process hold: its peak RSS.
    const overRss = fonts.filter((f) => f.paths[simd].rssPeak > f.budget);
    check(overRss.length === 0, `${simd}: peak memory (RSS) within the memory budget ${
      overRss.length ? `except ${overRss.map((f) => f.name).join(', ')}` : 'for every font'}`);
  }
  console.log(`\n${table(['path', 'median ratio', 'highest ratio'], summary)}\n`);
  console.log([
    'Times are medians per call; ± is half the interquartile range. Brotli alone decompresses the same block with the',
    'same library into a buffer allocated beforehand, in turns with decode call by call; the ratio is the median of',
    'the two calls\' ratios (its range: the medians of the rounds). zlib Brotli is Node\'s zlib.brotliDecompressSync',
    'on that block. Each path is the module with UNWOFF2_SIMD set to it, measured in the same rounds as the others.',
    'Peak heap: the input plus the most heap that one decode_woff2 call holds (on the fastest path), untouched',
    'reservations included. Peak RSS: the input plus what one decode adds to the peak RSS of a Node process, the',
    'memory the target judges. Memory budget: input + output + transformed tables + 6 MiB (Brotli\'s window and its',
    'tables).',
  ].join('\n'));
  console.log('');

  // The WebAssembly backend, timed in the JavaScript children of every path
  // (it runs the portable loop whatever UNWOFF2_SIMD says); shown from the
  // fastest path's, as the native decode (JS) it is set against.
  const first = paths[0];
  const wasmRows = fonts.map((f) => {
    const p = f.paths[first];
    f.wasmRatio = median(p.samples.wasm) / median(p.samples.zlib);
    return [
      f.name,
      `${time(median(p.samples.wasm))} ${pct(spread(p.samples.wasm))}`,
      `${time(median(p.samples.zlib))} ${pct(spread(p.samples.zlib))}`,
      `${f.wasmRatio.toFixed(2)} (${Math.min(...p.roundWasmRatios).toFixed(2)}–${Math.max(...p.roundWasmRatios).toFixed(2)})`,
      `${(median(p.samples.wasm) / median(p.samples.js)).toFixed(2)}`,
    ];
  });
  const wasmHeader = ['font', 'decode (wasm)', 'zlib Brotli (JS)', 'wasm / zlib (rounds)', `wasm / native ${first} (JS)`];
  console.log(`\nThe WebAssembly backend, in the same processes as decode (JS) and zlib Brotli (JS):\n\n${table(wasmHeader, wasmRows)}\n`);
  console.log([
    'wasm / zlib: the backend\'s decode against Node\'s zlib.brotliDecompressSync alone on the block, the ratio of their',
    'medians (its range: the rounds\'). The backend decompresses the block with that same zlib, so what lies above 1 is',
    'the wasm core\'s table assembly and the copies into and out of its memory.',
  ].join('\n'));
  console.log('');
  const wasmMedian = median(fonts.map((f) => f.wasmRatio));
  check(wasmMedian <= WASM_TARGETS.medianRatio,
    `median decode (wasm) / zlib Brotli over the fonts: ${wasmMedian.toFixed(3)} (target ≤ ${WASM_TARGETS.medianRatio})`);
  const wasmWorst = fonts.reduce((a, b) => (b.wasmRatio > a.wasmRatio ? b : a));
  check(wasmWorst.wasmRatio <= WASM_TARGETS.maxRatio,
    `highest decode (wasm) / zlib Brotli: ${wasmWorst.wasmRatio.toFixed(3)}, ${wasmWorst.name} (target ≤ ${WASM_TARGETS.maxRatio})`);

  // What the call from JavaScript adds, on the fastest path: the module's
  // decode against the core alone in the same process, call by call in
  // turns; the median over the pairs, as decode's time is a median over
  // calls. The mean also holds the collector's pauses, which fall on a few
  // calls and are paid for every Buffer a program makes (zlib's too).
  // Across processes (decode JS against decode C++) the difference also
  // holds how differently the two processes run the same work, as zlib
  // against Brotli alone shows.
  const fastest = paths[0];
  const smallest = fonts.filter((f) => !f.generated).reduce((a, b) => (b.input.length < a.input.length ? b : a));
  const sp = smallest.paths[fastest];
  const overhead = median(sp.samples.added);
  const addedMean = sp.samples.added.reduce((a, b) => a + b, 0) / sp.samples.added.length;
  check(overhead < TARGETS.overheadNs,
    `per-call overhead from Node on ${smallest.name} (decode against the core alone, call by call in one ` +
      `process): ${time(overhead)}, ${time(Math.min(...sp.roundAdded))} to ` +
      `${time(Math.max(...sp.roundAdded))} by round (target < ${time(TARGETS.overheadNs)})`);
  console.log(`      mean over ${sp.samples.added.length} pairs, the collector's pauses included: ${time(addedMean)}`);
  const across = median(sp.samples.js) - median(sp.samples.decode);
  const zlibAcross = median(sp.samples.zlib) - median(sp.samples.brotli);
  console.log(`      across processes: decode JS - decode C++ ${time(across)}; zlib Brotli (JS) - Brotli alone ` +
    `${time(zlibAcross)}`);
  const callCost = median(tiny.paths[fastest].samples.added);
  console.log(`      on ${tiny.name}, ${tiny.input.length} bytes that cost little beyond the call itself: ${time(callCost)}`);

  // The heap peak counts every byte allocated, also those reserved and
  // never touched (Brotli's window is a power of two, the output is
  // reserved at an upper bound of its size), so it is shown, not judged.
  for (const f of fonts.filter((g) => g.heap > g.budget)) {
    const m = info.get(f.name);
    console.log(`info  peak heap of ${f.name} above its budget: ${kib(f.heap)}, of which Brotli's window and ` +
      `the output's reservation are partly never touched (Brotli alone holds ${kib(m.brotli_peak)})`);
  }

  asyncTargets({ large: fonts.find((f) => f.name === 'synth-cjk-30000'), small: smallest, rounds: ASYNC_ROUNDS, check });

  const cpu = os.cpus()[0]?.model ?? 'unknown CPU';
  const seconds = ((Date.now() - started) / 1000).toFixed(0);
  console.log(`\n${cpu}, ${os.cpus().length} CPUs, load average ${load0.toFixed(1)} at the start and ` +
    `${load1.toFixed(1)} at the end; measured in ${seconds} s.`);
  if (Math.max(load0, load1) > 1) {
    console.log('The machine was busy with other work: expect wide spreads. Each ratio compares two sides');
    console.log('measured side by side.');
  }
}

// encode_woff2 against Brotli alone on the same block, and the sizes.
function encodeBench(verdicts) {
  const fonts = sfntSet({ log: (m) => console.error(m) });
  const { encode } = require(addonPath);
  const load0 = os.loadavg()[0];
  for (const f of fonts) {
    f.input = fs.readFileSync(f.file);
    f.pairs = [];
    f.roundRatios = [];
  }
  for (let round = 1; round <= ENCODE_ROUNDS; round++) {
    console.error(`bench: encode round ${round} of ${ENCODE_ROUNDS}`);
    const lines = run(encodeBinary, [String(ENCODE_PAIRS), ...fonts.map((f) => f.file)]).trim().split('\n');
    lines.forEach((line, i) => {
      const m = JSON.parse(line);
      const f = fonts[i];
      Object.assign(f, { block: m.block, compressed: m.compressed, output: m.output, lgwin: m.lgwin, passes: m.passes });
      f.pairs.push(...m.pairs);
      f.roundRatios.push(median(m.pairs.map(([e, b]) => e / b)));
    });
  }
  for (const f of fonts) {
    const times = [];
    let out;
    for (let i = 0; i < ENCODE_JS_CALLS; i++) {
      const t = process.hrtime.bigint();
      out = encode(f.input);
      times.push(Number(process.hrtime.bigint() - t));
    }
    if (out.length !== f.output) fail(`${f.name}: the module and the core disagree on the output size`);
    f.js = median(times);
  }
  const load1 = os.loadavg()[0];

  const rows = fonts.map((f) => {
    f.ratio = median(f.pairs.map(([e, b]) => e / b));
    const shipped = f.shipped ? fs.statSync(f.shipped).size : null;
    return [
      f.name,
      `${f.input.length}`,
      `${f.output}`,
      shipped === null ? '–' : `${shipped}`,
      shipped === null ? '–' : `${f.output - shipped >= 0 ? '+' : ''}${f.output - shipped} (${(100 * (f.output / shipped - 1)).toFixed(2)}%)`,
      `${f.lgwin}`,
      `${f.passes}`,
      time(median(f.pairs.map(([e]) => e))),
      time(median(f.pairs.map(([, b]) => b))),
      `${f.ratio.toFixed(3)} (${Math.min(...f.roundRatios).toFixed(3)}–${Math.max(...f.roundRatios).toFixed(3)})`,
      `${time(median(f.pairs.map(([, , own]) => own)))} (${(100 * median(f.pairs.map(([, b, own]) => own / b))).toFixed(2)}%)`,
      time(f.js),
    ];
  });
  const header = ['font', 'input (B)', 'WOFF2 (B)', 'shipped (B)', 'against shipped', 'lgwin', 'passes',
    'encode (C++)', 'Brotli alone', 'ratio (rounds)', 'encoder alone', 'encode (JS)'];
  console.log(`\n${table(header, rows)}\n`);
  console.log([
    'Quality 11. encode (C++) is encode_woff2 on the whole font; Brotli alone is one pass over the block it builds,',
    'with the same library and the first candidate\'s settings (quality 11, its mode, the same window), in turns with',
    'encode call by call; the ratio is the median of the pairs\' ratios (its range: the medians of the rounds).',
    'Passes: the candidates encode compresses (several for a block of at most 32 KiB, as many as 64 KiB holds).',
    'Encoder alone: prepare_woff2 and assemble_woff2 for one candidate (all of a pass but the compression), and its',
    `share of Brotli alone. encode (JS): the module, median of ${ENCODE_JS_CALLS} calls. Shipped: the WOFF2 file beside`,
    'the fixture, as its publisher ships it.',
  ].join('\n'));
  const check = (ok, text) => {
    verdicts.push(ok);
    console.log(`${ok ? 'PASS' : 'FAIL'}  ${text}`);
  };
  console.log('');
  // Fonts of one pass are held to the target as it stands; a font whose
  // candidates are compressed in turn, to it for each pass.
  const onePass = fonts.filter((f) => f.passes === 1);
  const worst = onePass.reduce((a, b) => (b.ratio > a.ratio ? b : a));
  check(worst.ratio <= TARGETS.encodeRatio,
    `highest encode / Brotli alone of the fonts of one pass: ${worst.ratio.toFixed(3)}, ${worst.name} (target ≤ ${
      TARGETS.encodeRatio})`);
  for (const f of fonts.filter((x) => x.passes > 1)) {
    check(f.ratio / f.passes <= TARGETS.encodeRatio, `${f.name}: ${f.passes} passes, encode / Brotli alone ${
      f.ratio.toFixed(3)}, ${(f.ratio / f.passes).toFixed(3)} a pass (target ≤ ${TARGETS.encodeRatio} a pass)`);
  }
  const larger = fonts.filter((f) => f.shipped && f.output > fs.statSync(f.shipped).size);
  check(larger.length === 0, `every fixture encodes no larger than its shipped WOFF2${
    larger.length ? `, except ${larger.map((f) => f.name).join(', ')}` : ''}`);
  console.log(`\nload average ${load0.toFixed(1)} at the start and ${load1.toFixed(1)} at the end of the encode runs.`);
}

// What inspect, validate and decode with strict cost against decode, through
// the package, on the largest fixture: for each backend a child process per
// round (bench/run.js --time-inspect FILE, UNWOFF2_BACKEND set), which
// takes samples of the four calls in turns, in a new order each time.
const INSPECT_ROUNDS = 3;
const INSPECT_CALLS = ['decode', 'inspect', 'validate', 'decode strict'];

function timeInspectChild([file]) {
  const unwoff2 = require(root);
  const input = fs.readFileSync(file);
  const calls = {
    decode: () => unwoff2.decode(input),
    inspect: () => unwoff2.inspect(input),
    validate: () => unwoff2.validate(input),
    'decode strict': () => unwoff2.decode(input, { strict: true }),
  };
  for (const name of INSPECT_CALLS) jsSamples(calls[name], 1); // the warm-up of each
  // A sample: the mean time of the call over a batch of JS_SAMPLE_TIME.
  const sample = (fn) => {
    let calls = 0;
    const t = process.hrtime.bigint();
    let elapsed = 0;
    for (; elapsed < JS_SAMPLE_TIME; calls++) {
      fn();
      elapsed = Number(process.hrtime.bigint() - t);
    }
    return elapsed / calls;
  };
  const samples = Object.fromEntries(INSPECT_CALLS.map((name) => [name, []]));
  for (let turn = 0; turn < 4 * JS_SAMPLES; turn++) {
    for (const name of shuffled(INSPECT_CALLS)) samples[name].push(sample(calls[name]));
  }
  process.stdout.write(JSON.stringify(samples));
}

function inspectBench() {
  const fixtures = fontSet({ log: (m) => console.error(m) }).filter((f) => !f.generated);
  const largest = fixtures.reduce((a, b) => (fs.statSync(b.file).size > fs.statSync(a.file).size ? b : a));
  const rows = [];
  const perBackend = {};
  for (const backend of ['native', 'wasm']) {
    const samples = Object.fromEntries(INSPECT_CALLS.map((name) => [name, []]));
    for (let round = 1; round <= INSPECT_ROUNDS; round++) {
      console.error(`bench: inspect, ${backend}, round ${round} of ${INSPECT_ROUNDS}`);
      const out = JSON.parse(run(process.execPath, [__filename, '--time-inspect', largest.file],
        { env: { ...process.env, UNWOFF2_BACKEND: backend } }));
      for (const name of INSPECT_CALLS) samples[name].push(...out[name]);
    }
    perBackend[backend] = Object.fromEntries(INSPECT_CALLS.map((name) => [name, median(samples[name])]));
    perBackend[backend].spread = Object.fromEntries(INSPECT_CALLS.map((name) => [name, spread(samples[name])]));
  }
  for (const name of INSPECT_CALLS) {
    const cells = [name];
    for (const backend of ['native', 'wasm']) {
      const t = perBackend[backend];
      cells.push(`${time(t[name])} ${pct(t.spread[name])}`, (t[name] / t.decode).toPrecision(name === 'inspect' ? 2 : 3));
    }
    rows.push(cells);
  }
  const header = ['call', 'native', '÷ decode', 'wasm', '÷ decode'];
  console.log(`\ninspect, validate and strict decoding of ${largest.name} (${kib(fs.statSync(largest.file).size)}), ` +
    `against one decode:\n\n${table(header, rows)}\n`);
  console.log([
    'Through the package, each backend in its own processes, the four calls in turns; times are medians per call',
    `over ${INSPECT_ROUNDS} processes, ± half the interquartile range. inspect reads the header and the directories`,
    '(and would decompress a metadata block); validate decompresses and rebuilds the font and checks the blocks;',
    'decode strict is validate\'s checks up to the rebuilt font.',
  ].join('\n'));
}

// Whether a shipped WOFF file's tables are smaller than zlib makes them at
// level 9: the publisher used Zopfli or the like rather than zlib.
function zopfliLike(file) {
  const b = fs.readFileSync(file);
  let shipped = 0;
  let level9 = 0;
  for (let i = 0; i < b.readUInt16BE(12); i++) {
    const at = 44 + 20 * i;
    const offset = b.readUInt32BE(at + 4);
    const compLength = b.readUInt32BE(at + 8);
    if (compLength >= b.readUInt32BE(at + 12)) continue;
    shipped += compLength;
    level9 += zlib.deflateSync(zlib.inflateSync(b.subarray(offset, offset + compLength)), { level: 9 }).length;
  }
  return level9 > 0 && shipped < 0.995 * level9;
}

function woffBench(verdicts) {
  const fixtures = path.join(root, 'test', 'fixtures');
  const files = fs.readdirSync(fixtures).filter((f) => f.endsWith('.woff')).sort().map((f) => path.join(fixtures, f));
  if (woffList) files.push(...fs.readFileSync(woffList, 'utf8').split('\n').map((l) => l.trim()).filter(Boolean));
  // A file listed that is one of the fixtures (or another listed file) counts once.
  const seen = new Set();
  const distinct = files.filter((file) => {
    const sha = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
    return !seen.has(sha) && seen.add(sha);
  });
  const fonts = distinct.map((file) => ({ file, name: path.basename(file, '.woff'), pairs: [], roundRatios: [] }));
  const load0 = os.loadavg()[0];
  for (let round = 1; round <= WOFF_ROUNDS; round++) {
    console.error(`bench: WOFF decode round ${round} of ${WOFF_ROUNDS}`);
    const lines = run(woffBinary, ['decode', String(WOFF_PAIRS), ...shuffled(fonts).map((f) => f.file)]).trim().split('\n');
    for (const line of lines) {
      const m = JSON.parse(line);
      const f = fonts.find((x) => x.file === m.file);
      Object.assign(f, { input: m.input, output: m.output });
      f.pairs.push(...m.pairs);
      f.roundRatios.push(median(m.pairs.map(([d, i]) => d / i)));
    }
  }
  for (const [key, quality] of [['byDefault', WOFF_DEFAULT_QUALITY], ['top', 11]]) {
    console.error(`bench: WOFF encode at quality ${quality}`);
    const lines = run(woffBinary, ['encode', String(quality), ...fonts.map((f) => f.file)]).trim().split('\n');
    lines.forEach((line, i) => {
      const m = JSON.parse(line);
      fonts[i][key] = { size: m.output, ns: m.ns, ratio: m.output / m.shipped };
    });
  }
  const load1 = os.loadavg()[0];
  for (const f of fonts) {
    f.ratio = median(f.pairs.map(([d, i]) => d / i));
    f.zopfli = zopfliLike(f.file);
  }

  const shown = fonts.filter((f) => f.file.startsWith(fixtures));
  const rows = shown.map((f) => [
    f.name,
    `${f.input}`,
    `${f.output}`,
    time(median(f.pairs.map(([d]) => d))),
    time(median(f.pairs.map(([, i]) => i))),
    `${f.ratio.toFixed(3)} (${Math.min(...f.roundRatios).toFixed(3)}–${Math.max(...f.roundRatios).toFixed(3)})`,
    `${f.byDefault.size} (${f.byDefault.ratio.toFixed(4)})`,
    time(f.byDefault.ns),
    `${f.top.size} (${f.top.ratio.toFixed(4)})`,
    time(f.top.ns),
    f.zopfli ? 'Zopfli-like' : 'zlib',
  ]);
  const header = ['font', 'WOFF (B)', 'sfnt (B)', 'decode (C++)', 'inflate alone', 'ratio (rounds)',
    `q${WOFF_DEFAULT_QUALITY} (B, /shipped)`, `q${WOFF_DEFAULT_QUALITY} time`, 'q11 (B, /shipped)', 'q11 time', 'shipped as'];
  console.log(`\n${table(header, rows)}\n`);
  const groups = [['compressed like Zopfli', fonts.filter((f) => f.zopfli)], ['compressed like zlib', fonts.filter((f) => !f.zopfli)], ['all', fonts]];
  const summary = groups.filter(([, g]) => g.length).map(([name, g]) => {
    const sum = (k) => g.reduce((s, f) => s + f[k].ns, 0);
    return [
      name,
      `${g.length}`,
      median(g.map((f) => f.ratio)).toFixed(3),
      `${median(g.map((f) => f.byDefault.ratio)).toFixed(4)} (max ${Math.max(...g.map((f) => f.byDefault.ratio)).toFixed(4)})`,
      `${median(g.map((f) => f.top.ratio)).toFixed(4)} (max ${Math.max(...g.map((f) => f.top.ratio)).toFixed(4)})`,
      `${(100 * sum('byDefault') / sum('top')).toFixed(2)}%`,
    ];
  });
  console.log(table(['shipped WOFF files', 'fonts', 'decode ratio (median)', `q${WOFF_DEFAULT_QUALITY} / shipped (median)`,
    'q11 / shipped (median)', `q${WOFF_DEFAULT_QUALITY} time / q11 time`], summary));
  console.log([
    '',
    'decode (C++) is decode_woff on the whole file; inflate alone inflates the same tables with the same library',
    '(libdeflate) into one buffer, in turns with decode call by call; the ratio is the median of the pairs\' ratios (its',
    `range: the medians of the ${WOFF_ROUNDS} rounds). q${WOFF_DEFAULT_QUALITY} (the default) and q11: encode_woff of the decoded font, once,`,
    'against the shipped file. Shipped as: smaller than zlib makes its tables at level 9 (Zopfli-like) or not (zlib).',
  ].join('\n'));
  const check = (ok, text) => {
    verdicts.push(ok);
    console.log(`${ok ? 'PASS' : 'FAIL'}  ${text}`);
  };
  console.log('');
  const decodeMedian = median(fonts.map((f) => f.ratio));
  check(decodeMedian <= WOFF_TARGETS.decodeMedian, `WOFF decode / inflate alone, median over ${fonts.length} files: ${decodeMedian.toFixed(3)} (target ≤ ${WOFF_TARGETS.decodeMedian})`);
  const top = fonts.map((f) => f.top.ratio);
  check(median(top) <= WOFF_TARGETS.topMedian && Math.max(...top) <= WOFF_TARGETS.topMax,
    `q11 against shipped: median ${median(top).toFixed(4)}, max ${Math.max(...top).toFixed(4)} (targets ≤ ${WOFF_TARGETS.topMedian}, ≤ ${WOFF_TARGETS.topMax})`);
  const byDefault = median(fonts.map((f) => f.byDefault.ratio));
  check(byDefault <= WOFF_TARGETS.defaultMedian, `q${WOFF_DEFAULT_QUALITY} against shipped: median ${byDefault.toFixed(4)} (target ≤ ${WOFF_TARGETS.defaultMedian})`);
  console.log(`\nload average ${load0.toFixed(1)} at the start and ${load1.toFixed(1)} at the end of the WOFF runs.`);
}

if (process.argv[2] === '--time-js') timeJsChild(process.argv.slice(3));
else if (process.argv[2] === '--time-inspect') timeInspectChild(process.argv.slice(3));
else main();
