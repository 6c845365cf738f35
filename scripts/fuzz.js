'use strict';
// `npm run fuzz`: builds the libFuzzer targets (clang, ASan and UBSan) in
// build/fuzz, builds their seeds, fuzzes each target and reports executions,
// coverage and findings. test/fuzz/README.md describes the targets.
//
//   node scripts/fuzz.js [--time SECONDS] [--jobs N] [--target decode|block|glyf|encode|roundtrip|woff-decode|woff-roundtrip|metadata]
//       Fuzzes every target (or one) for SECONDS per job, N jobs at a time.
//   node scripts/fuzz.js --smoke [--results FILE]
//       The bounded run of `npm test`: every target at once, one job each,
//       for 60 s. FILE receives each target's outcome as JSON:
//       [{ "target", "passed" }].
//   node scripts/fuzz.js --coverage
//       Line coverage of the corpus so far (llvm-cov), in build/fuzz-coverage.
//   node scripts/fuzz.js --minimize FILE --target decode|block|glyf|encode|roundtrip|woff-decode|woff-roundtrip|metadata --name NAME
//       Minimizes a finding and keeps it as test/fuzz/regressions/woff2/NAME.woff2
//       (glyf: test/fuzz/regressions/glyf/NAME.glyf, a transformed glyf table;
//       encode, roundtrip: test/fuzz/regressions/sfnt/NAME.sfnt, a font;
//       metadata: test/fuzz/regressions/metadata/NAME.metadata, a document).
//
// The working corpus grows in build/fuzz/corpus/TARGET across runs; each
// run's findings, with their reports, are in build/fuzz/artifacts/TARGET
// (emptied when a run starts) and libFuzzer's log in build/fuzz/logs/TARGET.
// The run exits non-zero when anything was found: a crash, a sanitizer
// report, a leak, a timeout or running out of memory.

const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { spawn, spawnSync } = require('node:child_process');
const { ensure } = require('./system-deps');
const common = require('./common');

const { root, cores } = common;
const fuzzDir = path.join(root, 'test', 'fuzz');
const buildDir = path.join(root, 'build', 'fuzz');
const regressionsDir = path.join(fuzzDir, 'regressions');

// Each target's kept findings, as what the target reads or (block) as the
// WOFF2 file its input makes: regressions/woff2/*.woff2, regressions/glyf/*.glyf,
// regressions/sfnt/*.sfnt (fonts, for the encoder's targets),
// regressions/woff/*.woff (WOFF 1.0 files), regressions/metadata/*.metadata
// (extended metadata documents). Each target's dictionary is woff2.dict
// unless it names its own.
const TARGETS = {
  decode: { binary: 'decode_fuzzer', seeds: 'decode', regressions: 'woff2' },
  block: { binary: 'block_fuzzer', seeds: 'block', regressions: null, keptAs: 'woff2' },
  glyf: { binary: 'glyf_fuzzer', seeds: 'glyf', regressions: 'glyf' },
  encode: { binary: 'encode_fuzzer', seeds: 'encode', regressions: 'sfnt' },
  roundtrip: { binary: 'roundtrip_fuzzer', seeds: 'encode', regressions: 'sfnt' },
  'woff-decode': { binary: 'woff_decode_fuzzer', seeds: 'woff', regressions: 'woff' },
  'woff-roundtrip': { binary: 'woff_roundtrip_fuzzer', seeds: 'encode', regressions: 'sfnt' },
  metadata: { binary: 'metadata_fuzzer', seeds: 'metadata', regressions: 'metadata', dict: 'metadata.dict' },
};

// libFuzzer settings shared by every run.
const MAX_LEN = 256 * 1024;
const RSS_LIMIT_MB = 2048;
const TIMEOUT_S = 5;
const FINDING = /^(crash|leak|timeout|oom)-/;

function parseArgs(argv) {
  let parsed;
  try {
    parsed = util.parseArgs({
      args: argv,
      options: {
        smoke: { type: 'boolean' },
        results: { type: 'string' },
        time: { type: 'string' },
        jobs: { type: 'string' },
        target: { type: 'string' },
        coverage: { type: 'boolean' },
        minimize: { type: 'string' },
        name: { type: 'string' },
      },
      strict: true,
    });
  } catch (err) {
    usage(err.message);
  }
  const v = parsed.values;
  const opts = { time: 600, jobs: Math.max(1, Math.min(12, cores() - 3)), targets: Object.keys(TARGETS) };
  if (v.smoke) Object.assign(opts, { smoke: true, time: 60, jobs: 1 });
  if (v.time !== undefined) opts.time = positive('--time', v.time);
  if (v.jobs !== undefined) opts.jobs = positive('--jobs', v.jobs);
  if (v.target !== undefined) opts.targets = [target(v.target)];
  opts.coverage = v.coverage === true;
  opts.minimize = v.minimize;
  opts.name = v.name;
  opts.results = v.results;
  return opts;
}

