'use strict';
// The decodeAsync part of `npm run bench`: what the event loop sees while
// decodes run on the thread pool, how far eight decodes at once beat eight in
// a row, and what the trip through the pool adds to one call. Each round is
// a child process of its own (bench/async.js --round PACKAGE_DIR LARGE SMALL TINY)
// with UV_THREADPOOL_SIZE=8; run.js prints the figures and the verdicts.

const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tinyFont } = require('./fonts');
const { quantile, median } = require('./stats');

const PARALLEL = 8; // decodes at once, and pool threads
const OVERHEAD_PAIRS = 2000; // decode and decodeAsync calls, in turns
const OVERHEAD_WARM_UP = 500; // the same pairs, unmeasured, first
const HOP_PAIRS = 2000; // the same for Node's own crypto.pbkdf2

// ---------------------------------------------------------------------------
// one round, in the child

async function round([packageDir, largeFile, smallFile, tinyFile]) {
  const fs = require('node:fs');
  const crypto = require('node:crypto');
  const { promisify } = require('node:util');
  const { monitorEventLoopDelay, performance } = require('node:perf_hooks');
  const { Worker } = require('node:worker_threads');
  const { decode, decodeAsync } = require(packageDir);
  const large = fs.readFileSync(largeFile);
  const small = fs.readFileSync(smallFile);
  const tiny = fs.readFileSync(tinyFile);
  const burst = () => Promise.all(Array.from({ length: PARALLEL }, () => decodeAsync(large)));
  const ms = (ns) => ns / 1e6;

  // Warm-up: every pool thread has decoded, the kept memory is in use.
  for (let i = 0; i < 3; i++) await burst();
  for (let i = 0; i < 2; i++) decode(large);

  // The event loop's delay (Node.js's histogram: the time between turns of
  // a 1 ms timer, so an idle loop reads a little over 1 ms) while a burst
  // runs; and eight decodes at once against eight in a row.
  // One histogram watches from before the calls, one from the moment they
  // have returned (each call copies its input first: 2.8 MB here). Node.js
  // records the time between ticks, from the second one on: the first is
  // let pass before the calls, so that their time is counted.
  const bursts = [];
  for (let i = 0; i < 3; i++) {
    const whole = monitorEventLoopDelay({ resolution: 1 });
    const running = monitorEventLoopDelay({ resolution: 1 });
    whole.enable();
    // A few turns first: the histogram records from its second tick on.
    await new Promise((resolve) => setTimeout(resolve, 5));
    const t0 = performance.now();
    const calls = burst();
    const called = performance.now() - t0;
    running.enable();
    await calls;
    const parallel = performance.now() - t0;
    whole.disable();
    running.disable();
    const t1 = performance.now();
    for (let k = 0; k < PARALLEL; k++) decode(large);
    const serial = performance.now() - t1;
    bursts.push({ p99: ms(running.percentile(99)), wholeP99: ms(whole.percentile(99)), called, parallel, serial });
  }
  const longest = Math.max(...bursts.map((b) => b.parallel));

  // The host's own ceiling for eight decodes at once: decode itself, on
  // eight worker threads; and the event loop's delay meanwhile, with
  // nothing to do on it.
  const workerSource = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { decode } = require(workerData.packageDir);
    const input = require('node:fs').readFileSync(workerData.largeFile);
    decode(input);
    parentPort.on('message', () => parentPort.postMessage(decode(input).length));
    parentPort.postMessage(0);`;
  const decoders = await Promise.all(Array.from({ length: PARALLEL }, () => new Promise((resolve) => {
    const w = new Worker(workerSource, { eval: true, workerData: { packageDir, largeFile } });
    w.once('message', () => resolve(w));
  })));
  const onWorkers = [];
  const onWorkersP99 = [];
  for (let i = 0; i < 3; i++) {
    const h = monitorEventLoopDelay({ resolution: 1 });
    h.enable();
    const t = performance.now();
    await Promise.all(decoders.map((w) => new Promise((resolve) => {
      w.once('message', resolve);
      w.postMessage(0);
    })));
    onWorkers.push(performance.now() - t);
    h.disable();
    onWorkersP99.push(ms(h.percentile(99)));
  }
  await Promise.all(decoders.map((w) => w.terminate()));

  // The same histogram, as long, on an idle loop and while eight threads
  // spin on plain arithmetic: what the host gives any event loop.
  const idle = monitorEventLoopDelay({ resolution: 1 });
  idle.enable();
  await new Promise((resolve) => setTimeout(resolve, longest));
  idle.disable();
  const spinners = await Promise.all(Array.from({ length: PARALLEL }, () => new Promise((resolve) => {
    const w = new Worker(`require('node:worker_threads').parentPort.postMessage(0); for (;;) {}`, { eval: true });
    w.once('message', () => resolve(w));
  })));
  const busy = monitorEventLoopDelay({ resolution: 1 });
  busy.enable();
  await new Promise((resolve) => setTimeout(resolve, longest));
  busy.disable();
  await Promise.all(spinners.map((w) => w.terminate()));

  // What one call adds, on the small file: decode and decodeAsync in turns
  // (which goes first alternates), ns per pair; the time decodeAsync takes
  // to return; and the event loop's own time per call (its active time over
  // a run of calls, one at a time: the call, the completion, the promise).
  // The pairs start on a settled process: a warm-up of the same pairs,
  // unmeasured, after the bursts on the large font. The same pairs on the
  // tiny font (a decode of a few microseconds) give the trip's own cost,
  // for comparison with pbkdf2's with one iteration below.
  const pairsOn = async (input) => {
    const added = [];
    const syncTimes = [];
    for (let i = 0; i < OVERHEAD_WARM_UP + OVERHEAD_PAIRS; i++) {
      const asyncFirst = (i & 1) === 1;
      let a = 0;
      if (asyncFirst) {
        const t = process.hrtime.bigint();
        await decodeAsync(input);
        a = Number(process.hrtime.bigint() - t);
      }
      const t = process.hrtime.bigint();
      decode(input);
      const s = Number(process.hrtime.bigint() - t);
      if (!asyncFirst) {
        const t2 = process.hrtime.bigint();
        await decodeAsync(input);
        a = Number(process.hrtime.bigint() - t2);
      }
      if (i < OVERHEAD_WARM_UP) continue;
      added.push(a - s);
      syncTimes.push(s);
    }
    return { added, syncTimes };
  };
  const { added, syncTimes } = await pairsOn(small);
  const tinyPairs = await pairsOn(tiny);
  const elu0 = performance.eventLoopUtilization();
  const calls = [];
  for (let i = 0; i < 500; i++) {
    const t = process.hrtime.bigint();
    const p = decodeAsync(small);
    calls.push(Number(process.hrtime.bigint() - t));
    await p;
  }
  const loopPerCall = (performance.eventLoopUtilization(elu0).active * 1e6) / 500; // ms → ns

  // Node.js's own trip through the same pool: crypto.pbkdf2, async against
  // sync, in turns; with one iteration, and with as many as make it take as
  // long as decode on the small file. A job that short returns before
  // either thread sleeps; one as long as the decode pays for waking the
  // pool's thread and then the event loop's, as decodeAsync does.
  const pbkdf2 = promisify(crypto.pbkdf2);
  const hopOf = async (iterations) => {
    const hop = [];
    for (let i = 0; i < HOP_PAIRS; i++) {
      const t = process.hrtime.bigint();
      crypto.pbkdf2Sync('key', 'salt', iterations, 32, 'sha256');
      const s = Number(process.hrtime.bigint() - t);
      const t2 = process.hrtime.bigint();
      await pbkdf2('key', 'salt', iterations, 32, 'sha256');
      hop.push(Number(process.hrtime.bigint() - t2) - s);
    }
    return hop;
  };
  const hop = await hopOf(1);
  const decodeNs = quantile(syncTimes, 0.5);
  const per = [];
  for (let i = 0; i < 20; i++) {
    const t = process.hrtime.bigint();
    crypto.pbkdf2Sync('key', 'salt', 1000, 32, 'sha256');
    per.push(Number(process.hrtime.bigint() - t) / 1000);
  }
  const hopIterations = Math.max(1, Math.round(decodeNs / quantile(per, 0.5)));
  const longHop = await hopOf(hopIterations);

  process.stdout.write(JSON.stringify({
    bursts,
    onWorkers,
    onWorkersP99,
    idleP99: ms(idle.percentile(99)),
    busyP99: ms(busy.percentile(99)),
    added,
    tinyAdded: tinyPairs.added,
    tinyDecodeNs: quantile(tinyPairs.syncTimes, 0.5),
    calls,
    loopPerCall,
    hop,
    longHop,
    hopIterations,
    decodeNs,
  }));
}

// ---------------------------------------------------------------------------
// in run.js's process

const TARGETS = { p99Ms: 2, speedup: 4, addedNs: 30e3 };

const range = (values, digits) => `${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)}`;

function runRound(packageDir, large, small, tiny) {
  const r = spawnSync(process.execPath, [__filename, '--round', packageDir, large, small, tiny], {
    encoding: 'utf8',
    env: { ...process.env, UV_THREADPOOL_SIZE: String(PARALLEL) },
    maxBuffer: 64 * 1024 * 1024,
  });
  if (r.status !== 0) throw new Error(`bench/async.js --round failed (status ${r.status ?? r.signal})\n${r.stderr}`);
  return JSON.parse(r.stdout);
}

if (process.argv[2] === '--round') {
  round(process.argv.slice(3)).catch((err) => {
    console.error(err);
    process.exitCode = 1;
  });
}

// Runs the rounds on `large` (a CJK-sized font) and `small` (the smallest
// fixture), and on the benchmark's tiny font for the trip's own cost,
// prints the figures and passes each target's verdict to check(ok, text).
function asyncTargets({ large, small, rounds, check, log = console.error }) {
  const packageDir = path.resolve(__dirname, '..');
  const tiny = tinyFont({ log });
  const results = [];
  for (let i = 1; i <= rounds; i++) {
    log(`bench: decodeAsync, round ${i} of ${rounds}`);
    results.push(runRound(packageDir, large.file, small.file, tiny.file));
  }
  const bursts = results.flatMap((r) => r.bursts);
  const p99 = median(bursts.map((b) => b.p99));
  const speedups = bursts.map((b) => b.serial / b.parallel);
  const speedup = median(speedups);
  const added = median(results.flatMap((r) => r.added));
  const addedByRound = results.map((r) => median(r.added) / 1e3);
  const us = (ns) => `${(ns / 1e3).toFixed(1)} µs`;

  console.log('');
  check(p99 <= TARGETS.p99Ms,
    `event loop delay p99 while ${PARALLEL} decodes of ${large.name} run through decodeAsync: ${p99.toFixed(2)} ms ` +
      `(${range(bursts.map((b) => b.p99), 2)} over ${bursts.length} bursts; target ≤ ${TARGETS.p99Ms} ms)`);
  console.log(`      with the ${PARALLEL} calls included: ${median(bursts.map((b) => b.wholeP99)).toFixed(2)} ms; ` +
    `the calls take ${median(bursts.map((b) => b.called)).toFixed(2)} ms to return (each copies its input)`);
  console.log(`      the same histogram as long on an idle loop: ${median(results.map((r) => r.idleP99)).toFixed(2)} ms; ` +
    `while ${PARALLEL} threads spin on plain arithmetic: ${median(results.map((r) => r.busyP99)).toFixed(2)} ms; ` +
    `while ${PARALLEL} worker threads run decode on the same font, the event loop idle: ` +
    `${median(results.flatMap((r) => r.onWorkersP99)).toFixed(2)} ms ` +
    `(Node.js records the time between turns of a 1 ms timer: an idle loop reads a little over 1 ms)`);
  check(speedup >= TARGETS.speedup,
    `${PARALLEL} decodes of ${large.name} at once (UV_THREADPOOL_SIZE=${PARALLEL}) against ${PARALLEL} decode calls in ` +
      `a row: ${speedup.toFixed(2)}× faster (${range(speedups, 2)}; target ≥ ${TARGETS.speedup}×)`);
  const serial = median(bursts.map((b) => b.serial));
  console.log(`      at once ${median(bursts.map((b) => b.parallel)).toFixed(1)} ms, in a row ${serial.toFixed(1)} ms; ` +
    `the host's ceiling, decode on ${PARALLEL} worker threads at once: ` +
    `${median(results.flatMap((r) => r.onWorkers)).toFixed(1)} ms (${(serial / median(results.flatMap((r) => r.onWorkers))).toFixed(2)}×)`);
  check(added <= TARGETS.addedNs,
    `what decodeAsync adds to decode on ${small.name}, one call at a time: ${us(added)} ` +
      `(${range(addedByRound, 1)} µs by round; target ≤ ${us(TARGETS.addedNs)})`);
  console.log(`      Node.js's own trip through the pool (crypto.pbkdf2, async against sync): ` +
    `${us(median(results.flatMap((r) => r.hop)))} with one iteration, ` +
    `${us(median(results.flatMap((r) => r.longHop)))} (${range(results.map((r) => median(r.longHop) / 1e3), 1)} µs by round) ` +
    `with ${median(results.map((r) => r.hopIterations)).toFixed(0)} iterations, as long as decode on ${small.name} ` +
    `(${us(median(results.map((r) => r.decodeNs)))}); decodeAsync returns in ${us(median(results.flatMap((r) => r.calls)))}; ` +
    `the event loop's time per call: ${us(median(results.map((r) => r.loopPerCall)))}`);
  console.log(`      the trip alone: decodeAsync adds ${us(median(results.flatMap((r) => r.tinyAdded)))} ` +
    `(${range(results.map((r) => median(r.tinyAdded) / 1e3), 1)} µs by round) to decode on ${tiny.name} ` +
    `(${us(median(results.map((r) => r.tinyDecodeNs)))}), against pbkdf2's ` +
    `${us(median(results.flatMap((r) => r.hop)))} with one iteration`);
}

module.exports = { asyncTargets };
