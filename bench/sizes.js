'use strict';
// A maintainer's measurement of the encoder's file sizes (not part of
// `npm run bench`): for every font given, bench_layouts (bench/bench_layouts.cc)
// prints the size of the WOFF2 file that each layout, Brotli mode and window
// gives; a WOFF2 file is decoded first and compared with itself as shipped.
//
//   node bench/sizes.js [--jobs N] [--quality Q] --out FILE.jsonl LIST_OR_FONT...
//       Measures every font named (a LIST is a text file of paths, one a
//       line), N at a time, and writes one JSON line a font to FILE.jsonl.
//   node bench/sizes.js --report FILE.jsonl...
//       What encode gives against the shipped files (the median ratio, the
//       worst, the fonts above 1.00, glyf stored untransformed where the
//       shipped file transformed it), and what each choice buys against one
//       layout (glyf and hmtx transformed, FieldsFirst order, font mode).

const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { spawn } = require('node:child_process');
const { root, buildJobs, run } = require('../scripts/common');
const { quantile, median } = require('./stats');

const buildDir = path.join(root, 'build', 'bench');
const tool = path.join(buildDir, 'bench_layouts');

function usage(message) {
  if (message) console.error(`sizes: ${message}`);
  console.error('usage: node bench/sizes.js [--jobs N] [--quality Q] --out FILE.jsonl LIST_OR_FONT...');
  console.error('       node bench/sizes.js --report FILE.jsonl...');
  process.exit(2);
}

function fontsOf(args) {
  const fonts = [];
  for (const a of args) {
    if (/\.(woff2|ttf|otf|ttc|otc)$/i.test(a)) fonts.push(a);
    else fonts.push(...fs.readFileSync(a, 'utf8').split('\n').map((l) => l.trim()).filter(Boolean));
  }
  return fonts;
}

async function measure(fonts, { jobs, quality, out }) {
  run('sizes', 'cmake', 'cmake', ['-S', '.', '-B', buildDir, '-DUNWOFF2_BUILD_BENCH=ON', '-DCMAKE_BUILD_TYPE=Release'],
    { stdio: 'ignore' });
  run('sizes', 'building bench_layouts', 'cmake', ['--build', buildDir, '--target', 'bench_layouts', '-j', buildJobs()]);
  // The largest first, so that the last to finish are short.
  const queue = fonts.map((f) => ({ f, size: fs.statSync(f).size })).sort((a, b) => b.size - a.size).map((x) => x.f);
  const lines = [];
  let done = 0;
  const worker = async () => {
    while (queue.length) {
      const font = queue.shift();
      const line = await new Promise((resolve) => {
        const child = spawn(tool, ['--quality', String(quality), font]);
        let text = '';
        child.stdout.on('data', (d) => { text += d; });
        child.on('close', () => resolve(text.trim()));
      });
      lines.push(line || JSON.stringify({ file: font, error: 'bench_layouts failed' }));
      if (++done % 20 === 0) console.error(`sizes: ${done} of ${fonts.length}`);
    }
  };
  await Promise.all(Array.from({ length: jobs }, worker));
  fs.writeFileSync(out, lines.sort().join('\n') + '\n');
  console.error(`sizes: ${lines.length} fonts measured, in ${out}`);
}

// ---------------------------------------------------------------------------
// the report

const pct = (r) => `${r >= 1 ? '+' : '−'}${Math.abs((r - 1) * 100).toFixed(2)}%`;

function report(rows) {
  const ok = rows.filter((r) => r.sizes);
  const failed = rows.filter((r) => !r.sizes);
  for (const r of failed) console.log(`not measured: ${r.file}: ${r.error}`);
  const shipped = ok.filter((r) => r.shipped);
  const names = Object.keys(ok[0].sizes);

  // The default layout, against what was shipped.
  const line = (label, pick) => {
    const ratios = shipped.map((r) => pick(r) / r.shipped);
    const worst = shipped[ratios.indexOf(Math.max(...ratios))];
    console.log(`${label}: median ${median(ratios).toFixed(4)}, quartiles ${quantile(ratios, 0.25).toFixed(4)} ` +
      `${quantile(ratios, 0.75).toFixed(4)}, worst ${Math.max(...ratios).toFixed(4)} (${worst.file}), ` +
      `${ratios.filter((x) => x > 1).length} above 1.00, ${ratios.filter((x) => x > 1.01).length} above 1.01; ` +
      `total ${shipped.reduce((s, r) => s + pick(r), 0)} against ${shipped.reduce((s, r) => s + r.shipped, 0)}`);
  };
  console.log(`${ok.length} fonts, ${shipped.length} of them shipped WOFF2 files\n`);
  line('encode', (r) => r.encode);
  line('one layout (g1h1F-font)', (r) => r.sizes['g1h1F-font']);
  line('best of every layout, mode and window', (r) => Math.min(...names.map((n) => r.sizes[n] ?? Infinity)));
  const untransformed = shipped.filter((r) => r.shipped_glyf === 0 && r.ours_glyf !== 0);
  console.log(`glyf stored untransformed where the shipped file transformed it: ${untransformed.length}` +
    untransformed.map((r) => `\n  ${r.file}`).join(''));

  // Each choice alone, against the default: how often it is smaller, and by
  // how much in all.
  console.log('\neach variant against one layout (g1h1F-font):');
  console.log('variant | smaller in | larger in | bytes in all | median change');
  for (const n of names) {
    if (n === 'g1h1F-font') continue;
    const both = ok.filter((r) => r.sizes[n] != null);
    const d = both.map((r) => r.sizes[n] - r.sizes['g1h1F-font']);
    const rel = both.map((r) => r.sizes[n] / r.sizes['g1h1F-font']);
    console.log(`${n} | ${d.filter((x) => x < 0).length} | ${d.filter((x) => x > 0).length} | ` +
      `${d.reduce((s, x) => s + x, 0)} | ${pct(median(rel))}`);
  }

  console.log('\nabove 1.00 with encode:');
  for (const r of shipped.filter((x) => x.encode > x.shipped)) {
    const best = names.reduce((b, n) => (r.sizes[n] < r.sizes[b] ? n : b), 'g1h1F-font');
    console.log(`  ${r.file}: ${r.encode} against ${r.shipped} (${pct(r.encode / r.shipped)}); ` +
      `best variant ${best} ${r.sizes[best]}, block ${r.block}`);
  }
}

async function main() {
  let parsed;
  try {
    parsed = util.parseArgs({
      allowPositionals: true,
      options: { jobs: { type: 'string' }, quality: { type: 'string' }, out: { type: 'string' }, report: { type: 'boolean' } },
    });
  } catch (err) {
    usage(err.message);
  }
  const { values: v, positionals } = parsed;
  if (!positionals.length) usage();
  if (v.report) {
    const rows = positionals.flatMap((f) => fs.readFileSync(f, 'utf8').trim().split('\n').map((l) => JSON.parse(l)));
    report(rows);
    return;
  }
  if (!v.out) usage('--out is needed');
  await measure(fontsOf(positionals), { jobs: Number(v.jobs || 4), quality: Number(v.quality || 11), out: v.out });
}

main();
