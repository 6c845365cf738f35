'use strict';
// Comparing a decoded font with the font it was made from: every table byte
// for byte, except glyf and loca, which are compared glyph for glyph (the
// rebuilt glyf writes a flag per point, without the repeat flag).

const assert = require('node:assert/strict');
const sfnt = require('../../support/sfnt');

function withoutAdjustment(head) {
  const h = Buffer.from(head);
  h.fill(0, 8, 12);
  return h;
}

// options.glyphs: compare glyf/loca as glyphs instead of bytes ('elsewhere':
// not here, the caller compares the glyphs).
// options.head(expected, actual): a custom head comparison.
// options.absent: tags of the original that the WOFF2 file does not carry.
function assertSameFont(decoded, original, options = {}) {
  const { glyphs = false, head, absent = [] } = options;
  const a = decoded.tables;
  const o = original.tables;
  const expectedTags = [...o.keys()].filter((t) => !absent.includes(t)).sort();
  assert.deepEqual([...a.keys()].sort(), expectedTags, 'table tags');
  for (const tag of expectedTags) {
    if (glyphs && (tag === 'glyf' || tag === 'loca')) continue;
    if (tag === 'head') {
      if (head) head(o.get('head'), a.get('head'));
      else assert.ok(withoutAdjustment(a.get('head')).equals(withoutAdjustment(o.get('head'))), 'head');
      continue;
    }
    assert.ok(a.get(tag).equals(o.get(tag)), `table ${tag} differs`);
  }
  if (glyphs === true && o.has('glyf')) assertSameGlyphs(decoded, original);
}

function assertSameGlyphs(decoded, original) {
  const got = sfnt.fontGlyphs(decoded);
  const want = sfnt.fontGlyphs(original);
  assert.equal(got.length, want.length, 'glyph count');
  for (let i = 0; i < want.length; i++) {
    const g = got[i];
    const w = want[i];
    // A glyph stored with a header but no contours comes back empty.
    if (w === null || (w.numberOfContours === 0 && !w.components)) {
      assert.equal(g, null, `glyph ${i} should be empty`);
      continue;
    }
    assert.notEqual(g, null, `glyph ${i} is missing`);
    for (const k of ['xMin', 'yMin', 'xMax', 'yMax']) assert.equal(g[k], w[k], `glyph ${i} ${k}`);
    if (w.components) {
      assert.equal(g.numberOfContours, -1, `glyph ${i} contours`);
      assert.ok(g.components.equals(w.components), `glyph ${i} components`);
      assert.deepEqual(g.instructions, w.instructions, `glyph ${i} instructions`);
      continue;
    }
    assert.equal(g.numberOfContours, w.numberOfContours, `glyph ${i} contours`);
    assert.deepEqual(g.endPts, w.endPts, `glyph ${i} end points`);
    assert.ok(g.instructions.equals(w.instructions), `glyph ${i} instructions`);
    assert.deepEqual(
      g.points.map((p) => [p.x, p.y, p.onCurve]),
      w.points.map((p) => [p.x, p.y, p.onCurve]),
      `glyph ${i} points`,
    );
  }
}

module.exports = { assertSameFont, assertSameGlyphs, withoutAdjustment };
