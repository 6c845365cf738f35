// Transformed hmtx tables, rebuilt against the glyf table of their font.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "builder.h"
#include "decode/decode_woff2.h"
#include "sfnt_check.h"

namespace unwoff2::test {
namespace {

// Four version bytes and thirty zeros put the count at byte 34, which makes the table 36 bytes
// long. The zeros must stay exactly thirty, or the count lands in another field.
Bytes hhea_table(uint16_t number_of_h_metrics) {
  Builder b;
  b.u32(0x00010000).zeros(30);  // version, ascender .. caretOffset, reserved, metricDataFormat
  b.u16(number_of_h_metrics);   // numberOfHMetrics at byte 34
  return b;
}

// Six bytes, version 0.5 and the glyph count, the short form of maxp that carries nothing else.
Bytes maxp_table(uint16_t num_glyphs) { return Builder().u32(0x00005000).u16(num_glyphs); }

// Three glyphs: xMin -5, empty, xMin 7; short loca.
Bytes glyf_table() {
  // Each record is 12 bytes, an even length, because short loca offsets count in units of two.
  // xMin is the second field, at bytes 2 and 3 of the record.
  Builder b;
  b.i16(1).i16(-5).i16(0).i16(10).i16(10).u16(0);  // glyph 0 header (12 bytes)
  b.i16(1).i16(7).i16(1).i16(20).i16(20).u16(0);   // glyph 2 header
  return b;
}
// Offsets are stored halved: 0, 6, 6, 12 mean bytes 0, 12, 12, 24. Glyph 1 starts and ends at 12,
// so it is empty, and the last entry is the full length of glyf_table().
Bytes loca_table() { return Builder().u16(0).u16(6).u16(6).u16(12); }

// advanceWidth 500, 600; lsb of glyph 0 and 1 are -5 and 0; glyph 2 is 7.
const Bytes kPlainHmtx = Builder().u16(500).i16(-5).u16(600).i16(0).i16(7);

// A set bit leaves its array out, so the length depends on the flags: 11 bytes for 0, 7 for 1, 9
// for 2 and 5 for 3. The bearings written here equal the xMin values in glyf_table(), with 0 for
// the empty glyph, so each legal combination describes the same plain table.
Bytes transformed_hmtx(uint8_t flags) {
  Builder b;
  b.u8(flags).u16(500).u16(600);              // flags, advanceWidth[2]
  if (!(flags & 1)) b.i16(-5).i16(0);         // lsb[2]
  if (!(flags & 2)) b.i16(7);                 // leftSideBearing[1]
  return b;
}

// The defaults describe a font that decodes to kPlainHmtx, and a test changes only what it is
// about. The fields are not tied together: a new number_of_h_metrics or num_glyphs does not resize
// hmtx, glyf or loca, so a test that needs them to agree must set those too.
struct FontSpec {
  Bytes hmtx = transformed_hmtx(3);
  uint8_t hmtx_version = 1;
  uint16_t number_of_h_metrics = 2;
  uint16_t num_glyphs = 3;
  Bytes glyf = glyf_table();
  Bytes loca = loca_table();
  bool hmtx_first = false;
  bool omit_hhea = false, omit_maxp = false, omit_glyf = false, omit_head = false;
};

Bytes woff2(const FontSpec& f) {
  std::vector<TableSpec> t;
  TableSpec hmtx{tags::kHmtx, f.hmtx, true, f.hmtx_version};
  // With hmtx_first the table precedes the hhea, maxp, glyf and loca it is rebuilt from, so a
  // decoder cannot count on having met them already.
  if (f.hmtx_first) t.push_back(hmtx);
  if (!f.omit_head) t.push_back({tags::kHead, head_table(0)});
  if (!f.omit_hhea) t.push_back({tags::kHhea, hhea_table(f.number_of_h_metrics)});
  if (!f.omit_maxp) t.push_back({tags::kMaxp, maxp_table(f.num_glyphs)});
  // glyf and loca are left out together, so omit_glyf also removes loca.
  if (!f.omit_glyf) {
    t.push_back({tags::kGlyf, f.glyf});
    t.push_back({tags::kLoca, f.loca});
  }
  if (!f.hmtx_first) t.push_back(hmtx);
  Woff2Spec spec;
  spec.tables = t;
  return build_woff2(spec);
}

Result<ByteBuffer, DecodeError> decode(const Bytes& b) { return decode_woff2(b); }

TEST(TransformedHmtx, EachFlagCombinationRebuildsThePlainTable) {
  for (uint8_t flags : {1, 2, 3}) {
    for (bool hmtx_first : {false, true}) {
      FontSpec f;
      f.hmtx = transformed_hmtx(flags);
      f.hmtx_first = hmtx_first;
      Result<ByteBuffer, DecodeError> r = decode(woff2(f));
      // ASSERT leaves the test on failure, so r->bytes() below is reached only with a decoded
      // font.
      ASSERT_TRUE(r) << r.error().display_text();
      EXPECT_EQ(check_single_font(r->bytes())["hmtx"], kPlainHmtx) << int(flags) << hmtx_first;
    }
  }
}

// With numberOfHMetrics equal to numGlyphs the trailing array has no entries, so flags 1 leaves
// bit 1 clear without storing anything for it: 1 + 3 * 2 = 7 bytes. The bearing 7 of glyph 2 now
// sits in a full metric, and the result is 12 bytes instead of 10.
TEST(TransformedHmtx, EveryMetricFullAndNoTrailingBearings) {
  FontSpec f;
  f.number_of_h_metrics = 3;
  f.hmtx = Builder().u8(1).u16(500).u16(600).u16(700);  // lsb array left out
  Result<ByteBuffer, DecodeError> r = decode(woff2(f));
  ASSERT_TRUE(r) << r.error().display_text();
  EXPECT_EQ(check_single_font(r->bytes())["hmtx"], (Bytes(Builder().u16(500).i16(-5).u16(600).i16(0).u16(700).i16(7))));
}

// A stored table longer than its flags and counts need: what follows the
// arrays is ignored, and the rebuilt table has the length that hhea and maxp
// give. One case stores one advance width more than numberOfHMetrics counts,
// as a table made for numberOfHMetrics 3 and then given a hhea that says 2.
TEST(TransformedHmtx, BytesPastWhatTheCountsNeedAreIgnored) {
  for (uint8_t flags : {1, 2, 3}) {
    // 0x02BC is 700, so flags 3 with these two bytes looks just like a table with a third advance
    // width. It is then 7 bytes long, the same as a plain flags 1 table, so the length alone
    // cannot tell which arrays are stored.
    for (const Bytes& extra : {Bytes{0}, Bytes{0x02, 0xBC}, Bytes(1000, 0xA5)}) {
      FontSpec f;
      f.hmtx = transformed_hmtx(flags);
      f.hmtx.insert(f.hmtx.end(), extra.begin(), extra.end());
      Result<ByteBuffer, DecodeError> r = decode(woff2(f));
      ASSERT_TRUE(r) << r.error().display_text();
      EXPECT_EQ(check_single_font(r->bytes())["hmtx"], kPlainHmtx) << int(flags) << " + " << extra.size();
    }
  }
  FontSpec f;
  f.hmtx = Builder().u8(3).u16(500).u16(600).u16(700);  // three advance widths, numberOfHMetrics 2
  Result<ByteBuffer, DecodeError> r = decode(woff2(f));
  ASSERT_TRUE(r) << r.error().display_text();
  EXPECT_EQ(check_single_font(r->bytes())["hmtx"], kPlainHmtx);
}

// The hmtx bytes remain a valid flags 3 table, so the version alone causes the refusal. The code
// is Unsupported, unlike the Invalid expected for damaged data.
TEST(TransformedHmtx, ReservedVersionsStayUnsupported) {
  for (uint8_t version : {2, 3}) {
    FontSpec f;
    f.hmtx_version = version;
    Result<ByteBuffer, DecodeError> r = decode(woff2(f));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), ErrorCode::Unsupported);
    EXPECT_EQ(r.error().display_text(), "Unsupported feature: transformed hmtx table");
  }
}

