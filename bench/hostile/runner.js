'use strict';
// One row of bench/hostile.js, in a process of its own:
//   node bench/hostile/runner.js            loads the module and reports its peak RSS (the baseline)
//   node bench/hostile/runner.js FILE       also decodes FILE once
//   node bench/hostile/runner.js FILE MAX   ... with { maxOutputLength: MAX }
// Prints one line of JSON: the outcome, the decode time in milliseconds, the
// peak RSS in bytes (taken before the output is checked, so that the check
// does not count) and the input and output sizes.

const fs = require('node:fs');
const path = require('node:path');
const { decode } = require(path.join(__dirname, '..', '..'));
const os = require('node:os');
const { spawnSync } = require('node:child_process');

const file = process.argv[2];
// The peak RSS of this process's own address space (VmHWM).
// process.resourceUsage().maxRSS would not do: Linux carries it over exec, so
// a child of the (larger) bench process would start at the bench's RSS.
function peakRss() {
  try {
    const hwm = /^VmHWM:\s+(\d+) kB/m.exec(fs.readFileSync('/proc/self/status', 'utf8'));
    if (hwm) return Number(hwm[1]) * 1024;
  } catch {}
  return process.resourceUsage().maxRSS * 1024;
}

if (!file) {
  process.stdout.write(JSON.stringify({ maxRSS: peakRss() }));
  process.exit(0);
}

const input = fs.readFileSync(file);
const options = process.argv[3] ? { maxOutputLength: Number(process.argv[3]) } : undefined;
let output = null;
let error = null;
const start = process.hrtime.bigint();
try {
  output = decode(input, options);
} catch (err) {
  error = err;
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
const maxRSS = peakRss();

// The one output checker, test/support/output_check.h, run as a program
// (bench/hostile.js builds it and names it in UNWOFF2_CHECK_OUTPUT).
function checkFont(font) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-hostile-'));
  try {
    const file = path.join(dir, 'font');
    fs.writeFileSync(file, font);
    const r = spawnSync(process.env.UNWOFF2_CHECK_OUTPUT, [file], { encoding: 'utf8' });
    if (r.status === 0) return null;
    if (r.status === 1) return r.stdout.trim().slice(file.length + 2);
    throw new Error(`check-output failed: ${r.error?.message ?? r.stderr}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

let outcome;
let ok = true;
if (error) {
  outcome = `error: ${error.message}`;
  ok = error.code === 'Invalid' || error.code === 'Unsupported' || error.code === 'OutOfMemory' ||
    (options !== undefined && error.code === 'TooLarge');
} else {
  const violation = checkFont(output);
  outcome = violation ? `INVALID OUTPUT: ${violation}` : `valid font, ${output.length.toLocaleString('en')} bytes`;
  ok = !violation;
}
process.stdout.write(JSON.stringify({ outcome, ok, ms, maxRSS, inputSize: input.length, outputSize: output ? output.length : 0 }));
