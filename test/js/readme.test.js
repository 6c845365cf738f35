'use strict';
// The README's JavaScript examples, run as a reader would run them. Each
// ```js block is written to a scratch directory as a module of its own (an
// ES module when it has an import, CommonJS otherwise), beside a
// node_modules/unwoff2 that is this working tree, and run there by a child
// Node.js with this run's backend (UNWOFF2_BACKEND is inherited).
//
// The font files that an example names are its inputs, copied in from the
// fixtures under the example's names by extension (a .woff2 name gets a
// WOFF2 file, .ttf a TrueType font, .otf a CFF font); the names that it
// passes to writeFile or writeFileSync are its outputs. fetch() is stubbed
// (--import) to answer with the file of the URL's last path segment in that
// directory. An example passes when it exits with 0, writes nothing to
// standard error, and writes each output as its extension promises: a
// .woff2 file that decodes, a .ttf or .otf file that starts with an sfnt
// signature.
//
// Beside them, the links of the README and the other docs: each must reach
// a file of the repository, and a heading of it where it names one.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { decode } = require('../..');

const root = path.resolve(__dirname, '..', '..');
const fixtures = path.join(root, 'test', 'fixtures');

const FIXTURE_FOR = {
  '.woff2': 'katex-main-regular.woff2',
  '.ttf': 'katex-main-regular.ttf',
  '.otf': 'source-code-pro-it-otf.otf',
};
const SFNT_SIGNATURES = ['00010000', '4f54544f', '74746366']; // 00 01 00 00, OTTO, ttcf

const FETCH_STUB = `
import { readFile } from 'node:fs/promises';
import path from 'node:path';
globalThis.fetch = async (url) => new Response(await readFile(path.basename(new URL(url).pathname)));
`;

// Every ```js block of the README, with the line it starts on.
function examples() {
  const lines = fs.readFileSync(path.join(root, 'README.md'), 'utf8').split('\n');
  const blocks = [];
  for (let i = 0; i < lines.length; i++) {
    if (lines[i] !== '```js') continue;
    const end = lines.indexOf('```', i + 1);
    assert.ok(end > i, `the block at README.md:${i + 1} is closed`);
    blocks.push({ line: i + 1, source: lines.slice(i + 1, end).join('\n') });
    i = end;
  }
  return blocks;
}

// The font file names of an example's string literals (the last path
// segment of a URL), split into what it writes and what it reads.
function filesOf(source) {
  const named = new Set([...source.matchAll(/'(?:[^'\s]*\/)?([\w.-]+\.(?:woff2|ttf|otf))'/g)].map((m) => m[1]));
  const outputs = new Set([...source.matchAll(/writeFile(?:Sync)?\(\s*'([\w.-]+)'/g)].map((m) => m[1]));
  return { inputs: [...named].filter((f) => !outputs.has(f)), outputs: [...outputs] };
}

function checkOutput(file) {
  const bytes = fs.readFileSync(file);
  if (file.endsWith('.woff2')) {
    assert.equal(bytes.toString('latin1', 0, 4), 'wOF2', `${path.basename(file)} is a WOFF2 file`);
    const font = decode(bytes);
    assert.ok(SFNT_SIGNATURES.includes(font.toString('hex', 0, 4)), `${path.basename(file)} decodes to a font`);
  } else {
    assert.ok(SFNT_SIGNATURES.includes(bytes.toString('hex', 0, 4)), `${path.basename(file)} is a font`);
  }
}

const blocks = examples();

test('the README has JavaScript examples', () => {
  assert.ok(blocks.length > 0);
});

for (const { line, source } of blocks) {
  test(`the README's example at line ${line} runs as written`, () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unwoff2-readme-'));
    try {
      fs.mkdirSync(path.join(dir, 'node_modules'));
      fs.symlinkSync(root, path.join(dir, 'node_modules', 'unwoff2'), 'dir');
      fs.writeFileSync(path.join(dir, 'fetch-stub.mjs'), FETCH_STUB);
      const { inputs, outputs } = filesOf(source);
      for (const name of inputs) {
        const fixture = FIXTURE_FOR[path.extname(name)];
        assert.ok(fixture, `a fixture for ${name}`);
        fs.copyFileSync(path.join(fixtures, fixture), path.join(dir, name));
      }
      const script = /^import /m.test(source) ? 'example.mjs' : 'example.cjs';
      fs.writeFileSync(path.join(dir, script), `${source}\n`);

      const run = spawnSync(process.execPath, ['--import', './fetch-stub.mjs', script], {
        cwd: dir,
        encoding: 'utf8',
        timeout: 60_000,
      });
      assert.equal(run.stderr, '', 'nothing on standard error');
      assert.equal(run.status, 0, 'exit status');
      for (const name of outputs) {
        assert.ok(fs.existsSync(path.join(dir, name)), `${name} written`);
        checkOutput(path.join(dir, name));
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

// GitHub's anchor of a heading: lower case, punctuation but hyphens
// dropped, spaces as hyphens.
function anchorOf(heading) {
  return heading.toLowerCase().replace(/[^\p{L}\p{N}\s-]/gu, '').replace(/\s/g, '-');
}

test('the links of the README and the docs reach files and headings that exist', () => {
  const docs = ['README.md', 'CONTRIBUTING.md', 'CHANGELOG.md',
    ...fs.readdirSync(path.join(root, 'docs')).filter((f) => f.endsWith('.md')).map((f) => `docs/${f}`)];
  const broken = [];
  for (const doc of docs) {
    const text = fs.readFileSync(path.join(root, doc), 'utf8').replace(/^```[\s\S]*?^```/gm, '');
    for (const [, target] of text.matchAll(/\]\(([^)\s]+)\)/g)) {
      if (/^[a-z]+:/.test(target)) continue; // another site
      const [file, anchor] = target.split('#');
      const linked = file === '' ? path.join(root, doc) : path.resolve(path.dirname(path.join(root, doc)), file);
      if (!fs.existsSync(linked)) {
        broken.push(`${doc}: ${target}`);
      } else if (anchor !== undefined) {
        const headings = fs.readFileSync(linked, 'utf8').match(/^#+ .*$/gm) ?? [];
        if (!headings.some((h) => anchorOf(h.replace(/^#+ /, '')) === anchor)) broken.push(`${doc}: ${target}`);
      }
    }
  }
  assert.deepEqual(broken, []);
});
