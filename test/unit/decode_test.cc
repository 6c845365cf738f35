// The decode pipeline end to end, on small hand-built WOFF2 files.
#include "decode/decode_woff2.h"

#include <gtest/gtest.h>

#include "builder.h"
#include "glyf_builder.h"
#include "sfnt_check.h"

namespace unwoff2::test {
namespace {

// Runs decode_woff2 on small WOFF2 files and checks the font it writes or the error it returns.
// Most inputs start from small_tables(), get one change, and pass through build_woff2;
// header_only() serves defects that come before any table data. Later tests compare two decodes of
// the same tables under different conditions: hints, trailing bytes, memory from the caller, an
// output limit, or a Brotli window too small for the block. Cases change tables by position (cmap
// 0, glyf 1, loca 2, head 3), so the order in small_tables() must stay.
Result<ByteBuffer, DecodeError> decode(const Bytes& b) { return decode_woff2(b); }

// A file that decodes gives "(decoded)", so a defect that goes unnoticed shows as a plain
// difference of texts and not as a read of an error that is not there.
std::string error_of(const Bytes& b) {
  Result<ByteBuffer, DecodeError> r = decode(b);
  return r ? std::string("(decoded)") : r.error().display_text();
}

// Exactly the 48 bytes of a WOFF2 header: 4 + 4 + 4 + 2 + 2 + 4 + 4 + 2 + 2 + 20. The length field
// stays at 48 and the compressed size at 0 even when a case appends bytes, so those cases also
// depend on the decoder not refusing the file for either field.
Bytes header_only(const char (&signature)[5], Tag flavor, uint16_t num_tables = 0) {
  Builder b;
  b.tag(signature).tag(flavor).u32(48).u16(num_tables).u16(0).u32(0).u32(0).u16(1).u16(0).zeros(20);
  return b;
}

// A font with the tables that most cases need: head, cmap, an untransformed
// glyf/loca pair.
std::vector<TableSpec> small_tables() {
  // The loca is in the short format, which stores half the offset: its entries 0 and 7 give one
  // glyph of 14 bytes, the whole glyf table.
  return {
      {Tag("cmap"), Bytes{0, 0, 0, 1, 2}},
      {tags::kGlyf, Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {tags::kLoca, Bytes{0, 0, 0, 7}},
      {tags::kHead, head_table()},
  };
}

Bytes woff2_with(std::vector<TableSpec> tables, Tag flavor = flavors::kTrueType) {
  Woff2Spec spec;
  spec.flavor = flavor;
  spec.tables = std::move(tables);
  return build_woff2(spec);
}

struct FailureCase {
  std::string name;
  Bytes input;
  std::string text;
};

// Each case is built to reach one check, and its text names the check that must answer first. A
// change in the order of the decoder's checks can therefore fail cases whose input is still
// refused.
std::vector<FailureCase> failure_cases() {
  std::vector<FailureCase> cases;
  cases.push_back({"empty", {}, "Truncated header"});
  cases.push_back({"ten bytes", Bytes(10, 0x77), "Truncated header"});
  Bytes cut = header_only("wOF2", flavors::kTrueType);
  cut.pop_back();
  cases.push_back({"47 bytes", cut, "Truncated header"});
  cases.push_back({"48 zero bytes", Bytes(48, 0), "Invalid magic word"});
  cases.push_back({"WOFF 1 signature", header_only("wOFF", flavors::kTrueType), "Invalid magic word"});
  // Both the signature and the flavor are wrong here; the signature must be the one reported.
  cases.push_back({"signature before flavor", header_only("wOFF", Tag("true")), "Invalid magic word"});
  cases.push_back({"flavor true", header_only("wOF2", Tag("true")), "Invalid font flavor"});
  cases.push_back({"directory cut at flags", header_only("wOF2", flavors::kTrueType, 1), "Table Directory truncated"});
  {
    Bytes b = header_only("wOF2", flavors::kTrueType, 1);
    b.insert(b.end(), {0x3F, 'a', 'b', 'c'});  // explicit tag with three bytes
    cases.push_back({"explicit tag cut short", b, "Table Directory truncated"});
  }
  {
    Bytes b = header_only("wOF2", flavors::kTrueType, 1);
    // Flags 0x00 mean table index 0 (cmap) with transform version 0. In UIntBase128 a first byte
    // of 0x80 adds only zero bits, which the format forbids, since each number has a single
    // spelling.
    b.insert(b.end(), {0x00, 0x80, 0x01});  // cmap, origLength with a leading zero
    cases.push_back({"leading zero length", b, "Invalid numeric value"});
  }
  {
    Bytes b = header_only("wOF2", flavors::kTrueType, 1);
    // The top bit of 0x81 says that another byte follows, and the file ends there.
    b.insert(b.end(), {0x00, 0x81});  // origLength cut off
    cases.push_back({"length cut off", b, "Table Directory truncated"});
  }
  {
    Bytes b = header_only("wOF2", flavors::kTrueType, 2);
    // The five bytes carry 15, 127, 127, 127 and 127 in groups of seven bits: 15 * 2^28 + 2^28 - 1
    // = 2^32 - 1. The second entry, index 5 with length 1, brings the sum to 2^32, one more than
    // 32 bits hold.
    b.insert(b.end(), {0x00, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x05, 0x01});  // 4 GiB - 1 and 1 more
    cases.push_back({"lengths add up to 4 GiB", b, "Table data exceed 4 GiB"});
  }
  cases.push_back({"no compressed data", header_only("wOF2", flavors::kTrueType), "Unexpected EOF"});
  {
    Bytes b = header_only("wOF2", flavors::kTrueType);
    b.push_back(0x06);  // an empty Brotli stream: gets through to the missing head
    cases.push_back({"no tables", b, "Missing `head` table"});
  }
  {
    Woff2Spec spec;
    spec.tables = small_tables();
    // A corrupt stream, one cut short and a missing one all report "Unexpected EOF", so the text
    // alone does not tell which of them happened.
    spec.compressed = Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11};
    cases.push_back({"corrupt Brotli", build_woff2(spec), "Unexpected EOF"});
    Bytes whole = brotli(block_of(small_tables()));
    spec.compressed = Bytes(whole.begin(), whole.end() - 1);
    cases.push_back({"Brotli cut short", build_woff2(spec), "Unexpected EOF"});
    // A stream shorter than the directory says: the table lies outside.
    spec.compressed = brotli(Bytes(10, 0));
    // The directory promises 5 + 14 + 4 + 54 = 77 bytes and the stream yields 10: cmap is there in
    // full, while glyf, at 5 to 19, runs past the end.
    cases.push_back({"block shorter than tables", build_woff2(spec), "Table data lie outside the decompressed data"});
  }
  {
    std::vector<TableSpec> t = small_tables();
    t.erase(t.begin() + 3);
    cases.push_back({"no head", woff2_with(t), "Missing `head` table"});
    t = small_tables();
    t[3].tag = Tag("Head");  // tags are case-sensitive
    cases.push_back({"Head is not head", woff2_with(t), "Missing `head` table"});
    t = small_tables();
    // One byte less than the 12 that a head needs to hold checkSumAdjustment at bytes 8 to 11.
    t[3].data.resize(11);
    cases.push_back({"head of 11 bytes", woff2_with(t), "Truncated `head` table"});
    t = small_tables();
    t.erase(t.begin() + 2);
    cases.push_back({"glyf without loca", woff2_with(t), "missing loca table in the font"});
    t = small_tables();
    t.erase(t.begin() + 1);
    cases.push_back({"loca without glyf", woff2_with(t), "loca table without glyf table"});
    t = small_tables();
    // glyf is now marked as version 0 (transformed) and loca stays at version 3 (stored as is).
    // The bytes of glyf are not in the transformed form, but the mismatch must be reported before
    // that matters.
    t[1].transformed = true;
    cases.push_back({"transformed glyf, plain loca", woff2_with(t),
                     "glyf table and loca table have different transformations"});
    t = small_tables();
    t[2].transformed = true;
    cases.push_back({"plain glyf, transformed loca", woff2_with(t),
                     "glyf table and loca table have different transformations"});
    t = small_tables();
    // Even an empty glyf needs a loca of its own: the first pair is complete, and the second glyf
    // finds none.
    t.push_back({tags::kGlyf, Bytes{}});
    cases.push_back({"two glyf, one loca", woff2_with(t), "missing loca table in the font"});
    t = small_tables();
    t.insert(t.begin(), {tags::kLoca, Bytes{0, 0, 0, 0}});
    cases.push_back({"one glyf, two loca", woff2_with(t), "loca table without glyf table"});
    t = small_tables();
    // The explicit version 2 takes precedence over the 1 that the transformed flag alone would
    // give. The entry then has a second length, as for any table other than glyf and loca whose
    // version is not 0.
    t.push_back({tags::kHmtx, Bytes{0, 1, 2, 3}, true, 2});
    cases.push_back({"transformed hmtx", woff2_with(t), "Unsupported feature: transformed hmtx table"});
  }
  return cases;
}

TEST(Decode, RefusesEachDefectWithItsText) {
  for (const FailureCase& c : failure_cases()) EXPECT_EQ(error_of(c.input), c.text) << c.name;
}

// Callers can tell a file that uses something the decoder does not support from one that is
// broken: the code differs, not only the text.
TEST(Decode, UnsupportedIsItsOwnVariant) {
  std::vector<TableSpec> t = small_tables();
  t.push_back({tags::kHmtx, Bytes{0, 1, 2, 3}, true, 2});
  Result<ByteBuffer, DecodeError> r = decode(woff2_with(t));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), ErrorCode::Unsupported);
  EXPECT_EQ(r.error().display_text(), "Unsupported feature: transformed hmtx table");
  EXPECT_EQ(decode(Bytes(48, 0)).error().code(), ErrorCode::Invalid);
}

