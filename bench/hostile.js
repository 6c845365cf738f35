'use strict';
// `npm run hostile`: decodes a table of hostile inputs (bench/hostile/inputs.js),
// each in a child process of its own, and prints for each its size, its
// outcome, the peak memory it took above a child that only loads the module,
// and the decode time. A row passes when the input ends in a decode error or
// a valid font, within 64 MiB more than its input and output need and
// within one second. Exits non-zero when a row fails.
//
// This is a benchmark, not a test: the figures depend on the machine.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { hostileInputs } = require('./hostile/inputs');

const { root, buildJobs, run } = require('../scripts/common');

const runner = path.join(__dirname, 'hostile', 'runner.js');

// The one output checker (test/support/output_check.h) as a program.
function buildChecker() {
  const dir = path.join('build', 'tools');
  run('hostile', 'configure', 'cmake', ['-S', '.', '-B', dir, '-DUNWOFF2_BUILD_TOOLS=ON'], { stdio: ['ignore', 'ignore', 'inherit'] });
  run('hostile', 'build', 'cmake', ['--build', dir, '--target', 'check-output', '-j', buildJobs()], { stdio: ['ignore', 'ignore', 'inherit'] });
  return path.join(root, dir, 'check-output');
}
process.env.UNWOFF2_CHECK_OUTPUT = buildChecker();
const MiB = 1024 * 1024;
const MEMORY_SLACK = 64 * MiB;
const TIME_LIMIT_MS = 1000;
const CHILD_TIMEOUT_MS = 120_000;

function child(file, options) {
  const args = [runner];
  if (file) args.push(file);
  if (options?.maxOutputLength) args.push(String(options.maxOutputLength));
  const r = spawnSync(process.execPath, args, {
    encoding: 'utf8',
    timeout: CHILD_TIMEOUT_MS,
    maxBuffer: MiB,
  });
  if (r.status !== 0 || r.signal) {
    const why = r.signal ? `killed by ${r.signal}` : `exit status ${r.status}`;
    return { crashed: `${why}${r.stderr ? `: ${r.stderr.trim().split('\n').pop()}` : ''}` };
  }
  return JSON.parse(r.stdout);
}

const size = (n) => (n >= MiB ? `${(n / MiB).toFixed(1)} MiB` : n >= 1024 ? `${(n / 1024).toFixed(1)} KiB` : `${n} B`);

function pad(s, n) {
  return s.length >= n ? s : s + ' '.repeat(n - s.length);
}

async function main() {
  const started = Date.now();
  const rows = await hostileInputs();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-hostile-'));
  try {
    // The baseline: the lowest of a few children that only load the module.
    const baseline = Math.min(...[0, 1, 2].map(() => child().maxRSS));
    console.log(`baseline: a child that loads the module peaks at ${size(baseline)} RSS`);
    console.log(`targets: a decode error or a valid font, at most ${size(MEMORY_SLACK)} above input + output, at most ${TIME_LIMIT_MS} ms\n`);

    const table = [];
    let failures = 0;
    for (const [i, row] of rows.entries()) {
      const file = path.join(dir, `${i}.font`);
      fs.writeFileSync(file, row.build());
      const r = child(file, row.options);
      fs.rmSync(file);
      let verdict;
      let outcome;
      let memory = '-';
      let time = '-';
      if (r.crashed) {
        outcome = `CRASHED: ${r.crashed}`;
        verdict = 'FAIL';
      } else {
        outcome = r.outcome;
        const extra = r.maxRSS - baseline;
        const budget = r.inputSize + r.outputSize + MEMORY_SLACK;
        memory = size(Math.max(0, extra));
        time = `${r.ms.toFixed(1)} ms`;
        const misses = [];
        if (!r.ok) misses.push('outcome');
        if (extra > budget) misses.push('memory');
        if (r.ms > TIME_LIMIT_MS) misses.push('time');
        verdict = misses.length === 0 ? 'PASS' : `FAIL (${misses.join(', ')})`;
      }
      if (row.note) verdict = `INFO (${row.note})`;
      else if (verdict !== 'PASS') failures++;
      table.push([row.name, size(fs.existsSync(file) ? 0 : r.inputSize ?? 0), outcome, memory, time, verdict]);
    }

    const heads = ['input', 'size', 'outcome', 'memory', 'time', 'verdict'];
    const widths = heads.map((h, c) => Math.max(h.length, ...table.map((t) => (c === 5 ? 4 : t[c].length))));
    const line = (cells) => cells.map((cell, c) => (c === 1 || c === 3 || c === 4 ? cell.padStart(widths[c]) : pad(cell, widths[c]))).join('  ');
    console.log(line(heads));
    console.log(widths.map((w) => '-'.repeat(w)).join('  '));
    for (const t of table) console.log(line(t));
    console.log(`\n${table.length} inputs, ${failures} failed, in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    if (failures > 0) process.exitCode = 1;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main();
