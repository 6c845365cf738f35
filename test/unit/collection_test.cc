// WOFF2 collections: the collection directory and the TrueType collection
// written from it.
#include <gtest/gtest.h>

#include "builder.h"
#include "decode/decode_woff2.h"
#include "glyf_builder.h"
#include "sfnt_check.h"

namespace unwoff2::test {
namespace {

// Tests the decoding of WOFF2 collections, from hand-built input to the bytes of the output. A
// font here is a flavor and a list of positions in the table directory; collection() writes such
// fonts as a collection directory, joins it to a table list and has build_woff2 wrap both with a
// Brotli stream of the tables' data. decode() runs the result, and the tests read the offset
// tables back from the output or compare the error. Positions count from 0 in the table list, so a
// reordered tables() changes what the index lists in the tests mean.
struct Font {
  Tag flavor = flavors::kTrueType;
  std::vector<uint16_t> indices;
};

// Counts and indices are 255UInt16, which takes one byte below 253, so two fonts of five tables
// each come to 4 + 1 + 2 * (1 + 4 + 5) = 25 bytes. Nothing is checked: a bad version, an index
// past the table list or an empty font list is written as given.
Bytes collection_directory(uint32_t version, const std::vector<Font>& fonts) {
  Builder b;
  b.u32(version).u255(static_cast<uint16_t>(fonts.size()));
  for (const Font& f : fonts) {
    b.u255(static_cast<uint16_t>(f.indices.size())).tag(f.flavor);
    for (uint16_t i : f.indices) b.u255(i);
  }
  return b;
}

// Each loca stands right after its glyf. Both are in the short format, which stores half the
// offset: the last entry 6 stands for the 12 bytes of glyf 3, and 8 for the 16 bytes of glyf 5, in
// agreement with the 0 that head_table() puts in indexToLocFormat.
std::vector<TableSpec> tables() {
  return {
      {Tag("cmap"), Bytes{1, 2, 3, 4, 5}},       // 0
      {tags::kHead, head_table()},                // 1
      {Tag("name"), Bytes{9, 9}},                 // 2
      {tags::kGlyf, Bytes(12, 0x11)},             // 3
      {tags::kLoca, Bytes{0, 0, 0, 6}},           // 4
      {tags::kGlyf, Bytes(16, 0x22)},             // 5
      {tags::kLoca, Bytes{0, 0, 0, 8}},           // 6
  };
}

// build_woff2 takes the header's numTables from the size of t, 7 by default, so the valid indices
// end at 6 unless a test passes its own list.
Bytes collection(const std::vector<Font>& fonts, uint32_t version = 0x00010000,
                 std::vector<TableSpec> t = tables()) {
  Woff2Spec spec;
  spec.flavor = flavors::kCollection;
  spec.tables = std::move(t);
  spec.collection_directory = collection_directory(version, fonts);
  return build_woff2(spec);
}

Result<ByteBuffer, DecodeError> decode(const Bytes& b) { return decode_woff2(b); }
Bytes bytes_of(const ByteBuffer& b) { return Bytes(b.bytes().begin(), b.bytes().end()); }

TEST(Collection, TwoFontsWithOutlinesOfTheirOwn) {
  Result<ByteBuffer, DecodeError> r = decode(collection({{flavors::kTrueType, {0, 1, 2, 3, 4}},
                                                         {flavors::kTrueType, {0, 1, 2, 5, 6}}}));
  ASSERT_TRUE(r) << r.error().display_text();
  std::span<const uint8_t> file = r->bytes();
  EXPECT_EQ(tag_string(file.data()), "ttcf");
  EXPECT_EQ(load_u32_unchecked(file.data() + 4), 0x00010000u);
  EXPECT_EQ(load_u32_unchecked(file.data() + 8), 2u);
  ASSERT_EQ(load_u32_unchecked(file.data() + 12), 20u);        // 12 + 4 * 2
  ASSERT_EQ(load_u32_unchecked(file.data() + 16), 20u + 92u);  // + 12 + 16 * 5
  std::vector<ParsedTable> a = check_offset_table(file, 20);
  std::vector<ParsedTable> b = check_offset_table(file, 112);
  ASSERT_EQ(a.size(), 5u);
  ASSERT_EQ(b.size(), 5u);
  // Keyed by tag, the map keeps one record for each name, which is enough as neither font lists a
  // tag twice.
  std::map<std::string, ParsedTable> fa, fb;
  for (const ParsedTable& t : a) fa[t.tag] = t;
  for (const ParsedTable& t : b) fb[t.tag] = t;
  // Shared tables are stored once; each font has its own glyf and loca.
  for (const char* shared : {"cmap", "head", "name"}) EXPECT_EQ(fa[shared].offset, fb[shared].offset) << shared;
  EXPECT_EQ(fa["cmap"].offset, 204u);  // data follow 12 + 2 * (16 + 16 * 5)
  EXPECT_NE(fa["glyf"].offset, fb["glyf"].offset);
  EXPECT_EQ(fa["glyf"].length, 12u);
  EXPECT_EQ(fb["glyf"].length, 16u);
  EXPECT_EQ(file[fb["glyf"].offset], 0x22);
  EXPECT_EQ(fb["loca"].length, 4u);
  EXPECT_EQ(file[fb["loca"].offset + 3], 8);
  // No checksum adjustment in a collection: head keeps 0 there.
  EXPECT_EQ(load_u32_unchecked(file.data() + fa["head"].offset + 8), 0u);
}

// Each offset table takes 12 bytes and 16 for each record, so fonts of unequal size shift what
// follows. One font: header 12 + 4 = 16, data at 16 + 12 + 48 = 76. Two fonts: header 20, the
// second offset table at 20 + 12 + 32 = 64, data at 64 + 12 + 48 = 124.
TEST(Collection, LayoutFollowsTheFontsTableCounts) {
  std::vector<TableSpec> t = {{Tag("aaaa"), Bytes{1}}, {Tag("bbbb"), Bytes{2}}, {Tag("cccc"), Bytes{3}}};
  Result<ByteBuffer, DecodeError> one = decode(collection({{flavors::kTrueType, {0, 1, 2}}}, 0x00010000, t));
  ASSERT_TRUE(one) << one.error().display_text();
  EXPECT_EQ(load_u32_unchecked(one->data() + 12), 16u);
  EXPECT_EQ(check_offset_table(one->bytes(), 16).front().offset, 76u);

  Result<ByteBuffer, DecodeError> two =
      decode(collection({{flavors::kTrueType, {0, 1}}, {flavors::kCff, {0, 1, 2}}}, 0x00010000, t));
  ASSERT_TRUE(two) << two.error().display_text();
  EXPECT_EQ(load_u32_unchecked(two->data() + 12), 20u);
  EXPECT_EQ(load_u32_unchecked(two->data() + 16), 64u);
  EXPECT_EQ(check_offset_table(two->bytes(), 20).front().offset, 124u);
  EXPECT_EQ(tag_string(two->data() + 64), "OTTO");  // each font keeps its own flavor
}

// A version 2 header has three more fields, 12 bytes in all, which would shift every offset after
// them. Equal output shows that they are not written and that the version field reads 1.0.
TEST(Collection, VersionTwoIsWrittenAsVersionOne) {
  std::vector<Font> fonts = {{flavors::kTrueType, {0, 1, 2, 3, 4}}};
  Result<ByteBuffer, DecodeError> v1 = decode(collection(fonts, 0x00010000));
  Result<ByteBuffer, DecodeError> v2 = decode(collection(fonts, 0x00020000));
  ASSERT_TRUE(v1 && v2);
  EXPECT_EQ(bytes_of(*v1), bytes_of(*v2));
}

TEST(Collection, RepeatedIndexGivesTwoEqualRecordsAndUnusedTablesAreStillStored) {
  Result<ByteBuffer, DecodeError> r = decode(collection({{Tag("abcd"), {0, 0, 1}}}));
  ASSERT_TRUE(r) << r.error().display_text();
  std::vector<ParsedTable> t = check_offset_table(r->bytes(), 16);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(load_u16_unchecked(r->data() + 16 + 4), 3u);
  EXPECT_EQ(t[0].tag, "cmap");
  EXPECT_EQ(t[1].tag, "cmap");
  EXPECT_EQ(t[0].offset, t[1].offset);
  EXPECT_EQ(tag_string(r->data() + 16), "abcd");  // any four bytes are a flavor
  // name, both glyf/loca pairs: stored though no font lists them.
  EXPECT_EQ(r->size(), 12u + 4 + 60 + 8 + 56 + 4 + 12 + 4 + 16 + 4);
}

TEST(Collection, RecordsFollowDirectoryPositionsWhateverTheDataOrder) {
  // A single pair, loca before glyf: the records of both still land at their entries.
  std::vector<TableSpec> t = {{tags::kLoca, Bytes{0, 0, 0, 3}}, {Tag("cmap"), Bytes{7}}, {tags::kGlyf, Bytes(12, 5)}};
  Result<ByteBuffer, DecodeError> r = decode(collection({{flavors::kTrueType, {0, 2}}, {flavors::kTrueType, {1}}}, 0x00010000, t));
  ASSERT_TRUE(r) << r.error().display_text();
  std::vector<ParsedTable> a = check_offset_table(r->bytes(), 20);
  // The first font has two records, so its offset table takes 12 + 16 * 2 = 44 bytes from 20 on,
  // and the second one starts at 64.
  std::vector<ParsedTable> b = check_offset_table(r->bytes(), 20 + 44);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].tag, "glyf");
  EXPECT_EQ(a[0].length, 12u);
  EXPECT_EQ(a[1].tag, "loca");
  EXPECT_EQ(a[1].length, 4u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].tag, "cmap");
  EXPECT_EQ(r->data()[b[0].offset], 7);
}