TEST(Decode, SmallFontComesBackWithEveryTableSortedAlignedAndSummed) {
  Result<ByteBuffer, DecodeError> r = decode(woff2_with(small_tables()));
  ASSERT_TRUE(r) << r.error().display_text();
  std::span<const uint8_t> file = r->bytes();
  EXPECT_EQ(load_u32_unchecked(file.data()), 0x00010000u);
  std::map<std::string, Bytes> tables = check_single_font(file);
  ASSERT_EQ(tables.size(), 4u);
  for (const TableSpec& t : small_tables()) {
    Bytes expected = t.data;
    // checkSumAdjustment is set to 0 on both sides, since the decoder replaces the 0xDEADBEEF of
    // the input with the value that fits the new file.
    if (t.tag == tags::kHead) std::fill(expected.begin() + 8, expected.begin() + 12, 0);
    Bytes got = tables[tag_string(t.tag.bytes.data())];
    if (t.tag == tags::kHead) std::fill(got.begin() + 8, got.begin() + 12, 0);
    EXPECT_EQ(got, expected);
  }
  // Data follow the 12 + 16 * 4 byte header in directory order, glyf and loca together.
  std::vector<ParsedTable> records = check_offset_table(file, 0);
  std::map<std::string, uint32_t> offset;
  for (const ParsedTable& p : records) offset[p.tag] = p.offset;
  // Each table starts at the next multiple of 4: 12 + 16 * 4 = 76, cmap's 5 bytes take 8 to 84,
  // glyf's 14 take 16 to 100, and loca's 4 lead to 104.
  EXPECT_EQ(offset["cmap"], 76u);
  EXPECT_EQ(offset["glyf"], 84u);
  EXPECT_EQ(offset["loca"], 100u);
  EXPECT_EQ(offset["head"], 104u);
}

