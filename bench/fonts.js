'use strict';
// The fonts the benchmark decodes: the real fixtures as shipped, and
// generated ones that stand for larger real fonts: a CJK-sized TrueType font
// (30000 glyphs, a few MB decoded), a pixel font (many small contours, a
// large block from a small file), a mid-size font, a collection whose
// fonts share tables, and a 16 MB CFF font (a block larger than Brotli's
// window, decompressed into place). Generated fonts go through the test
// encoder, with a transformed glyf where they have one, and are kept under
// build/bench/fonts, made again only when their recipe or the code that
// makes them changes.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const fixtures = path.join(root, 'test', 'fixtures');
const cacheDir = path.join(root, 'build', 'bench', 'fonts');
const support = path.join(root, 'test', 'support');

const GENERATED = [
  {
    name: 'synth-cjk-30000',
    make: ({ makeTrueTypeFont }, { encodeFont }) =>
      encodeFont(makeTrueTypeFont({ numGlyphs: 30000, seed: 30000, family: 'Bench CJK' }), { transformGlyf: true }),
  },
  {
    name: 'synth-mid-3000',
    make: ({ makeTrueTypeFont }, { encodeFont }) =>
      encodeFont(makeTrueTypeFont({ numGlyphs: 3000, seed: 3000, family: 'Bench Mid' }), { transformGlyf: true }),
  },
  {
    // Many small square contours (100,000 of them, 400,000 points) and a
    // large bitmap table: a 3.5 MiB decompressed block from a file of a few
    // dozen KB, where copying tables and touching fresh memory cost as much
    // as the glyph loop.
    name: 'synth-pixel-5000',
    make: ({ makePixelFont }, { encodeFont }) =>
      encodeFont(makePixelFont({ numGlyphs: 5000, seed: 5000, family: 'Bench Pixel' }), { transformGlyf: true }),
  },
  {
    // Same glyph count and family, so cmap, name and post are shared.
    name: 'synth-collection-3x1000',
    make: ({ makeTrueTypeFont }, { encodeCollection }) =>
      encodeCollection(
        [1, 2, 3].map((seed) => makeTrueTypeFont({ numGlyphs: 1000, seed, family: 'Bench Collection' })),
        { transformGlyf: true },
      ),
  },
  {
    // The CFF fixture's tables around a 'CFF ' table of 16 MB that
    // compresses about as well as real CFF data (bytes drawn with a skew
    // towards small values).
    name: 'synth-cff-16mb',
    make: ({ makeRng }, { encodeFont }) => {
      const sfnt = require(path.join(support, 'sfnt'));
      const { buildSfnt } = require(path.join(support, 'synth-font'));
      const base = sfnt.parseSfnt(fs.readFileSync(path.join(fixtures, 'source-code-pro-it-otf.otf')));
      const rng = makeRng(16);
      const cff = Buffer.alloc(16_000_000);
      for (let i = 0; i < cff.length; i++) cff[i] = Math.floor(rng() ** 4 * 256);
      const tables = base.records.map(({ tag }) => ({ tag, data: tag === 'CFF ' ? cff : base.tables.get(tag) }));
      return encodeFont(buildSfnt(tables, { flavor: 'OTTO' }), {});
    },
  },
];

// What a generated file depends on: its recipe and every file that makes it.
function recipeKey(font) {
  const h = crypto.createHash('sha256');
  h.update(font.make.toString());
  for (const file of ['synth-font.js', 'woff2-encoder.js', 'sfnt.js']) {
    h.update(fs.readFileSync(path.join(support, file)));
  }
  return h.digest('hex');
}

function generated(font, log, extension = '.woff2') {
  const file = path.join(cacheDir, `${font.name}${extension}`);
  const keyFile = `${file}.key`;
  const key = recipeKey(font);
  if (fs.existsSync(file) && fs.existsSync(keyFile) && fs.readFileSync(keyFile, 'utf8') === key) return file;
  log(`bench: generating ${path.relative(root, file)}`);
  const woff2 = font.make(require(path.join(support, 'synth-font')), require(path.join(support, 'woff2-encoder')));
  fs.mkdirSync(cacheDir, { recursive: true });
  fs.writeFileSync(file, woff2);
  fs.writeFileSync(keyFile, key);
  return file;
}

// A six-glyph font of a few hundred bytes, whose decode costs little beyond
// the call itself: not one of the set, but what the cost of a call from
// Node is measured on.
const TINY = {
  name: 'synth-tiny-6',
  make: ({ makeSmallTrueTypeFont }, { encodeFont }) => encodeFont(makeSmallTrueTypeFont(), { transformGlyf: true }),
};

function tinyFont({ log = console.error } = {}) {
  return { name: TINY.name, file: generated(TINY, log), generated: true };
}

// [{ name, file, generated }], fixtures first, by name.
function fontSet({ log = console.error } = {}) {
  const real = fs
    .readdirSync(fixtures)
    .filter((f) => f.endsWith('.woff2'))
    .sort()
    .map((f) => ({ name: path.basename(f, '.woff2'), file: path.join(fixtures, f), generated: false }));
  const made = GENERATED.map((font) => ({ name: font.name, file: generated(font, log), generated: true }));
  return [...real, ...made];
}

// The fonts the encoder benchmark encodes: the fixtures' originals and
// generated fonts of the same recipes as above, as TrueType fonts and a
// collection (the CJK-sized one is left out: at quality 11 a call takes
// seconds, and it adds nothing the mid-size one does not show), and a small
// font, whose block encode compresses several times.
const GENERATED_SFNT = [
  {
    name: 'synth-small-60',
    extension: '.ttf',
    make: ({ makeTrueTypeFont }) => makeTrueTypeFont({ numGlyphs: 60, seed: 60, family: 'Bench Small' }),
  },
  {
    name: 'synth-mid-3000',
    extension: '.ttf',
    make: ({ makeTrueTypeFont }) => makeTrueTypeFont({ numGlyphs: 3000, seed: 3000, family: 'Bench Mid' }),
  },
  {
    name: 'synth-collection-3x1000',
    extension: '.ttc',
    make: ({ makeTrueTypeFont, buildTtc }) =>
      buildTtc([1, 2, 3].map((seed) => makeTrueTypeFont({ numGlyphs: 1000, seed, family: 'Bench Collection' }))),
  },
];

// [{ name, file, shipped, generated }]: shipped is the WOFF2 file beside a fixture.
function sfntSet({ log = console.error } = {}) {
  const real = fs
    .readdirSync(fixtures)
    .filter((f) => /\.(ttf|otf)$/.test(f))
    .sort()
    .map((f) => {
      const name = f.replace(/\.(ttf|otf)$/, '');
      const shipped = path.join(fixtures, `${name}.woff2`);
      return { name, file: path.join(fixtures, f), shipped: fs.existsSync(shipped) ? shipped : null, generated: false };
    });
  const made = GENERATED_SFNT.map((font) => ({
    name: font.name,
    file: generated(font, log, font.extension),
    shipped: null,
    generated: true,
  }));
  return [...real, ...made];
}

module.exports = { fontSet, tinyFont, sfntSet };