TEST(Collection, RefusesDefectiveDirectoriesAndPairings) {
  struct Case {
    std::string name;
    Bytes input;
    std::string text;
  };
  // The tables' Brotli stream follows the directory here, so this helper suits directories that
  // are complete but wrong: one cut short would be read on into the stream.
  auto raw = [](Bytes directory) {
    Woff2Spec spec;
    spec.flavor = flavors::kCollection;
    spec.tables = tables();
    spec.collection_directory = std::move(directory);
    return build_woff2(spec);
  };
  // For directories cut short: the file ends with the directory's last byte, so a read past it has
  // nothing to find.
  auto without_block = [](Bytes directory) {
    Woff2Spec spec;
    spec.flavor = flavors::kCollection;
    spec.tables = tables();
    spec.collection_directory = std::move(directory);
    // An optional that holds empty bytes, not an unset one, which would make build_woff2 compress
    // the tables after all.
    spec.compressed = Bytes{};
    return build_woff2(spec);
  };
  std::vector<Case> cases = {
      {"ends after the table directory", without_block({}), "Truncated collection header"},
      {"three-byte version", without_block({0, 1, 0}), "Truncated collection header"},
      {"version 3", raw(Builder().u32(0x00030000).u255(0)), "Invalid collection header version"},
      {"numFonts cut off", without_block(Builder().u32(0x00010000)), "Truncated collection header"},
      {"no fonts", collection({}), "Collection holds no fonts"},
      {"font numTables cut off", without_block(Builder().u32(0x00010000).u8(1)), "Truncated collection header"},
      {"font with no tables", raw(Builder().u32(0x00010000).u8(1).u8(0).tag("OTTO").u8(0)), "No tables in font"},
      {"flavor cut short", without_block(Builder().u32(0x00010000).u8(1).u8(1).u8(0).u8(1)),
       "Truncated collection header"},
      {"index cut off", without_block(Builder().u32(0x00010000).u8(1).u8(2).tag("OTTO").u8(0)),
       "Truncated collection header"},
      {"index equal to numTables", raw(collection_directory(0x00010000, {{flavors::kTrueType, {7}}})),
       "Invalid table index"},
      {"index 253 written long", raw(Builder().u32(0x00010000).u8(1).u8(1).tag("OTTO").u8(253).u16(6)), "(decoded)"},
      {"crossed glyf and loca", raw(collection_directory(0x00010000, {{flavors::kTrueType, {0, 1, 3, 6}},
                                                                        {flavors::kTrueType, {0, 1, 5, 4}}})),
       "missing loca table in the font"},
      {"glyf without its loca", raw(collection_directory(0x00010000, {{flavors::kTrueType, {0, 1, 3}}})),
       "missing loca table in the font"},
  };
  {
    // Several pairs, one glyf not followed by its loca.
    std::vector<TableSpec> t = tables();
    std::swap(t[4], t[5]);  // glyf, glyf, loca, loca
    cases.push_back({"pairs out of order", collection({{flavors::kTrueType, {0, 1, 3, 4, 5, 6}}}, 0x00010000, t),
                     "missing loca table in the font"});
  }
  for (const Case& c : cases) {
    Result<ByteBuffer, DecodeError> r = decode(c.input);
    // A success becomes the text "(decoded)", which lets a case expect one in the same column. The
    // long form of an index does: 253 announces two more bytes, and these give index 6, which is
    // in range. That font lists a loca without its glyf, which is no error here, unlike a glyf
    // without its loca.
    EXPECT_EQ(r ? std::string("(decoded)") : r.error().display_text(), c.text) << c.name;
  }
}