TEST(TransformedHmtx, RefusesWhatCannotBeRebuilt) {
  struct Case {
    std::string name;
    FontSpec font;
    std::string text;
  };
  std::vector<Case> cases;
  // Starts from a fresh default font for each case, so one change cannot leak into the next.
  auto with = [](auto change) {
    FontSpec f;
    change(f);
    return f;
  };
  // All 11 bytes are present, so the flags are the only thing to refuse.
  cases.push_back({"no flag bit", with([](FontSpec& f) { f.hmtx = transformed_hmtx(0); }),
                   "Invalid transformed hmtx flags"});
  cases.push_back({"reserved flag bit", with([](FontSpec& f) { f.hmtx[0] = 0x07; }), "Invalid transformed hmtx flags"});
  cases.push_back({"empty table", with([](FontSpec& f) { f.hmtx.clear(); }),
                   "Transformed hmtx table has the wrong length"});
  // Flags 3 with two advance widths needs 1 + 2 * 2 = 5 bytes, and 4 remain.
  cases.push_back({"one byte short", with([](FontSpec& f) { f.hmtx.pop_back(); }),
                   "Transformed hmtx table has the wrong length"});
  cases.push_back({"numberOfHMetrics 0", with([](FontSpec& f) { f.number_of_h_metrics = 0; }),
                   "Invalid numberOfHMetrics for transformed hmtx"});
  // Four widths would also need 9 bytes where 5 are stored. The expected text therefore requires
  // the counts to be checked before the length.
  cases.push_back({"numberOfHMetrics above numGlyphs", with([](FontSpec& f) { f.number_of_h_metrics = 4; }),
                   "Invalid numberOfHMetrics for transformed hmtx"});
  cases.push_back({"no hhea", with([](FontSpec& f) { f.omit_hhea = true; }), "missing hhea table for transformed hmtx"});
  cases.push_back({"no maxp", with([](FontSpec& f) { f.omit_maxp = true; }), "missing maxp table for transformed hmtx"});
  cases.push_back({"no glyf", with([](FontSpec& f) { f.omit_glyf = true; }), "missing glyf table for transformed hmtx"});
  cases.push_back({"no head for the loca format", with([](FontSpec& f) { f.omit_head = true; }),
                   "missing head table for transformed hmtx"});
  // Four glyphs need five loca entries, and loca_table() has four. The hmtx still has the right
  // length, since flags 3 stores nothing for the glyphs past numberOfHMetrics.
  cases.push_back({"loca covers fewer glyphs", with([](FontSpec& f) {
                     f.num_glyphs = 4;
                     f.hmtx = Builder().u8(3).u16(500).u16(600);
                   }),
                   "loca table does not cover every glyph"});
  // The last entry, 20, means byte 40, while glyf has 24.
  cases.push_back({"loca past glyf", with([](FontSpec& f) { f.loca = Builder().u16(0).u16(6).u16(6).u16(20); }),
                   "loca table points outside the glyf table"});
  // Glyph 0 gets bytes 0 to 4. Its xMin at bytes 2 and 3 would still fit, but the glyph is refused
  // because a glyph header takes 10 bytes.
  cases.push_back({"glyph shorter than its header", with([](FontSpec& f) { f.loca = Builder().u16(0).u16(2).u16(2).u16(12); }),
                   "loca table points outside the glyf table"});
  for (const Case& c : cases) {
    Result<ByteBuffer, DecodeError> r = decode(woff2(c.font));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display_text(), c.text) << c.name;
    EXPECT_EQ(r.error().code(), ErrorCode::Invalid) << c.name;
  }
}