TEST(Decode, OutputIsTheSameWhateverTheHintsAndTrailingBytes) {
  Woff2Spec spec;
  spec.tables = small_tables();
  Result<ByteBuffer, DecodeError> base = decode(build_woff2(spec));
  ASSERT_TRUE(base);
  const Bytes expected(base->bytes().begin(), base->bytes().end());
  // totalSfntSize is only a hint in the header, so one far too small or too large must change
  // neither the success nor the bytes; the same goes for what follows the compressed block.
  for (uint32_t hint : {0u, 1u, 0xFFFFFFFFu}) {
    for (const Bytes& trailing : {Bytes{}, Bytes(3, 0), Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x01}}) {
      spec.total_sfnt_size = hint;
      spec.trailing = trailing;
      Result<ByteBuffer, DecodeError> r = decode(build_woff2(spec));
      ASSERT_TRUE(r);
      EXPECT_EQ(Bytes(r->bytes().begin(), r->bytes().end()), expected) << hint;
    }
  }
}

// Output memory from the caller: asked for once, at an upper bound of the
// output, and used as it is; an empty or short answer leaves the decoder
// to its own memory. The bytes are the same every way.
class TestMemory final : public OutputMemory {
 public:
  explicit TestMemory(size_t shortfall = 0, bool none = false) : shortfall_(shortfall), none_(none) {}
  std::span<uint8_t> provide(size_t bound) override {
    ++calls;
    asked = bound;
    if (none_) return {};
    // The subtraction cannot wrap, as at most bound is taken away. Every byte starts as 0xEE, so a
    // place that the decoder counts on being zero without writing it would show in the comparison.
    // The span points into the bytes member, so this object must outlive a result built in it.
    bytes.assign(bound - std::min(bound, shortfall_), 0xEE);
    return bytes;
  }
  Bytes bytes;
  size_t asked = 0;
  int calls = 0;