// A transformed glyf's loca is rebuilt in its own indexFormat; each head
// comes out naming the loca format of the fonts that list it, or the
// collection is refused where fonts sharing a head read loca tables of two
// formats. The same whether the block comes whole or in parts.
TEST(Collection, EachHeadNamesTheLocaFormatOfItsFonts) {
  const std::vector<GlyphSpec> glyphs = {simple_glyph({{on(10, -5), on(-13, 25)}}), empty_glyph()};
  const std::vector<GlyphSpec> other = {simple_glyph({{on(1, 2), on(3, -4), off(5, 5)}})};
  // The transformed loca has no bytes in the block, only its length in the directory: one entry
  // more than there are glyphs, at 2 or 4 bytes. Two glyphs give 3 * 4 = 12 for the long format
  // and 3 * 2 = 6 for the short one.
  auto rebuilt = [](const std::vector<GlyphSpec>& g, uint16_t format) {
    return std::vector<TableSpec>{
        {tags::kGlyf, glyf_table(g, format), true},
        {tags::kLoca, {}, true, std::nullopt, static_cast<uint32_t>((g.size() + 1) * (format == 0 ? 2 : 4))}};
  };
  std::vector<TableSpec> t = {
      {Tag("cmap"), Bytes{1, 2, 3, 4, 5}},  // 0
      {tags::kHead, head_table(0)},         // 1
      {tags::kHead, head_table(1)},         // 2
      {Tag("head"), Bytes(40, 7)},          // 3: too short for indexToLocFormat
  };
  for (const auto& pair : {rebuilt(glyphs, 1), rebuilt(glyphs, 0), rebuilt(other, 1)}) {
    t.insert(t.end(), pair.begin(), pair.end());  // 4, 5 (long); 6, 7 (short); 8, 9 (long)
  }
  t.push_back({tags::kGlyf, Bytes(12, 0)});           // 10: stored as it is
  t.push_back({tags::kLoca, Bytes{0, 0, 0, 6}});      // 11
  t.push_back({Tag("zero"), Bytes(3000, 0x11)});      // 12: no font's; makes the block outgrow a small window
  const Bytes block = block_of(t);

  struct Case {
    const char* name;
    std::vector<Font> fonts;
    std::vector<int> formats;  // each font's head indexToLocFormat, -1 for none
    const char* error;
  };
  // Its head is stored as short (0) and must come out as long (1), because glyf 4 is rebuilt with
  // long offsets. Most cases below pair this font with a second one that agrees with that change,
  // or does not.
  const Font a{flavors::kTrueType, {0, 1, 4, 5}};  // head stored short, glyf long
  const Case cases[] = {
      {"own heads, both set the other way", {a, {flavors::kTrueType, {0, 2, 6, 7}}}, {1, 0}, nullptr},
      {"a head and a glyf shared", {a, {flavors::kTrueType, {1, 4, 5}}}, {1, 1}, nullptr},
      {"a head shared by glyf tables of one format", {a, {flavors::kTrueType, {1, 8, 9}}}, {1, 1}, nullptr},
      {"a head shared by a long and a short loca", {a, {flavors::kTrueType, {1, 6, 7}}}, {}, "HeadLocaFormatMismatch"},
      {"a head shared with a stored loca in the other format", {a, {flavors::kTrueType, {1, 10, 11}}}, {},
       "HeadLocaFormatMismatch"},
      {"a head shared with a stored loca in its format", {{flavors::kTrueType, {1, 6, 7}}, {flavors::kTrueType, {1, 10, 11}}},
       {0, 0}, nullptr},
      {"a head too short to say", {{flavors::kTrueType, {3, 4, 5}}}, {-1}, nullptr},
      {"a font without glyf", {{flavors::kTrueType, {0, 1}}, {flavors::kTrueType, {0, 2, 4, 5}}}, {0, 1}, nullptr},
  };
  for (const Case& c : cases) {
    // Both streams hold the same block. The smallest window, 10 bits or about 1 KiB, is less than
    // the 3,000 bytes of the last table alone, so the decoder cannot take the block whole.
    for (int window : {BROTLI_DEFAULT_WINDOW, BROTLI_MIN_WINDOW_BITS}) {
      SCOPED_TRACE(std::string(c.name) + (window == BROTLI_MIN_WINDOW_BITS ? ", in parts" : ", whole"));
      Woff2Spec spec;
      spec.flavor = flavors::kCollection;
      spec.tables = t;
      spec.collection_directory = collection_directory(0x00010000, c.fonts);
      spec.compressed = brotli(block, BROTLI_DEFAULT_QUALITY, window);
      Result<ByteBuffer, DecodeError> r = decode(build_woff2(spec));
      if (c.error != nullptr) {
        ASSERT_FALSE(r);
        EXPECT_EQ(entry(r.error().error()).name, c.error);
        continue;
      }
      ASSERT_TRUE(r) << r.error().display_text();
      std::span<const uint8_t> file = r->bytes();
      for (size_t f = 0; f < c.fonts.size(); ++f) {
        // check_offset_table checks each record's checksum against the bytes.
        for (const ParsedTable& p : check_offset_table(file, load_u32_unchecked(file.data() + 12 + 4 * f))) {
          if (p.tag != "head") continue;
          // indexToLocFormat is the 16-bit field at bytes 50 and 51, so a head needs 52 bytes to
          // have one. The head of 40 bytes gives -1 instead of a read into the table after it.
          const int format = p.length >= 52 ? load_u16_unchecked(file.data() + p.offset + 50) : -1;
          EXPECT_EQ(format, c.formats[f]) << "font " << f;
        }
      }
    }
  }
}

}  // namespace
}  // namespace unwoff2::test