function positive(flag, v) {
  const n = Number(v);
  if (!Number.isInteger(n) || n < 1) usage(`${flag} wants a positive whole number, not ${v}`);
  return n;
}

function target(name) {
  if (!TARGETS[name]) usage(`unknown target ${name}; the targets are ${Object.keys(TARGETS).join(', ')}`);
  return name;
}

function usage(problem) {
  console.error(`fuzz: ${problem}\n` +
    'usage: node scripts/fuzz.js [--time SECONDS] [--jobs N] [--target decode|block|glyf|encode|roundtrip|woff-decode|woff-roundtrip|metadata] [--smoke [--results FILE]]\n' +
    '       node scripts/fuzz.js --coverage\n' +
    '       node scripts/fuzz.js --minimize FILE --target decode|block|glyf|encode|roundtrip|woff-decode|woff-roundtrip|metadata --name NAME');
  process.exit(2);
}

function run(what, command, args, options = {}) {
  common.run('fuzz', what, command, args, options);
}

function freshDir(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// Sanitizer reports name source lines when a symbolizer is at hand.
function sanitizerEnv() {
  const env = { ...process.env };
  for (const s of ['llvm-symbolizer', 'llvm-symbolizer-14']) {
    const r = spawnSync('sh', ['-c', `command -v ${s}`], { encoding: 'utf8' });
    if (r.status === 0) {
      env.ASAN_SYMBOLIZER_PATH = r.stdout.trim();
      break;
    }
  }
  env.UBSAN_OPTIONS = 'print_stacktrace=1:halt_on_error=1';
  return env;
}

function build(dir, extra) {
  const jobs = String(Math.max(1, cores() - 1));
  const env = { ...process.env, CC: 'clang', CXX: 'clang++' };
  run('configure', 'cmake', ['-S', '.', '-B', dir, '-DUNWOFF2_FUZZ=ON', '-DCMAKE_BUILD_TYPE=RelWithDebInfo', ...extra], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  run('build', 'cmake', ['--build', dir, '-j', jobs, '--target', ...Object.values(TARGETS).map((t) => t.binary)], { env });
}

function buildSeeds() {
  const seedsDir = path.join(buildDir, 'seeds');
  run('seed building', process.execPath, [path.join(fuzzDir, 'corpus', 'build-seeds.js'), seedsDir]);
  return seedsDir;
}

function corpusDirs(name, seedsDir) {
  const t = TARGETS[name];
  const corpus = path.join(buildDir, 'corpus', name);
  fs.mkdirSync(corpus, { recursive: true });
  const dirs = [corpus, path.join(seedsDir, t.seeds)];
  const kept = t.regressions && path.join(regressionsDir, t.regressions);
  if (kept && fs.existsSync(kept) && fs.readdirSync(kept).length > 0) dirs.push(kept);
  return dirs;
}

// The figures of a run's log: libFuzzer's fork mode reports the executions
// of all its jobs together, with the merged corpus's coverage.
function readLog(file) {
  const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  const lines = [...text.matchAll(/^#(\d+): cov: (\d+) ft: (\d+) corp: (\d+)/gm)];
  const last = lines[lines.length - 1];
  return last ? { execs: Number(last[1]), cov: Number(last[2]), ft: Number(last[3]), inputs: Number(last[4]) } : null;
}

// Coverage of the whole corpus, as one process loading it reports it.
function mergedCoverage(binary, dirs, env) {
  const r = spawnSync(binary, ['-runs=0', `-max_len=${MAX_LEN}`, `-rss_limit_mb=${RSS_LIMIT_MB}`, ...dirs], { encoding: 'utf8', env, maxBuffer: 64 << 20 });
  const m = (r.stderr || '').match(/INITED cov: (\d+) ft: (\d+) corp: (\d+)/);
  return m ? { cov: Number(m[1]), ft: Number(m[2]), inputs: Number(m[3]) } : null;
}

// Runs a finding once more to keep its report beside it; returns the
// report's summary lines.
function replay(binary, finding, env) {
  const r = spawnSync(binary, [`-rss_limit_mb=${RSS_LIMIT_MB}`, `-timeout=${TIMEOUT_S}`, finding], { encoding: 'utf8', env, maxBuffer: 64 << 20 });
  const text = `${r.stdout || ''}${r.stderr || ''}`;
  fs.writeFileSync(`${finding}.txt`, text);
  return text.split('\n').filter((l) => /^==\d+==\s*ERROR|runtime error:|^SUMMARY:|breaks an invariant/.test(l));
}

// Fork mode: `jobs` processes fuzz at once and the parent merges what they
// find; a crash, leak, timeout or OOM is kept as an artifact and the run goes
// on, so that one finding does not end the campaign.
function fuzzTarget(name, opts, seedsDir, env) {
  const binary = path.join(buildDir, TARGETS[name].binary);
  const dirs = corpusDirs(name, seedsDir);
  const artifacts = freshDir(path.join(buildDir, 'artifacts', name));
  const log = path.join(freshDir(path.join(buildDir, 'logs', name)), 'fuzz.log');
  const args = [
    `-fork=${opts.jobs}`, '-ignore_crashes=1', '-ignore_ooms=1', '-ignore_timeouts=1', `-max_total_time=${opts.time}`,
    `-dict=${path.join(fuzzDir, TARGETS[name].dict ?? 'woff2.dict')}`, `-rss_limit_mb=${RSS_LIMIT_MB}`, `-timeout=${TIMEOUT_S}`,
    `-max_len=${MAX_LEN}`, `-artifact_prefix=${artifacts}${path.sep}`, ...dirs,
  ];
  console.log(`\n== ${TARGETS[name].binary}: ${opts.jobs} job(s) for ${opts.time} s, log in ${path.relative(root, log)}`);
  const started = Date.now();
  return new Promise((resolve) => {
    const out = fs.openSync(log, 'w');
    const child = spawn(binary, args, { cwd: path.dirname(log), env, stdio: ['ignore', out, out] });
    const pulse = setInterval(() => {
      const f = readLog(log);
      if (f) console.log(`   ${TARGETS[name].binary}, ${Math.round((Date.now() - started) / 1000)} s: ${f.execs} executions, cov ${f.cov}, ft ${f.ft}`);
    }, 60_000);
    child.on('exit', (code, signal) => {
      clearInterval(pulse);
      fs.closeSync(out);
      const figures = readLog(log);
      const findings = fs.readdirSync(artifacts).filter((f) => FINDING.test(f) && !f.endsWith('.txt'));
      resolve({
        name,
        binary: TARGETS[name].binary,
        seconds: (Date.now() - started) / 1000,
        execs: figures ? figures.execs : 0,
        merged: mergedCoverage(binary, dirs, env),
        findings: findings.map((f) => {
          const file = path.join(artifacts, f);
          return { file, summary: replay(binary, file, env) };
        }),
        failed: code !== 0 && findings.length === 0 ? `libFuzzer exited with ${code ?? signal}` : null,
      });
    });
  });
}

function report(results, opts) {
  console.log('\n== fuzzing summary');
  let bad = false;
  for (const r of results) {
    const cov = r.merged ? `cov ${r.merged.cov}, ft ${r.merged.ft}, corpus ${r.merged.inputs} inputs` : 'coverage unknown';
    const cpu = (opts.jobs * r.seconds) / 60;
    console.log(`${r.binary}: ${r.execs} executions in ${r.seconds.toFixed(0)} s (${opts.jobs} jobs, ${cpu.toFixed(1)} CPU-minutes), ` +
      `${cov}, ${r.findings.length} finding(s)`);
    for (const f of r.findings) {
      const rel = path.relative(root, f.file);
      console.log(`   ${rel} (report in ${rel}.txt)`);
      for (const line of f.summary.slice(0, 4)) console.log(`     ${line}`);
      console.log(`     keep it: node scripts/fuzz.js --minimize ${rel} --target ${r.name} --name WHAT-IT-BREAKS`);
    }
    if (r.failed) console.log(`   ${r.failed}`);
    if (r.findings.length > 0 || r.failed) bad = true;
  }
  if (bad) {
    console.error('\nfuzz: the core failed on some inputs (see above)');
    process.exit(1);
  }
}

// Minimizes a finding and writes it among the regressions: a decode or block
// finding as a WOFF2 file, a glyf finding as the transformed glyf table it is,
// an encode or roundtrip finding as the font it is.
function minimize(opts, env) {
  if (opts.targets.length !== 1 || !opts.name) usage('--minimize needs --target and --name');
  const name = opts.targets[0];
  const binary = path.join(buildDir, TARGETS[name].binary);
  const out = path.join(freshDir(path.join(buildDir, 'minimized')), path.basename(opts.minimize));
  const args = ['-minimize_crash=1', '-max_total_time=120', `-timeout=${TIMEOUT_S}`, `-rss_limit_mb=${RSS_LIMIT_MB}`,
    `-exact_artifact_path=${out}`, opts.minimize];
  spawnSync(binary, args, { env, stdio: 'inherit' });
  // A finding that no longer fails (a timeout that was load, say) leaves nothing.
  const kept = fs.existsSync(out) ? out : opts.minimize;
  if (kept !== out) console.warn('fuzz: the input does not fail with this build; it is kept as it is, unminimized');
  let bytes = fs.readFileSync(kept);
  if (name === 'block') bytes = require(path.join(fuzzDir, 'block-input')).fromBlockInput(bytes);
  const kind = TARGETS[name].regressions ?? TARGETS[name].keptAs;
  const dest = path.join(regressionsDir, kind, `${opts.name}.${kind}`);
  fs.mkdirSync(path.dirname(dest), { recursive: true });
  fs.writeFileSync(dest, bytes);
  console.log(`fuzz: ${path.relative(root, dest)} (${bytes.length} bytes)`);
}

function coverage(seedsDir) {
  ensure('coverage');
  const dir = path.join(root, 'build', 'fuzz-coverage');
  build(dir, ['-DUNWOFF2_FUZZ_COVERAGE=ON']);
  const profiles = [];
  const objects = [];
  for (const name of Object.keys(TARGETS)) {
    const binary = path.join(dir, TARGETS[name].binary);
    const profile = path.join(dir, `${name}.profraw`);
    fs.rmSync(profile, { force: true });
    spawnSync(binary, ['-runs=0', `-max_len=${MAX_LEN}`, ...corpusDirs(name, seedsDir)], {
      env: { ...process.env, LLVM_PROFILE_FILE: profile }, stdio: 'ignore',
    });
    profiles.push(profile);
    objects.push(binary);
  }
  const merged = path.join(dir, 'corpus.profdata');
  run('llvm-profdata', 'llvm-profdata-14', ['merge', '-sparse', '-o', merged, ...profiles]);
  const args = ['report', objects[0], ...objects.slice(1).flatMap((o) => ['-object', o]), `-instr-profile=${merged}`,
    path.join(root, 'src')];
  const r = spawnSync('llvm-cov-14', args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (r.status !== 0) {
    console.error(r.stderr);
    process.exit(1);
  }
  const reportFile = path.join(dir, 'report.txt');
  fs.writeFileSync(reportFile, r.stdout);
  const lines = r.stdout.trimEnd().split('\n');
  // Filename, regions (3 columns), functions (3), lines, missed lines, line cover, branches (3).
  for (const l of lines) {
    const c = l.trim().split(/\s+/);
    if (c.length === 13 && /%$/.test(c[9])) console.log(`${c[0].padEnd(52)} lines ${c[9].padStart(8)} of ${c[7].padStart(4)}   branches ${c[12].padStart(8)}`);
  }
  console.log(`\nfuzz: the corpus' coverage of src/, per file: ${path.relative(root, reportFile)}`);
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  ensure('build', 'fuzz');
  const env = sanitizerEnv();
  build(buildDir, []);
  if (opts.minimize) return minimize(opts, env);
  const seedsDir = buildSeeds();
  if (opts.coverage) return coverage(seedsDir);
  let results = [];
  if (opts.smoke) {
    results = await Promise.all(opts.targets.map((name) => fuzzTarget(name, opts, seedsDir, env)));
  } else {
    for (const name of opts.targets) results.push(await fuzzTarget(name, opts, seedsDir, env));
  }
  if (opts.results) {
    const outcomes = results.map((r) => ({ target: r.name, passed: r.findings.length === 0 && !r.failed }));
    fs.writeFileSync(opts.results, `${JSON.stringify(outcomes)}\n`);
  }
  report(results, opts);
}

main();