 private:
  size_t shortfall_;
  bool none_;
};

TEST(Decode, OutputIsBuiltInTheMemoryTheCallerProvides) {
  const Bytes input = woff2_with(small_tables());
  Result<ByteBuffer, DecodeError> plain = decode(input);
  ASSERT_TRUE(plain);
  const Bytes expected(plain->bytes().begin(), plain->bytes().end());

  TestMemory given;
  Result<ByteBuffer, DecodeError> in_given = decode_woff2(input, given);
  ASSERT_TRUE(in_given);
  EXPECT_EQ(given.calls, 1);
  EXPECT_GE(given.asked, expected.size());
  EXPECT_FALSE(in_given->owns_memory());
  EXPECT_EQ(in_given->data(), given.bytes.data());
  EXPECT_EQ(Bytes(in_given->bytes().begin(), in_given->bytes().end()), expected);

  // The first answers with no memory, the second with one byte less than was asked for. Either way
  // the decoder must give up on that memory as a whole, and the result owns its bytes.
  for (TestMemory other : {TestMemory(0, true), TestMemory(1)}) {
    Result<ByteBuffer, DecodeError> r = decode_woff2(input, other);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->owns_memory());
    EXPECT_EQ(Bytes(r->bytes().begin(), r->bytes().end()), expected);
  }

  // A file that fails before its output is known asks for nothing.
  TestMemory unused;
  // Twenty bytes do not even fill the 48-byte header, so no size is known when the decoder stops.
  EXPECT_FALSE(decode_woff2(Bytes(input.begin(), input.begin() + 20), unused));
  EXPECT_EQ(unused.calls, 0);
}