// A collection of two fonts with glyf tables of their own that share one
// transformed hmtx (flags 3) and head. Font A has the glyf above (xMin -5,
// empty, 7); font B one whose xMin are -9, empty, 3, and a hhea and maxp of
// its own with the given counts.
struct SharedHmtx {
  // Both counts default to those of font A, so the fonts agree unless a test changes one.
  uint16_t b_number_of_h_metrics = 2;
  uint16_t b_num_glyphs = 3;
  bool b_first = false;  // font B comes first in the collection
};

Bytes shared_hmtx_collection(const SharedHmtx& c) {
  Builder glyf_b;
  // Same record sizes as glyf_table(), so loca_table() fits this glyf as well.
  glyf_b.i16(1).i16(-9).i16(0).i16(10).i16(10).u16(0);
  glyf_b.i16(1).i16(3).i16(1).i16(20).i16(20).u16(0);
  Woff2Spec spec;
  spec.flavor = flavors::kCollection;
  spec.tables = {
      {tags::kHead, head_table(0)},                          // 0
      {tags::kHhea, hhea_table(2)},                          // 1
      {tags::kMaxp, maxp_table(3)},                          // 2
      {tags::kGlyf, glyf_table()},                           // 3
      {tags::kLoca, loca_table()},                           // 4
      {tags::kGlyf, glyf_b},                                 // 5
      {tags::kLoca, loca_table()},                           // 6
      {tags::kHmtx, transformed_hmtx(3), true},              // 7
      {tags::kHhea, hhea_table(c.b_number_of_h_metrics)},    // 8
      {tags::kMaxp, maxp_table(c.b_num_glyphs)},             // 9
  };
  // These are positions in spec.tables: adding or moving a row there means renumbering both lists.
  // The fonts have 0 (head) and 7 (hmtx) in common.
  const std::vector<uint16_t> a = {0, 1, 2, 3, 4, 7}, b = {0, 8, 9, 5, 6, 7};
  Builder dir;
  dir.u32(0x00010000).u255(2);  // version, numFonts
  // Only the order of the fonts changes, not that of the tables. With b_first, the first font uses
  // glyf 5 although glyf 3 is stored before it.
  for (const std::vector<uint16_t>* font : c.b_first ? std::array{&b, &a} : std::array{&a, &b}) {
    dir.u255(static_cast<uint16_t>(font->size())).tag(flavors::kTrueType);
    for (uint16_t i : *font) dir.u255(i);
  }
  spec.collection_directory = dir;
  return build_woff2(spec);
}

