// The transformed glyf decoder: the triplet rows, glyph reconstruction, the
// loca formats and every way a table can be refused, on hand-built tables.
#include "glyf/glyf_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/cpu.h"
#include "decode/decode_woff2.h"
#include "glyf_builder.h"
#include "glyf/triplet_table.h"
#include "sfnt_check.h"

namespace unwoff2::test {
namespace {

Bytes to_bytes(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

struct Decoded {
  Bytes glyf;
  Bytes loca;
};

// The glyph loops that this CPU runs: each case is decoded with each.
std::vector<const PointLoopEntry*> glyph_loops() {
  std::vector<const PointLoopEntry*> loops;
  for (const PointLoopEntry* loop : point_loops()) {
    if (cpu_has(loop->level)) loops.push_back(loop);
  }
  return loops;
}

Result<Decoded, Error> decode(const Bytes& table, uint64_t max_glyf_size = UINT32_MAX,
                                        const PointLoopEntry& loop = point_loop_in_use()) {
  ByteBuffer glyf;
  Result<ByteBuffer, Error> loca = decode_glyf(table, glyf, max_glyf_size, loop);
  if (!loca) return Fail{loca.error()};
  return Decoded{to_bytes(glyf.bytes()), to_bytes(loca->bytes())};
}

// The error text, or "(decoded)", so that a mismatch prints readably.
std::string outcome(const Bytes& table, uint64_t max_glyf_size = UINT32_MAX, const PointLoopEntry& loop = point_loop_in_use()) {
  Result<Decoded, Error> r = decode(table, max_glyf_size, loop);
  return r ? std::string("(decoded)") : std::string(text(r.error()));
}

Bytes padded(Bytes b) {
  while (b.size() % 4 != 0) b.push_back(0);
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---------------------------------------------------------------------------
// Triplet table

// The rows as an encoder lays them out: band by band, each band walking its
// delta bases with the y base moving fastest, each base taking the sign
// quadrants in the order (-,-), (+,-), (-,+), (+,+).
std::vector<Triplet> rows_in_encoder_order() {
  struct Quadrant {
    bool x_negative, y_negative;
  };
  const Quadrant quadrants[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  std::vector<Triplet> rows;
  for (uint16_t dy = 0; dy <= 1024; dy += 256)  // y only: the x column is unused and counts as +
    for (bool negative : {true, false}) rows.push_back({1, 0, 8, 0, dy, false, negative});
  for (uint16_t dx = 0; dx <= 1024; dx += 256)  // x only
    for (bool negative : {true, false}) rows.push_back({1, 8, 0, dx, 0, negative, false});
  for (uint16_t dx : {1, 17, 33, 49})
    for (uint16_t dy : {1, 17, 33, 49})
      for (Quadrant q : quadrants) rows.push_back({1, 4, 4, dx, dy, q.x_negative, q.y_negative});
  for (uint16_t dx : {1, 257, 513})
    for (uint16_t dy : {1, 257, 513})
      for (Quadrant q : quadrants) rows.push_back({2, 8, 8, dx, dy, q.x_negative, q.y_negative});
  for (Quadrant q : quadrants) rows.push_back({3, 12, 12, 0, 0, q.x_negative, q.y_negative});
  for (Quadrant q : quadrants) rows.push_back({4, 16, 16, 0, 0, q.x_negative, q.y_negative});
  return rows;
}

TEST(TripletTable, EveryRowMatchesTheEncoderLayout) {
  const std::vector<Triplet> expected = rows_in_encoder_order();
  ASSERT_EQ(expected.size(), kTripletTable.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Triplet& e = expected[i];
    const Triplet& t = kTripletTable[i];
    EXPECT_EQ(t.data_bytes, e.data_bytes) << "row " << i;
    EXPECT_EQ(t.x_bits, e.x_bits) << "row " << i;
    EXPECT_EQ(t.y_bits, e.y_bits) << "row " << i;
    EXPECT_EQ(t.delta_x, e.delta_x) << "row " << i;
    EXPECT_EQ(t.delta_y, e.delta_y) << "row " << i;
    EXPECT_EQ(t.x_negative, e.x_negative) << "row " << i;
    EXPECT_EQ(t.y_negative, e.y_negative) << "row " << i;
  }
}

struct TripletCase {
  const char* name;
  uint8_t flag;
  Bytes data;
  int16_t dx, dy;  // the point, which is also its glyph's computed box
  uint8_t out_flag;
  Bytes x_bytes, y_bytes;
};

// Each case is the only point of a glyph, so the output is the 14 bytes of
// header, end point and instruction length, then one flag, x and y bytes.
TEST(TripletDecoding, EachBandReadsItsBitsBasesAndSigns) {
  const TripletCase cases[] = {
      {"row 0: dy -5", 0x00, {0x05}, 0, -5, 0x15, {}, {0x05}},
      {"row 1 off curve: dy +5", 0x81, {0x05}, 0, 5, 0x34, {}, {0x05}},
      {"row 1: dy +255, the longest short delta", 0x01, {0xFF}, 0, 255, 0x35, {}, {0xFF}},
      {"row 3: dy +256 takes two bytes", 0x03, {0x00}, 0, 256, 0x11, {}, {0x01, 0x00}},
      {"row 9: dy +1024 + 16", 0x09, {0x10}, 0, 1040, 0x11, {}, {0x04, 0x10}},
      {"row 10: dx -5", 0x0A, {0x05}, -5, 0, 0x23, {0x05}, {}},
      {"row 10: dx -255", 0x0A, {0xFF}, -255, 0, 0x23, {0xFF}, {}},
      {"row 12: dx -256 takes two bytes", 0x0C, {0x00}, -256, 0, 0x21, {0xFF, 0x00}, {}},
      {"row 19: dx +1024 + 255", 0x13, {0xFF}, 1279, 0, 0x21, {0x04, 0xFF}, {}},
      {"row 20: dx -1 dy -1", 0x14, {0x00}, -1, -1, 0x07, {0x01}, {0x01}},
      {"row 23: x high nibble, y low", 0x17, {0x2F}, 3, 16, 0x37, {0x03}, {0x10}},
      {"row 37: x base 17, x+ y-", 0x25, {0x12}, 18, -3, 0x17, {0x12}, {0x03}},
      {"row 83: both bases 49", 0x53, {0xFF}, 64, 64, 0x37, {0x40}, {0x40}},
      {"row 84: dx -1 dy -1", 0x54, {0x00, 0x00}, -1, -1, 0x07, {0x01}, {0x01}},
      {"row 89: y base 257, x+ y-", 0x59, {0x02, 0x03}, 3, -260, 0x13, {0x03}, {0xFE, 0xFC}},
      {"row 119: both bases 513", 0x77, {0xFF, 0xFF}, 768, 768, 0x01, {0x03, 0x00}, {0x03, 0x00}},
      {"row 121: 12 + 12 bits, x+ y-", 0x79, {0x12, 0x34, 0x56}, 0x123, -0x456, 0x01, {0x01, 0x23}, {0xFB, 0xAA}},
      {"row 127: 16 + 16 bits", 0x7F, {0x12, 0x34, 0x56, 0x78}, 0x1234, 0x5678, 0x01, {0x12, 0x34}, {0x56, 0x78}},
      {"row 124: dx -1 dy -1", 0x7C, {0x00, 0x01, 0x00, 0x01}, -1, -1, 0x07, {0x01}, {0x01}},
      {"row 127: 65535 wraps to -1", 0x7F, {0xFF, 0xFF, 0x00, 0x00}, -1, 0, 0x23, {0x01}, {}},
  };
  for (const TripletCase& c : cases) {
    Result<Decoded, Error> r = decode(glyf_table({simple_glyph({{PointSpec{c.flag, c.data}}})}));
    ASSERT_TRUE(r) << c.name << ": " << text(r.error());
    Builder expected;
    expected.i16(1).i16(c.dx).i16(c.dy).i16(c.dx).i16(c.dy);  // numberOfContours, box
    expected.u16(0).u16(0);                                   // endPtsOfContours, instructionLength
    expected.u8(c.out_flag).bytes(c.x_bytes).bytes(c.y_bytes);
    EXPECT_EQ(r->glyf, padded(expected)) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Glyphs that decode

struct GlyfCase {
  std::string name;
  Bytes table;
  Bytes glyf;
  Bytes loca;
};

// The 15-byte glyph of one point at the origin: header, one end point, no
// instructions, one flag and no coordinate bytes.
Bytes origin_glyph() {
  Builder b;
  b.i16(1).zeros(8).u16(0).u16(0).u8(0x31);
  return b;
}

std::vector<GlyfCase> glyf_cases() {
  std::vector<GlyfCase> cases;
  {
    TransformedGlyf t = transform({});
    EXPECT_EQ(t.table().size(), 36u);
    cases.push_back({"no glyphs, short loca", t.table(), {}, {0, 0}});
    t.index_format = 1;
    cases.push_back({"no glyphs, long loca", t.table(), {}, {0, 0, 0, 0}});
  }
  {
    Bytes table = glyf_table({empty_glyph(), empty_glyph(), empty_glyph()});
    EXPECT_EQ(table.size(), 46u);
    cases.push_back({"three empty glyphs", table, {}, Bytes(8, 0)});
  }
  {
    // Points (10, -5) and (-3, 20).
    GlyphSpec g = simple_glyph({{on(10, -5), on(-13, 25)}});
    Builder glyph;
    glyph.i16(1).i16(-3).i16(-5).i16(10).i16(20);  // numberOfContours, computed box
    glyph.u16(1).u16(0);                           // endPtsOfContours, instructionLength
    glyph.u8(0x17).u8(0x27).u8(10).u8(13).u8(5).u8(25);
    cases.push_back({"computed box", glyf_table({g}), glyph, {0, 0, 0, 10}});

    g.bbox = Box{1, 2, 3, 4};
    Builder stored;
    stored.i16(1).i16(1).i16(2).i16(3).i16(4).u16(1).u16(0).u8(0x17).u8(0x27).u8(10).u8(13).u8(5).u8(25);
    cases.push_back({"stored box taken as it stands", glyf_table({g}), stored, {0, 0, 0, 10}});
  }
  {
    // The box starts at the first point even when a 0-point contour comes first.
    Builder glyph;
    glyph.i16(3).i16(5).i16(7).i16(5).i16(7);  // numberOfContours, box
    glyph.u16(0xFFFF).u16(0).u16(0);           // a first empty contour ends at 65535, a later one repeats
    glyph.u16(0).u8(0x37).u8(5).u8(7);
    cases.push_back(
        {"0-point contours", glyf_table({simple_glyph({{}, {on(5, 7)}, {}})}), padded(glyph), {0, 0, 0, 12}});

    Builder none;
    none.i16(1).zeros(8).u16(0xFFFF).u16(0);
    cases.push_back({"one contour of 0 points", glyf_table({simple_glyph({{}})}), padded(none), {0, 0, 0, 8}});
  }
  {
    // Two contours, an off-curve point with a long y delta, instructions.
    GlyphSpec g = simple_glyph({{on(1, 1)}, {off(0, -300)}}, {0xAA, 0xBB, 0xCC});
    Builder glyph;
    glyph.i16(2).i16(1).i16(-299).i16(1).i16(1);
    glyph.u16(0).u16(1).u16(3).u8(0xAA).u8(0xBB).u8(0xCC);
    glyph.u8(0x37).u8(0x10).u8(1).u8(1).i16(-300);
    cases.push_back({"two contours and instructions", glyf_table({g}), padded(glyph), {0, 0, 0, 14}});
  }
  {
    GlyphSpec plain = simple_glyph({{on(1, 2)}});
    GlyphSpec overlapping = simple_glyph({{on(1, 2), off(3, 4)}});
    overlapping.overlap = true;
    Builder glyphs;
    glyphs.i16(1).i16(1).i16(2).i16(1).i16(2).u16(0).u16(0).u8(0x37).u8(1).u8(2).zeros(3);
    glyphs.i16(1).i16(1).i16(2).i16(4).i16(6).u16(1).u16(0).u8(0x77).u8(0x76).u8(1).u8(3).u8(2).u8(4);
    TransformedGlyf t = transform({plain, overlapping});
    EXPECT_EQ(t.option_flags, 1);
    EXPECT_EQ(t.overlap_bitmap, Bytes{0x40});  // one byte, the last part of the table
    cases.push_back({"overlap bit on the second glyph", t.table(), glyphs, {0, 0, 0, 10, 0, 20}});

    // Without the option flag the same glyphs carry no overlap flag, and the
    // bitmap bytes are left unread after the last part.
    Builder plain_glyphs;
    plain_glyphs.i16(1).i16(1).i16(2).i16(1).i16(2).u16(0).u16(0).u8(0x37).u8(1).u8(2).zeros(3);
    plain_glyphs.i16(1).i16(1).i16(2).i16(4).i16(6).u16(1).u16(0).u8(0x37).u8(0x36).u8(1).u8(3).u8(2).u8(4);
    t.option_flags = 0;
    cases.push_back({"overlap bitmap without its option flag", t.table(), plain_glyphs, {0, 0, 0, 10, 0, 20}});
    t = transform({plain, plain});
    t.option_flags = 1;
    t.overlap_bitmap = {0x00};
    Builder clear;
    clear.i16(1).i16(1).i16(2).i16(1).i16(2).u16(0).u16(0).u8(0x37).u8(1).u8(2).zeros(3);
    clear.i16(1).i16(1).i16(2).i16(1).i16(2).u16(0).u16(0).u8(0x37).u8(1).u8(2).zeros(3);
    cases.push_back({"overlap bitmap with clear bits", t.table(), clear, {0, 0, 0, 10, 0, 20}});
  }
  {
    // WE_HAVE_INSTRUCTIONS only on the first of two components; 301
    // instruction bytes take the two-byte 255UInt16 form (FF 30).
    Builder components;
    components.u16(0x0120).u16(7).u8(1).u8(2);  // WE_HAVE_INSTRUCTIONS | MORE_COMPONENTS
    components.u16(0x0000).u16(8).u8(3).u8(4);
    GlyphSpec g = composite_glyph(components);
    Bytes instructions(301, 0);
    for (size_t i = 0; i < instructions.size(); ++i) instructions[i] = static_cast<uint8_t>(i);
    g.instructions = instructions;
    TransformedGlyf t = transform({g});
    EXPECT_EQ(t.streams[kGlyphStream], (Bytes{0xFF, 0x30}));
    Builder glyph;
    glyph.i16(-1).i16(-1).i16(-2).i16(300).i16(400).bytes(components.get()).u16(301).bytes(instructions);
    cases.push_back({"composite instructions flagged on an early component", t.table(), padded(glyph),
                     {0, 0, 0, 164}});
  }
  for (int16_t n : {-2, INT16_MIN}) {
    Builder components;
    components.u16(0x0000).u16(5).u8(0).u8(0);
    GlyphSpec g = composite_glyph(components, Box{0, 0, 10, 10});
    g.n_contours = n;
    Builder glyph;
    glyph.i16(-1).i16(0).i16(0).i16(10).i16(10).bytes(components.get());
    cases.push_back({"contour count " + std::to_string(n) + " written as -1", glyf_table({g}), padded(glyph),
                     {0, 0, 0, 8}});
  }
  {
    // 15 bytes, 1 pad byte: the next glyph starts 16 bytes on.
    const std::vector<GlyphSpec> glyphs = {simple_glyph({{PointSpec{0x00, {0x00}}}}), empty_glyph(),
                                           simple_glyph({{PointSpec{0x00, {0x00}}}})};
    const Bytes glyf = concat({origin_glyph(), {0}, origin_glyph(), {0}});
    cases.push_back({"index_format 0: short loca", glyf_table(glyphs, 0), glyf, {0, 0, 0, 8, 0, 8, 0, 16}});
    const Bytes long_loca = {0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 32};
    cases.push_back({"index_format 1: long loca", glyf_table(glyphs, 1), glyf, long_loca});
    cases.push_back({"index_format 2: long loca", glyf_table(glyphs, 2), glyf, long_loca});
    Bytes trailing = glyf_table(glyphs, 0);
    trailing.insert(trailing.end(), {0xDE, 0xAD});
    cases.push_back({"bytes after the last part", trailing, glyf, {0, 0, 0, 8, 0, 8, 0, 16}});
  }
  {
    // Glyph 9, a composite, is refused unless its bbox bit is found in the
    // bitmap's second byte.
    std::vector<GlyphSpec> glyphs(9, empty_glyph());
    Builder components;
    components.u16(0x0000).u16(1).u8(0).u8(0);
    glyphs.push_back(composite_glyph(components, Box{0, 0, 1, 1}));
    TransformedGlyf t = transform(glyphs);
    EXPECT_EQ(Bytes(t.streams[kBboxStream].begin(), t.streams[kBboxStream].begin() + 4), (Bytes{0, 0x40, 0, 0}));
    Builder glyph;
    glyph.i16(-1).i16(0).i16(0).i16(1).i16(1).bytes(components.get());
    Bytes loca(20, 0);
    loca.insert(loca.end(), {0, 8});
    cases.push_back({"glyph 9's bbox bit", t.table(), padded(glyph), loca});
  }
  return cases;
}

TEST(GlyfDecoder, RebuildsEachGlyphAndItsLoca) {
  for (const PointLoopEntry* loop : glyph_loops()) {
    for (const GlyfCase& c : glyf_cases()) {
      Result<Decoded, Error> r = decode(c.table, UINT32_MAX, *loop);
      ASSERT_TRUE(r) << c.name << ", " << simd_level_name(loop->level) << ": " << text(r.error());
      EXPECT_EQ(r->glyf, c.glyf) << c.name << ", " << simd_level_name(loop->level);
      EXPECT_EQ(r->loca, c.loca) << c.name << ", " << simd_level_name(loop->level);
    }
  }
}

// One component of the given flags, then a last plain one: a wrong size for
// the first misplaces the second and the glyph no longer decodes as stored.
TEST(GlyfDecoder, CompositeComponentSizeFollowsItsArgumentAndScaleFlags) {
  const struct {
    uint16_t flags;
    size_t rest;  // bytes after the flags
  } forms[] = {
      {0x0000, 4},   // byte arguments
      {0x0001, 6},   // ARG_1_AND_2_ARE_WORDS
      {0x0008, 6},   // WE_HAVE_A_SCALE
      {0x0009, 8},   // words and a scale
      {0x0040, 8},   // WE_HAVE_AN_X_AND_Y_SCALE
      {0x0041, 10},  // words and an x and y scale
      {0x0080, 12},  // WE_HAVE_A_TWO_BY_TWO
      {0x0081, 14},  // words and a two by two
      {0x0048, 6},   // a scale and an x and y scale: the scale alone counts
      {0x00C0, 8},   // an x and y scale and a two by two: the x and y scale counts
      {0x0088, 6},   // a scale and a two by two
      {0x1A06, 4},   // bits that change no size are copied
  };
  for (const auto& form : forms) {
    Builder components;
    components.u16(form.flags | 0x0020);  // MORE_COMPONENTS
    for (size_t i = 0; i < form.rest; ++i) components.u8(static_cast<uint8_t>(0x10 + i));
    components.u16(0x0000).u8(0xA0).u8(0xA1).u8(0xA2).u8(0xA3);
    Result<Decoded, Error> r = decode(glyf_table({composite_glyph(components)}));
    ASSERT_TRUE(r) << std::hex << form.flags << ": " << text(r.error());
    Builder glyph;
    glyph.i16(-1).i16(-1).i16(-2).i16(300).i16(400).bytes(components.get());
    EXPECT_EQ(r->glyf, padded(glyph)) << std::hex << form.flags;
  }
}

// The end points are the running sums of the point counts, modulo 2^16,
// whether the counts are read eight or four at a time or one by one; a
// count of two or three bytes (253 and up) sends the rest one by one.
TEST(GlyfDecoder, EndPointsAreTheRunningSumsOfThePointCounts) {
  auto repeat = [](size_t n, uint16_t count) { return std::vector<uint16_t>(n, count); };
  auto join = [](std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    std::vector<uint16_t> counts;
  } cases[] = {
      {"20 contours of 4 points", repeat(20, 4)},
      {"21 contours of 1 to 21 points", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
      {"0-point contours first and inside a group", {0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 0, 4, 5}},
      {"252, the longest one-byte count", repeat(13, 252)},
      {"253 first", join({253}, repeat(12, 1))},
      {"300 fourth of eight", {1, 2, 3, 300, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"506 eighth of eight", {1, 2, 3, 4, 5, 6, 7, 506, 9, 10, 11, 12}},
      {"1000 in the group of four", {1, 2, 3, 4, 5, 6, 7, 8, 9, 1000, 11, 12, 13}},
      {"65535 last", join(repeat(12, 1), {65535})},
      {"end points that pass 65535 inside a group", join(repeat(260, 252), repeat(12, 7))},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<PointSpec>> contours;
    Bytes ends;
    uint16_t last = 0xFFFF;
    for (uint16_t count : c.counts) {
      contours.emplace_back(count, PointSpec{0x00, {0x00}});
      last = static_cast<uint16_t>(last + count);
      ends.push_back(static_cast<uint8_t>(last >> 8));
      ends.push_back(static_cast<uint8_t>(last));
    }
    const Bytes table = glyf_table({simple_glyph(contours)});
    for (const PointLoopEntry* loop : glyph_loops()) {
      Result<Decoded, Error> r = decode(table, UINT32_MAX, *loop);
      ASSERT_TRUE(r) << c.name << ", " << simd_level_name(loop->level) << ": " << text(r.error());
      ASSERT_GE(r->glyf.size(), 10 + ends.size()) << c.name << ", " << simd_level_name(loop->level);
      EXPECT_EQ(Bytes(r->glyf.begin() + 10, r->glyf.begin() + 10 + ends.size()), ends) << c.name << ", " << simd_level_name(loop->level);
    }
  }
}

// ---------------------------------------------------------------------------
// Tables that are refused

struct FailureCase {
  std::string name;
  Bytes table;
  Error error;
};

Bytes cut_stream(const std::vector<GlyphSpec>& glyphs, Stream stream, size_t size) {
  TransformedGlyf t = transform(glyphs);
  EXPECT_LT(size, t.streams[stream].size());
  t.streams[stream].resize(size);
  return t.table();
}

std::vector<FailureCase> failure_cases() {
  using E = Error;
  std::vector<FailureCase> cases;
  auto add = [&cases](std::string name, Bytes table, E error) {
    cases.push_back({std::move(name), std::move(table), error});
  };
  TransformedGlyf t;

  // The parts against the table.
  const Bytes header = glyf_table({});
  add("empty table", {}, E::StreamTruncated);
  add("35 bytes", Bytes(header.begin(), header.end() - 1), E::StreamTruncated);
  const std::vector<GlyphSpec> one_empty = {empty_glyph()};
  t = transform(one_empty);
  t.size_override[kInstructionStream] = 1;
  add("a size one past the table", t.table(), E::StreamTruncated);
  t = transform({});
  t.size_override[kNContourStream] = 0xFFFFFFFF;
  t.size_override[kNPointsStream] = 1;
  add("sizes that wrap in 32 bits", t.table(), E::StreamTruncated);
  for (auto& size : t.size_override) size = 0xFFFFFFFF;
  add("every size at its largest", t.table(), E::StreamTruncated);
  // The bitmap's 4 bytes are still in the table: only the size is short.
  for (uint32_t size : {0u, 3u}) {
    t = transform(one_empty);
    t.size_override[kBboxStream] = size;
    add("bboxStreamSize " + std::to_string(size) + " below the bitmap", t.table(), E::StreamTruncated);
  }
  // The overlap bitmap takes whole bytes: 1 for one glyph, 2 for nine.
  t = transform(one_empty);
  t.option_flags = 1;
  add("overlap bitmap missing", t.table(), E::StreamTruncated);
  t = transform(std::vector<GlyphSpec>(9, empty_glyph()));
  t.option_flags = 1;
  t.overlap_bitmap = {0xFF};
  add("overlap bitmap of 1 byte for 9 glyphs", t.table(), E::StreamTruncated);

  // A read past the end of each stream.
  add("contour counts", cut_stream({empty_glyph(), empty_glyph()}, kNContourStream, 3), E::StreamTruncated);
  add("point counts", cut_stream({simple_glyph({{on(1, 1)}, {on(1, 1)}})}, kNPointsStream, 1), E::StreamTruncated);
  t = transform({simple_glyph({{on(1, 1)}})});
  t.streams[kNPointsStream] = {253, 0};
  add("a point count cut inside its 255UInt16", t.table(), E::StreamTruncated);
  add("flags", cut_stream({simple_glyph({{on(1, 1), on(1, 1), on(1, 1)}})}, kFlagStream, 2), E::StreamTruncated);
  // 4 coordinate bytes, then the instruction length 300 as FF 2F.
  const std::vector<GlyphSpec> one_point = {simple_glyph({{on(300, 300)}}, Bytes(300, 0xB0))};
  add("coordinates", cut_stream(one_point, kGlyphStream, 3), E::StreamTruncated);
  add("instruction length missing", cut_stream(one_point, kGlyphStream, 4), E::StreamTruncated);
  add("instruction length cut inside its 255UInt16", cut_stream(one_point, kGlyphStream, 5), E::StreamTruncated);
  add("instructions", cut_stream(one_point, kInstructionStream, 299), E::StreamTruncated);
  GlyphSpec boxed = simple_glyph({{on(1, 1)}});
  boxed.bbox = Box{0, 0, 1, 1};
  add("a stored box", cut_stream({boxed}, kBboxStream, 4 + 7), E::StreamTruncated);

  Builder words;
  words.u16(0x0001).u16(3).i16(-500).i16(500);  // ARG_1_AND_2_ARE_WORDS
  const std::vector<GlyphSpec> composite = {composite_glyph(words)};
  add("composite flags", cut_stream(composite, kCompositeStream, 1), E::StreamTruncated);
  add("a component", cut_stream(composite, kCompositeStream, 7), E::StreamTruncated);
  Builder more;
  more.u16(0x0020).u16(3).u8(0).u8(0);  // MORE_COMPONENTS, and nothing after
  add("a component promised but missing", glyf_table({composite_glyph(more)}), E::StreamTruncated);
  add("a composite box", cut_stream(composite, kBboxStream, 4 + 6), E::StreamTruncated);
  Builder instructed;
  instructed.u16(0x0100).u16(3).u8(0).u8(0);  // WE_HAVE_INSTRUCTIONS
  GlyphSpec hinted = composite_glyph(instructed);
  hinted.instructions = Bytes{1, 2, 3};
  add("composite instruction length", cut_stream({hinted}, kGlyphStream, 0), E::StreamTruncated);
  add("composite instructions", cut_stream({hinted}, kInstructionStream, 2), E::StreamTruncated);

  GlyphSpec unboxed = composite_glyph(words);
  unboxed.bbox.reset();
  add("composite without a box", glyf_table({unboxed}), E::CompositeWithoutBbox);

  // Bytes left over once every glyph is read.
  GlyphSpec empty_with_box = empty_glyph();
  empty_with_box.bbox = Box{0, 0, 0, 0};
  add("a box stored for an empty glyph", glyf_table({empty_with_box}), E::ExtraData);
  const std::vector<GlyphSpec> mixed = {simple_glyph({{on(1, 1)}}, {0xB0}), composite.front()};
  const char* stream_names[kStreamCount] = {"contour-count", "point-count", "flag",       "glyph",
                                            "composite",     "bbox",        "instruction"};
  for (size_t k = 0; k < kStreamCount; ++k) {
    t = transform(mixed);
    t.streams[k].push_back(0);
    add(std::string("a byte left in the ") + stream_names[k] + " stream", t.table(), E::ExtraData);
  }
  return cases;
}

TEST(GlyfDecoderErrors, EachDefectIsRefusedWithItsReason) {
  for (const PointLoopEntry* loop : glyph_loops()) {
    for (const FailureCase& c : failure_cases()) {
      EXPECT_EQ(outcome(c.table, UINT32_MAX, *loop), text(c.error)) << c.name << ", " << simd_level_name(loop->level);
    }
  }
}

// Glyphs of one point and `instructions` instruction bytes: 15 + n bytes,
// padded to 4.
std::vector<GlyphSpec> long_glyphs(std::initializer_list<size_t> instructions) {
  std::vector<GlyphSpec> glyphs;
  for (size_t n : instructions) glyphs.push_back(simple_glyph({{PointSpec{0x00, {0x00}}}}, Bytes(n, 0xB0)));
  return glyphs;
}

TEST(GlyfDecoderErrors, ShortLocaHoldsGlyfUpTo131068Bytes) {
  // 65552 + 65516 = 131068 bytes: the last short entry is 65534.
  Result<Decoded, Error> fits = decode(glyf_table(long_glyphs({65535, 65501}), 0));
  ASSERT_TRUE(fits) << text(fits.error());
  EXPECT_EQ(fits->glyf.size(), 131068u);
  EXPECT_EQ(fits->loca, (Bytes{0, 0, 0x80, 0x08, 0xFF, 0xFE}));

  // One byte more pads to 131072, whose half does not fit.
  EXPECT_EQ(outcome(glyf_table(long_glyphs({65535, 65502}), 0)), text(Error::LocaOverflow));
  EXPECT_EQ(outcome(glyf_table(long_glyphs({65535, 65535, 0}), 0)), text(Error::LocaOverflow));

  Result<Decoded, Error> long_loca = decode(glyf_table(long_glyphs({65535, 65502}), 1));
  ASSERT_TRUE(long_loca) << text(long_loca.error());
  EXPECT_EQ(long_loca->loca, (Bytes{0, 0, 0, 0, 0, 1, 0, 0x10, 0, 2, 0, 0}));
}

TEST(GlyfDecoderErrors, MaxGlyfSizeCountsTheBytesThisTableAdds) {
  const Bytes table = glyf_table(long_glyphs({0, 0}));  // two glyphs of 16 bytes
  EXPECT_EQ(outcome(table, 31), text(Error::OutputTooLarge));
  EXPECT_EQ(outcome(table, 32), "(decoded)");
  EXPECT_EQ(outcome(glyf_table({empty_glyph()}), 0), "(decoded)");

  // Glyphs appended after what the buffer holds: loca counts from the start
  // of this table, and so does the limit.
  ByteBuffer glyf;
  glyf.append(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  Result<ByteBuffer, Error> loca = decode_glyf(table, glyf, 32);
  ASSERT_TRUE(loca) << text(loca.error());
  EXPECT_EQ(to_bytes(loca->bytes()), (Bytes{0, 0, 0, 8, 0, 16}));
  EXPECT_EQ(to_bytes(glyf.bytes()), concat({{1, 2, 3, 4, 5, 6, 7, 8}, origin_glyph(), {0}, origin_glyph(), {0}}));
}

// ---------------------------------------------------------------------------
// Through the whole decode

TEST(GlyfEndToEnd, TransformedGlyfGetsItsLocaAndHeadNamesItsFormat) {
  Builder components;
  components.u16(0x0000).u16(0).u8(5).u8(6);
  const std::vector<GlyphSpec> glyphs = {simple_glyph({{on(10, -5), on(-13, 25)}}), empty_glyph(),
                                         composite_glyph(components, Box{-3, -5, 10, 20})};
  Builder glyph0;
  glyph0.i16(1).i16(-3).i16(-5).i16(10).i16(20).u16(1).u16(0).u8(0x17).u8(0x27).u8(10).u8(13).u8(5).u8(25);
  Builder glyph2;
  glyph2.i16(-1).i16(-3).i16(-5).i16(10).i16(20).bytes(components.get());
  const Bytes glyf = concat({glyph0, padded(glyph2)});

  // The head table says the other loca format each time; it comes out
  // naming the one that loca was rebuilt in, its other fields as stored.
  const struct {
    uint16_t index_format;
    int16_t head_format;
    Bytes loca;
  } cases[] = {
      {0, 1, {0, 0, 0, 10, 0, 10, 0, 18}},
      {1, 0, {0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 20, 0, 0, 0, 36}},
  };
  for (const auto& c : cases) {
    const Bytes head = head_table(c.head_format);
    Woff2Spec spec;
    spec.tables = {
        {tags::kGlyf, glyf_table(glyphs, c.index_format), true, std::nullopt, static_cast<uint32_t>(glyf.size())},
        {tags::kLoca, {}, true, std::nullopt, static_cast<uint32_t>(c.loca.size())},  // transformLength 0
        {tags::kHead, head},
    };
    Result<ByteBuffer, DecodeError> r = decode_woff2(build_woff2(spec));
    ASSERT_TRUE(r) << r.error().display_text();
    std::map<std::string, Bytes> tables = check_single_font(r->bytes());
    EXPECT_EQ(tables["glyf"], glyf) << c.index_format;
    EXPECT_EQ(tables["loca"], c.loca) << c.index_format;
    ASSERT_EQ(tables["head"].size(), head.size());
    EXPECT_EQ(load_u16_unchecked(tables["head"].data() + 50), c.index_format);
    Bytes expected_head = head;
    store_u16(expected_head.data() + 50, c.index_format);
    EXPECT_EQ(Bytes(tables["head"].begin() + 12, tables["head"].end()),
              Bytes(expected_head.begin() + 12, expected_head.end()));
  }

  // A glyf failure surfaces with its text.
  Bytes cut = glyf_table(glyphs);
  cut.resize(35);
  Woff2Spec spec;
  spec.tables = {{tags::kGlyf, cut, true}, {tags::kLoca, {}, true, std::nullopt, 8}, {tags::kHead, head_table()}};
  Result<ByteBuffer, DecodeError> r = decode_woff2(build_woff2(spec));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display_text(), "Stream truncated");
  EXPECT_EQ(r.error().code(), ErrorCode::Invalid);
}

}  // namespace
}  // namespace unwoff2::test