// A borrowing buffer that outgrows its memory moves to memory of its own,
// and leaves what it borrowed as it was.
TEST(ByteBufferBorrowing, GrowingPastTheBorrowedMemoryMovesTheBytes) {
  uint8_t memory[8] = {0, 0, 0, 0, 0, 0, 0, 0x77};
  // Only 7 of the 8 bytes are lent. The last one, 0x77, stands just behind the borrowed memory and
  // would change if the eighth push wrote there before the buffer moved.
  ByteBuffer b = ByteBuffer::borrowing(memory, 7);
  b.append(Bytes{1, 2, 3, 4, 5, 6, 7});
  EXPECT_FALSE(b.owns_memory());
  EXPECT_EQ(b.data(), memory);
  b.push_back(8);
  EXPECT_TRUE(b.owns_memory());
  EXPECT_NE(b.data(), memory);
  EXPECT_EQ(Bytes(b.bytes().begin(), b.bytes().end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(memory[7], 0x77);
}

TEST(Decode, BytesThatTheStreamYieldsPastTheTablesAreIgnored) {
  Woff2Spec spec;
  spec.tables = small_tables();
  Result<ByteBuffer, DecodeError> base = decode(build_woff2(spec));
  Bytes longer = block_of(spec.tables);
  longer.resize(longer.size() + 100000, 0x5A);
  spec.compressed = brotli(longer);
  Result<ByteBuffer, DecodeError> r = decode(build_woff2(spec));
  ASSERT_TRUE(base && r);
  EXPECT_EQ(Bytes(r->bytes().begin(), r->bytes().end()), Bytes(base->bytes().begin(), base->bytes().end()));
}

TEST(Decode, AStreamThatRunsFarPastTheTablesIsRefused) {
  // Up to 16 MiB past the directory's total length is decoded and dropped;
  // a stream that goes on further is a bomb.
  Woff2Spec spec;
  spec.tables = small_tables();
  Bytes block = block_of(spec.tables);
  const size_t tables = block.size();
  block.resize(tables + 16 * 1024 * 1024, 0);
  // Quality 1 keeps the compression of more than 16 MiB quick; the default, 11, is Brotli's
  // slowest. The limit itself is still accepted, and the one byte added below is refused.
  spec.compressed = brotli(block, 1);
  EXPECT_TRUE(decode(build_woff2(spec)));
  block.resize(tables + 16 * 1024 * 1024 + 1, 0);
  spec.compressed = brotli(block, 1);
  EXPECT_EQ(error_of(build_woff2(spec)), "Unexpected EOF");
}

TEST(Decode, MaxOutputLengthTakesAFontOfThatLengthAndRefusesALongerOne) {
  const Bytes input = woff2_with(small_tables());
  Result<ByteBuffer, DecodeError> full = decode(input);
  ASSERT_TRUE(full);
  const uint64_t length = full->size();
  // The font takes 160 bytes: head starts at 104 and its 54 bytes are padded to 56. Limits of 160,
  // 161 and 2^40 pass, the last being more than 32 bits hold; 159 and 1 are refused.
  for (uint64_t max : {length, length + 1, uint64_t{1} << 40}) {
    Result<ByteBuffer, DecodeError> r = decode_woff2(input, DecodeOptions{max});
    ASSERT_TRUE(r) << max;
    EXPECT_EQ(Bytes(r->bytes().begin(), r->bytes().end()), Bytes(full->bytes().begin(), full->bytes().end()));
  }
  for (uint64_t max : {length - 1, uint64_t{1}}) {
    Result<ByteBuffer, DecodeError> r = decode_woff2(input, DecodeOptions{max});
    ASSERT_FALSE(r) << max;
    EXPECT_EQ(r.error().error(), Error::MaxOutputLengthExceeded);
    EXPECT_EQ(r.error().code_name(), "TooLarge");
  }
}

TEST(Decode, UnderMaxOutputLengthAStreamRunsPastTheTablesNoFurtherThanTheLimit) {
  Woff2Spec spec;
  spec.tables = small_tables();
  Bytes block = block_of(spec.tables);
  block.resize(block.size() + 1000, 0x5A);
  spec.compressed = brotli(block);
  const Bytes input = build_woff2(spec);
  Result<ByteBuffer, DecodeError> full = decode(input);
  ASSERT_TRUE(full);
  // The output of 160 bytes is below both limits, so what differs is the surplus of the stream:
  // 1,000 bytes past the tables pass at a limit of 1,000 and fail at 999. The error is then that
  // of a failed decompression, not MaxOutputLengthExceeded.
  EXPECT_TRUE(decode_woff2(input, DecodeOptions{1000}));
  Result<ByteBuffer, DecodeError> r = decode_woff2(input, DecodeOptions{999});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error(), Error::DecompressionFailed);
}

// A block larger than Brotli's window is laid out in place as the stream
// delivers it, one that fits is taken whole: the same bytes either way, and
// the same failure when the stream ends early.
TEST(Decode, ABlockLargerThanTheWindowDecodesAsOneThatFits) {
  std::vector<GlyphSpec> glyphs;
  for (int g = 0; g < 200; ++g) {
    glyphs.push_back(simple_glyph({{on(g, 0), off(3, g % 7), on(-5, 9)}, {on(1, 1), on(20, -4)}}, Bytes{0xB0, 1}));
    if (g % 9 == 0) glyphs.push_back(empty_glyph());
  }
  std::vector<TableSpec> tables = small_tables();
  tables[1] = {tags::kGlyf, glyf_table(glyphs), true};
  // Without an explicit length the directory says 0 for this loca. The decode must still succeed,
  // with the table rebuilt from the transformed glyf.
  tables[2] = {tags::kLoca, {}, true};
  tables.push_back({Tag("zero"), Bytes(5000, 0x11)});
  tables.push_back({Tag("last"), Bytes(3001, 0x22)});
  Woff2Spec spec;
  spec.tables = tables;
  const Bytes block = block_of(tables);
  spec.compressed = brotli(block);
  Result<ByteBuffer, DecodeError> whole = decode(build_woff2(spec));
  ASSERT_TRUE(whole) << whole.error().display_text();
  check_single_font(whole->bytes());
  spec.compressed = brotli(block, BROTLI_DEFAULT_QUALITY, BROTLI_MIN_WINDOW_BITS);
  Result<ByteBuffer, DecodeError> parts = decode(build_woff2(spec));
  ASSERT_TRUE(parts) << parts.error().display_text();
  EXPECT_EQ(Bytes(parts->bytes().begin(), parts->bytes().end()), Bytes(whole->bytes().begin(), whole->bytes().end()));

  // The directory still lists the full lengths while the stream ends at the cut. The first cut
  // lacks only the final byte of the last table; the second lacks its 3,001 bytes and 499 of the
  // table before it.
  for (size_t cut : {block.size() - 1, block.size() - 3500, size_t{2000}, size_t{100}}) {
    const std::span<const uint8_t> part(block.data(), cut);
    spec.compressed = brotli(part);
    const std::string expected = error_of(build_woff2(spec));
    spec.compressed = brotli(part, BROTLI_DEFAULT_QUALITY, BROTLI_MIN_WINDOW_BITS);
    EXPECT_EQ(error_of(build_woff2(spec)), expected) << cut;
    EXPECT_EQ(expected, "Table data lie outside the decompressed data") << cut;
  }
}

// A defect that the directory alone proves is reported once the tables
// before it are written, which may fail first, and no table after it is
// read: the same whether the block comes whole or in parts.
TEST(Decode, ADirectoryDefectComesAfterTheTablesBeforeItAndNoneAfterIt) {
  const TableSpec big{Tag("zero"), Bytes(6000, 0x11)};
  const TableSpec cmap{Tag("cmap"), Bytes{0, 0, 0, 1, 2}};
  const TableSpec lone_glyf{tags::kGlyf, Bytes(12, 0)};
  const TableSpec short_head{tags::kHead, Bytes(11, 0)};
  struct Case {
    const char* name;
    std::vector<TableSpec> tables;
    size_t cut;  // of the block's bytes, the ones the stream holds
    const char* text;
  };
  // In the first case the stream holds all of 5 + 6,000 + 12 = 6,017 bytes, so only the directory
  // defect is left to report. A cut at 3,000 falls inside the big table in the other cases: the
  // error is the cut if that table comes before the defect, and the defect if it comes after.
  const Case cases[] = {
      {"defect last, block whole", {cmap, big, lone_glyf}, 6017, "missing loca table in the font"},
      {"defect last, a table before it cut short", {cmap, big, lone_glyf}, 3000,
       "Table data lie outside the decompressed data"},
      {"defect first, a table after it cut short", {cmap, lone_glyf, big}, 3000, "missing loca table in the font"},
      {"short head, a table after it cut short", {cmap, short_head, big}, 3000, "Truncated `head` table"},
      {"short head, a table before it cut short", {cmap, big, short_head}, 3000,
       "Table data lie outside the decompressed data"},
  };
  for (const Case& c : cases) {
    const Bytes block = block_of(c.tables);
    ASSERT_LE(c.cut, block.size()) << c.name;
    const std::span<const uint8_t> held(block.data(), c.cut);
    Woff2Spec spec;
    spec.tables = c.tables;
    spec.compressed = brotli(held);
    EXPECT_EQ(error_of(build_woff2(spec)), c.text) << c.name << ", whole";
    spec.compressed = brotli(held, BROTLI_DEFAULT_QUALITY, BROTLI_MIN_WINDOW_BITS);
    EXPECT_EQ(error_of(build_woff2(spec)), c.text) << c.name << ", in parts";
  }
}

TEST(Decode, DirectoryOrderLocaBeforeGlyfPutsLocaDataAfterGlyf) {
  std::vector<TableSpec> t = small_tables();
  // The records are sorted by tag in any case, so the order is checked on the data offsets: loca,
  // though listed first, must be stored after glyf.
  std::swap(t[1], t[2]);  // cmap, loca, glyf, head
  Result<ByteBuffer, DecodeError> r = decode(woff2_with(t));
  ASSERT_TRUE(r) << r.error().display_text();
  std::map<std::string, uint32_t> offset;
  for (const ParsedTable& p : check_offset_table(r->bytes(), 0)) offset[p.tag] = p.offset;
  EXPECT_LT(offset["cmap"], offset["glyf"]);
  EXPECT_LT(offset["glyf"], offset["loca"]);
  EXPECT_LT(offset["loca"], offset["head"]);
}

TEST(Decode, FontWithoutGlyfAndOtherTablesMarkedTransformedAreCopied) {
  std::vector<TableSpec> t = {
      {Tag("CFF "), Bytes{1, 0, 4, 2, 9}},
      {Tag("cmap"), Bytes{7, 7, 7}, true},  // a transform on an ordinary table: copied as stored
      {tags::kHead, head_table()},
      {Tag("zzzz"), Bytes{}, false, std::nullopt, std::nullopt, true},  // explicit tag, empty
  };
  Result<ByteBuffer, DecodeError> r = decode(woff2_with(t, flavors::kCff));
  ASSERT_TRUE(r) << r.error().display_text();
  EXPECT_EQ(tag_string(r->data()), "OTTO");
  std::map<std::string, Bytes> tables = check_single_font(r->bytes());
  EXPECT_EQ(tables["cmap"], (Bytes{7, 7, 7}));
  EXPECT_EQ(tables["CFF "], (Bytes{1, 0, 4, 2, 9}));
  EXPECT_TRUE(tables["zzzz"].empty());
}

// A repeated tag is neither an error nor merged: the five directory entries give five records, and
// sorting by tag puts the two cmap records side by side.
TEST(Decode, DuplicateTagsAreBothWritten) {
  std::vector<TableSpec> t = small_tables();
  t.push_back({Tag("cmap"), Bytes{9}});
  Result<ByteBuffer, DecodeError> r = decode(woff2_with(t));
  ASSERT_TRUE(r);
  std::vector<ParsedTable> records = check_offset_table(r->bytes(), 0);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].tag, "cmap");
  EXPECT_EQ(records[1].tag, "cmap");
}

}  // namespace
}  // namespace unwoff2::test