// The hmtx table of each font of a decoded collection.
std::vector<Bytes> hmtx_of_each_font(std::span<const uint8_t> file) {
  std::vector<Bytes> out;
  for (uint32_t f = 0; f < load_u32_unchecked(file.data() + 8); ++f) {
    for (const ParsedTable& t : check_offset_table(file, load_u32_unchecked(file.data() + 12 + 4 * f))) {
      if (t.tag == "hmtx") out.emplace_back(file.begin() + t.offset, file.begin() + t.offset + t.length);
    }
  }
  return out;
}

// One shared table can hold only one set of bearings, so both fonts get those of whichever comes
// first: -5, 0, 7 with A in front, -9, 0, 3 with B.
TEST(TransformedHmtx, SharedOverGlyfTablesOfTheirOwnIsRebuiltFromTheFirstFontsGlyf) {
  const Bytes from_b = Builder().u16(500).i16(-9).u16(600).i16(0).i16(3);
  for (bool b_first : {false, true}) {
    SharedHmtx c;
    c.b_first = b_first;
    Result<ByteBuffer, DecodeError> r = decode(shared_hmtx_collection(c));
    ASSERT_TRUE(r) << r.error().display_text();
    const Bytes& want = b_first ? from_b : kPlainHmtx;
    EXPECT_EQ(hmtx_of_each_font(r->bytes()), (std::vector<Bytes>{want, want})) << b_first;
  }
}

// The counts fix the size of the rebuilt table: 2 metrics and 3 glyphs give 10 bytes, while 1 and
// 3, or 2 and 2, give 8. No single table suits both fonts. Each case changes one count, so the
// message must name that one.
TEST(TransformedHmtx, SharedByFontsThatDisagreeOnItsCountsIsRefused) {
  SharedHmtx metrics;
  metrics.b_number_of_h_metrics = 1;
  SharedHmtx glyphs;
  glyphs.b_num_glyphs = 2;
  const std::pair<SharedHmtx, const char*> cases[] = {
      {metrics, "fonts that share a transformed hmtx table differ in numberOfHMetrics"},
      {glyphs, "fonts that share a transformed hmtx table differ in numGlyphs"},
  };
  for (const auto& [c, text] : cases) {
    Result<ByteBuffer, DecodeError> r = decode(shared_hmtx_collection(c));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().display_text(), text);
    EXPECT_EQ(r.error().code(), ErrorCode::Invalid);
  }
}

}  // namespace
}  // namespace unwoff2::test
