'use strict';
// Transformed hmtx tables come back as the original hmtx, against a glyf
// table that is itself transformed or stored as it is.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { decode } = require('../..');
const sfnt = require('../support/sfnt');
const { encodeFont } = require('../support/woff2-encoder');
const { makeTrueTypeFont } = require('../support/synth-font');
const { assertSameFont } = require('./helpers/compare');

const read = (name) => fs.readFileSync(path.join(__dirname, '..', 'fixtures', name));

const fonts = {
  'katex-main-regular': read('katex-main-regular.ttf'),
  'font-awesome-4-webfont': read('font-awesome-4-webfont.ttf'),
  synthetic: makeTrueTypeFont({ numGlyphs: 300, seed: 11, numberOfHMetrics: 120 }),
};

for (const [name, bytes] of Object.entries(fonts)) {
  test(`${name}: every flag combination, with transformed and untransformed glyf`, () => {
    const original = sfnt.parseSfnt(bytes);
    for (const transformGlyf of [true, false]) {
      for (const flags of [1, 2, 3]) {
        for (const order of [undefined, ['hmtx', 'glyf', 'loca']]) {
          const woff2 = encodeFont(bytes, { transformGlyf, transformHmtx: flags, order });
          const out = decode(woff2);
          sfnt.checkSfntStructure(out);
          const decoded = sfnt.parseSfnt(out);
          assert.ok(decoded.tables.get('hmtx').equals(original.tables.get('hmtx')), `hmtx, flags ${flags}`);
          assertSameFont(decoded, original, { glyphs: transformGlyf });
        }
      }
    }
  });
}
