// WOFF 1.0 both ways: the user agent's refusals on hand-built files, the
// sfnt rebuilt from a valid one, and the encoder's output read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "builder.h"
#include "decode/decode_font.h"
#include "decode/decode_woff.h"
#include "encode/encode_woff.h"
#include "sfnt/table_checksum.h"
#include "sfnt_check.h"
#include "woff/woff_file.h"
#include "woff/zlib_tables.h"

namespace unwoff2 {
namespace {

using test::Builder;
using test::Bytes;

// Copies the bytes, so the result may outlive a buffer that is only a temporary, as in
// bytes_of(*decode_font(...)).
Bytes bytes_of(const ByteBuffer& b) { return Bytes(b.data(), b.data() + b.size()); }

// A file that can't be opened gives no bytes rather than an error, so callers have to check for an
// empty result.
Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(UNWOFF2_FIXTURES_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed deflate comes back as no bytes.
Bytes zlib_of(std::span<const uint8_t> data) {
  Result<ByteBuffer, Error> z = deflate_table(data, 9);
  return z ? bytes_of(*z) : Bytes{};
}

// A WOFF file laid out the way the format asks, from tables in font order;
// each field can be spoiled afterwards through `bytes`, and `patch` runs
// on the layout before it is written.
struct WoffTable {
  Tag tag;
  Bytes data;             // the table
  bool compress = false;  // store a zlib stream of it
  std::optional<Bytes> stored;  // what is stored instead
};

struct WoffSpec {
  Tag flavor = flavors::kTrueType;
  std::vector<WoffTable> tables;
  Bytes metadata;  // stored as it is (the decoder never inflates it)
  // Starts at the next 4-byte boundary after what precedes it. Its own end gets no padding, so the
  // file may end at any byte.
  Bytes private_data;
  bool pad_metadata = false;  // 0 to 3 zero bytes after metadata that ends the file
};

// The built file with the places of its parts, so that a test can spoil a chosen field or byte
// without working the layout out again.
struct WoffLayout {
  Bytes file;
  size_t directory = 44;         // where the table directory starts
  std::vector<size_t> data_at;   // where each table's data start, in the order of WoffSpec::tables
  // 0 when the block is absent, which is also what the header then says.
  size_t meta_at = 0, priv_at = 0;
};

// Works out all offsets first, then writes header, directory and data in one go, so the writing
// below has to follow the same order and padding as the sums. A head table needs at least 12
// bytes, because its adjustment field is read for the checksum.
WoffLayout build_woff(const WoffSpec& spec) {
  const size_t n = spec.tables.size();
  std::vector<Bytes> stored;
  for (const WoffTable& t : spec.tables) stored.push_back(t.stored ? *t.stored : t.compress ? zlib_of(t.data) : t.data);
  WoffLayout out;
  // A header of 44 bytes and 20 for each entry: three tables have their data from 104 on. The sum
  // is a multiple of 4, so rounding the sizes alone keeps every table aligned.
  size_t at = 44 + 20 * n;
  for (const Bytes& s : stored) {
    out.data_at.push_back(at);
    at += (s.size() + 3) & ~size_t{3};
  }
  // The size of the rebuilt sfnt, from the original lengths and not the stored ones. For
  // three_tables() it is 12 + 48 + 304 + 8 + 56 = 428.
  uint32_t sfnt_size = static_cast<uint32_t>(12 + 16 * n);
  for (const WoffTable& t : spec.tables) sfnt_size += static_cast<uint32_t>((t.data.size() + 3) & ~size_t{3});
  size_t end = at;
  if (!spec.metadata.empty()) {
    out.meta_at = at;
    end = at + spec.metadata.size();
  }
  if (!spec.private_data.empty()) {
    // Five bytes of metadata put the private data 8 bytes after the metadata's start.
    out.priv_at = (end + 3) & ~size_t{3};
    end = out.priv_at + spec.private_data.size();
  } else if (spec.pad_metadata) {
    end = (end + 3) & ~size_t{3};
  }

  Builder b;
  b.tag("wOFF").tag(spec.flavor).u32(static_cast<uint32_t>(end)).u16(static_cast<uint16_t>(n)).u16(0);
  b.u32(sfnt_size).u16(1).u16(0);
  b.u32(static_cast<uint32_t>(out.meta_at)).u32(static_cast<uint32_t>(spec.metadata.size()));
  b.u32(spec.metadata.empty() ? 0 : 100);  // metaOrigLength, never used
  b.u32(static_cast<uint32_t>(out.priv_at)).u32(static_cast<uint32_t>(spec.private_data.size()));
  // The directory goes by tag while the data keep the order of the spec. Sorting indices instead
  // of the tables leaves data_at[i] and stored[i] matched to tables[i].
  std::vector<size_t> by_tag(n);
  for (size_t i = 0; i < n; ++i) by_tag[i] = i;
  std::sort(by_tag.begin(), by_tag.end(), [&](size_t a, size_t c) { return spec.tables[a].tag < spec.tables[c].tag; });
  for (size_t i : by_tag) {
    const WoffTable& t = spec.tables[i];
    b.tag(t.tag).u32(static_cast<uint32_t>(out.data_at[i])).u32(static_cast<uint32_t>(stored[i].size()));
    // head's with its checkSumAdjustment taken as 0.
    uint32_t checksum = table_checksum(t.data);
    // Bytes 8 to 11 are one whole word of a sum modulo 2^32, so taking that word away equals
    // summing with the field at 0.
    if (t.tag == tags::kHead) checksum -= load_u32_unchecked(t.data.data() + 8);
    b.u32(static_cast<uint32_t>(t.data.size())).u32(checksum);
  }
  // The outer % 4 turns 4 into 0 for a size that is already a multiple of 4; five bytes get three
  // zeros.
  for (const Bytes& s : stored) b.bytes(s).zeros((4 - s.size() % 4) % 4);
  b.bytes(spec.metadata);
  if (!spec.private_data.empty()) b.zeros(out.priv_at - b.size()).bytes(spec.private_data);
  // Adds something only for pad_metadata; in the other cases the file has already reached `end`.
  b.zeros(end - b.size());
  out.file = b;
  return out;
}

// A repeating nine-byte pattern, so that zlib makes it much shorter. The seed only shifts where
// the pattern starts.
Bytes text_table(size_t n, uint8_t seed) {
  Bytes t(n);
  for (size_t i = 0; i < n; ++i) t[i] = static_cast<uint8_t>("abcabcabd"[(i + seed) % 9]);
  return t;
}

// Three tables in an order that is not the tags' order: a compressed
// one, a stored one of odd length and head.
WoffSpec three_tables() {
  WoffSpec s;
  // The sizes matter to the tests below, which count on 301, 5 and head's bytes padded to 304, 8
  // and 56. Changing one means changing the offsets and lengths written out there.
  s.tables.push_back({Tag("name"), text_table(301, 1), true});
  s.tables.push_back({Tag("cmap"), Bytes{1, 2, 3, 4, 5}, false});
  s.tables.push_back({tags::kHead, test::head_table(), false});
  return s;
}

// Overwrites four bytes in place, with no check of its own that at + 4 lies within `b`.
void put32(Bytes& b, size_t at, uint32_t v) { store_u32(b.data() + at, v); }
// Field offsets in a directory entry.
constexpr size_t kEntryOffset = 4, kEntryCompLength = 8, kEntryOrigLength = 12;

// The directory entry of the table i of three_tables(), in the sorted directory:
// cmap, head, name.
size_t entry_at(size_t i) {
  // Indexed by the place in three_tables(): name is the third entry, cmap the first, head the
  // second. So entry_at(0) is 44 + 40 = 84.
  static const size_t kSortedIndex[] = {2, 0, 1};
  return 44 + 20 * kSortedIndex[i];
}

// Decodes a file that has to be refused and returns why. If it decodes after all, the expectation
// fails here, and OutOfMemory, which no caller expects, makes the caller's comparison fail too.
Error decode_error(const Bytes& file, const DecodeOptions& options = {}) {
  Result<ByteBuffer, DecodeError> r = decode_font(file, options);
  EXPECT_FALSE(r.has_value());
  return r ? Error::OutOfMemory : r.error().error();
}

TEST(DecodeWoff, RebuildsTheSfntInTheFontsOrder) {
  const WoffSpec spec = three_tables();
  const WoffLayout l = build_woff(spec);
  Result<ByteBuffer, DecodeError> out = decode_font(l.file);
  ASSERT_TRUE(out) << out.error().display_text();
  const std::vector<test::ParsedTable> records = test::check_offset_table(out->bytes(), 0);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(load_u32_unchecked(out->data()), 0x00010000u);
  // Records by tag; the tables in the font's order, 4-byte aligned.
  EXPECT_EQ(records[0].tag, "cmap");
  EXPECT_EQ(records[1].tag, "head");
  EXPECT_EQ(records[2].tag, "name");
  // The data start at 60, which puts name at 60, cmap at 364 and head at 372, and the file ends at
  // 428.
  const size_t start = 12 + 16 * 3;
  EXPECT_EQ(records[2].offset, start);
  EXPECT_EQ(records[0].offset, start + 304);
  EXPECT_EQ(records[1].offset, start + 304 + 8);
  EXPECT_EQ(out->size(), start + 304 + 8 + 56);
  for (size_t i = 0; i < 3; ++i) {
    // Records are in tag order and the spec is not, so each table is looked up by tag instead of
    // by index.
    const test::ParsedTable& r = *std::find_if(records.begin(), records.end(), [&](const test::ParsedTable& p) {
      return Tag(std::array<uint8_t, 4>{uint8_t(p.tag[0]), uint8_t(p.tag[1]), uint8_t(p.tag[2]), uint8_t(p.tag[3])}) ==
             spec.tables[i].tag;
    });
    EXPECT_EQ(Bytes(out->data() + r.offset, out->data() + r.offset + r.length), spec.tables[i].data);
    // The original checksum is the last field of the entry, after the tag and three 32-bit fields.
    // For head it was taken with the adjustment at 0, and the sfnt's record has to carry it
    // unchanged.
    EXPECT_EQ(r.checksum, load_u32_unchecked(l.file.data() + entry_at(i) + 16)) << "as stored in the directory";
  }
  // The first byte after cmap's five.
  EXPECT_EQ(out->data()[start + 304 + 5], 0) << "padding is zeros";
}

TEST(DecodeWoff, AcceptsMetadataAndPrivateDataAndIgnoresThem) {
  WoffSpec spec = three_tables();
  const Bytes plain = bytes_of(*decode_font(build_woff(spec).file));
  spec.metadata = Bytes{9, 9, 9, 9, 9};  // not even zlib: never read
  // Metadata that ends the file may stop at its fifth byte or be followed by three zeros; both
  // have to decode.
  for (bool pad : {false, true}) {
    spec.pad_metadata = pad;
    Result<ByteBuffer, DecodeError> out = decode_font(build_woff(spec).file);
    ASSERT_TRUE(out) << out.error().display_text();
    EXPECT_EQ(bytes_of(*out), plain);
  }
  // pad_metadata is still true here but no longer counts, since private data bring their own
  // padding before them.
  spec.private_data = Bytes{7, 7, 7};
  Result<ByteBuffer, DecodeError> out = decode_font(build_woff(spec).file);
  ASSERT_TRUE(out) << out.error().display_text();
  EXPECT_EQ(bytes_of(*out), plain);
}

// Each case spoils a valid file in one way; the error names the defect.
TEST(DecodeWoff, RefusesWhatAUserAgentMustRefuse) {
  const WoffSpec base = three_tables();
  WoffSpec with_blocks = base;
  with_blocks.metadata = Bytes{1, 2, 3, 4};
  with_blocks.private_data = Bytes{5, 6, 7, 8};
  struct Case {
    const char* what;
    const WoffSpec* spec;
    std::function<void(WoffLayout&)> spoil;
    Error error;
  };
  // Appends zeros and mends the length field at byte 8; otherwise the file would be refused for
  // its length before the extra bytes matter.
  auto grow = [](WoffLayout& l, size_t n) {
    l.file.insert(l.file.end(), n, 0);
    put32(l.file, 8, static_cast<uint32_t>(l.file.size()));
  };
  // Sizes sit just past a limit: 43 bytes is one short of the header, 59 one short of three
  // directory entries, and a compLength of 6 one more than cmap's five bytes. Where one change
  // would upset a second field, that field is mended too, so that only the named defect is left to
  // find.
  const std::vector<Case> cases = {
      {"signature", &base, [](WoffLayout& l) { l.file[3] = 'X'; }, Error::InvalidMagicWord},
      {"short header", &base, [](WoffLayout& l) { l.file.resize(43); }, Error::TruncatedHeader},
      {"short directory", &base, [](WoffLayout& l) { l.file.resize(44 + 59); }, Error::TableDirectoryTruncated},
      {"reserved", &base, [](WoffLayout& l) { l.file[15] = 1; }, Error::WoffReservedNotZero},
      {"length too short", &base, [](WoffLayout& l) { put32(l.file, 8, uint32_t(l.file.size() - 4)); },
       Error::WoffLengthMismatch},
      {"length too long", &base, [](WoffLayout& l) { put32(l.file, 8, uint32_t(l.file.size() + 4)); },
       Error::WoffLengthMismatch},
      {"no tables", &base, [](WoffLayout& l) { store_u16(l.file.data() + 12, 0); }, Error::NoTablesInFont},
      {"table past the end", &base,
       [](WoffLayout& l) { put32(l.file, entry_at(2) + kEntryOffset, uint32_t(l.file.size() - 4)); },
       Error::WoffTableOutsideFile},
      {"compLength above origLength", &base,
       [](WoffLayout& l) { put32(l.file, entry_at(1) + kEntryCompLength, 6); }, Error::WoffCompLengthTooLarge},
      {"origLength beyond any inflation", &base,
       [](WoffLayout& l) {
         // This length is a multiple of 4 and needs no padding, so the total below adds it as it
         // is, along with 12 + 48 for the header and 8 + 56 for the other tables. With the total
         // right, only the ratio is impossible: deflate expands at most about 1032 times, and the
         // stream is far too short for 2 GB.
         put32(l.file, entry_at(0) + kEntryOrigLength, 0x7FFFFFF0);
         put32(l.file, 16, 0x7FFFFFF0u + 12 + 48 + 8 + 56);
       },
       Error::WoffInflatedLength},
      {"tag twice", &base, [](WoffLayout& l) { std::copy_n("head", 4, l.file.begin() + long(entry_at(0))); },
       Error::DuplicateTable},
      {"totalSfntSize", &base, [](WoffLayout& l) { put32(l.file, 16, load_u32_unchecked(l.file.data() + 16) + 4); },
       Error::WoffTotalSfntSizeMismatch},
      {"metadata past the end", &with_blocks, [](WoffLayout& l) { put32(l.file, 28, 100); },
       Error::WoffBlockOutsideFile},
      {"table off its boundary", &base,
       [](WoffLayout& l) { put32(l.file, entry_at(2) + kEntryOffset, uint32_t(l.data_at[2] + 2)); },
       Error::WoffMisaligned},
      {"tables overlap", &base,
       [](WoffLayout& l) { put32(l.file, entry_at(2) + kEntryOffset, uint32_t(l.data_at[1])); }, Error::WoffOverlap},
      {"private data over metadata", &with_blocks,
       [](WoffLayout& l) { put32(l.file, 36, uint32_t(l.meta_at)); }, Error::WoffOverlap},
      {"private data before metadata", &with_blocks,
       [](WoffLayout& l) {
         // Both blocks are four bytes long, so after the swap they still don't overlap and only
         // their order is wrong.
         put32(l.file, 24, uint32_t(l.priv_at));
         put32(l.file, 36, uint32_t(l.meta_at));
       },
       Error::WoffBlocksOutOfOrder},
      {"bytes after the tables", &base, [&](WoffLayout& l) { grow(l, 4); }, Error::WoffExtraneousData},
      {"bytes after the private data", &with_blocks, [&](WoffLayout& l) { grow(l, 1); }, Error::WoffExtraneousData},
      {"last table unpadded", &base,
       [](WoffLayout& l) {
         // Cuts off head's two padding bytes. The length is mended, so what is refused is the
         // missing padding and not a wrong length.
         l.file.resize(l.file.size() - 2);
         put32(l.file, 8, uint32_t(l.file.size()));
       },
       Error::WoffExtraneousData},
      {"padding not zero", &base, [](WoffLayout& l) { l.file[l.data_at[1] + 5] = 1; }, Error::WoffExtraneousData},
      {"a gap before the tables", &base,
       [&](WoffLayout& l) {
         // Everything moves on by 4 bytes, the directory's offsets too.
         l.file.insert(l.file.begin() + long(44 + 60), 4, 0);
         // The tables stay aligned and next to each other, so the four bytes after the directory
         // are the only thing wrong.
         for (size_t i = 0; i < 3; ++i) put32(l.file, entry_at(i) + kEntryOffset, uint32_t(l.data_at[i] + 4));
         put32(l.file, 8, uint32_t(l.file.size()));
       },
       Error::WoffExtraneousData},
      {"not zlib", &base, [](WoffLayout& l) { l.file[l.data_at[0]] = 0x01; }, Error::WoffInflateFailed},
      {"Adler-32", &base,
       [](WoffLayout& l) {
         // compLength leaves out the padding, so this is the true end of the stream. Its last byte
         // belongs to the Adler-32: the data still inflate in full, and only the check value
         // disagrees.
         const size_t end = l.data_at[0] + load_u32_unchecked(l.file.data() + entry_at(0) + kEntryCompLength);
         l.file[end - 1] ^= 1;
       },
       Error::WoffInflateFailed},
      {"inflates short", &base,
       [](WoffLayout& l) {
         // The stream gives 301 bytes, four fewer than claimed. 305 pads to 308 instead of 304, so
         // the total has to grow by 4 or it would be refused first.
         put32(l.file, entry_at(0) + kEntryOrigLength, 305);
         put32(l.file, 16, load_u32_unchecked(l.file.data() + 16) + 4);
       },
       Error::WoffInflatedLength},
      {"inflates long", &base,
       [](WoffLayout& l) {
         // Here the stream gives four bytes more than claimed. 297 pads to 300, so the total goes
         // down by 4.
         put32(l.file, entry_at(0) + kEntryOrigLength, 297);
         put32(l.file, 16, load_u32_unchecked(l.file.data() + 16) - 4);
       },
       Error::WoffInflatedLength},
  };
  for (const Case& c : cases) {
    // A fresh file for each case keeps one case's damage out of the next, and decoding it first
    // shows that the refusal comes from the spoiling alone.
    WoffLayout l = build_woff(*c.spec);
    ASSERT_TRUE(decode_font(l.file)) << c.what << ": the file before it is spoiled";
    c.spoil(l);
    // Compares the texts, so that a mismatch prints both errors in words.
    EXPECT_EQ(text(decode_error(l.file)), text(c.error)) << c.what;
  }
}

TEST(DecodeWoff, MaxOutputLengthRefusesBeforeInflating) {
  WoffSpec spec = three_tables();
  WoffLayout l = build_woff(spec);
  // totalSfntSize from the header. A limit equal to it is still enough, and one byte less is not.
  const uint32_t size = load_u32_unchecked(l.file.data() + 16);
  EXPECT_TRUE(decode_font(l.file, {size}));
  // A corrupt stream would fail, but the limit is judged first.
  l.file[l.data_at[0]] = 0x01;
  EXPECT_EQ(decode_error(l.file, {size - 1}), Error::MaxOutputLengthExceeded);
  // With room enough the same file fails in inflation, which shows that its stream really was
  // corrupt when the limit refused it.
  EXPECT_EQ(decode_error(l.file, {size}), Error::WoffInflateFailed);
}

TEST(DecodeWoff, TheReaderGivesTheFieldsOfADamagedFile) {
  WoffLayout l = build_woff(three_tables());
  l.file[15] = 1;  // reserved
  // Reading succeeds in spite of the reserved field, because the rules are judged apart, by
  // check_woff_layout below.
  Result<WoffFile, DecodeError> file = read_woff_file(l.file);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->header.reserved, 1);
  EXPECT_EQ(file->entries.size(), 3u);
  // Entries come in directory order, by tag: cmap is stored as it is and name, the third, is
  // compressed.
  EXPECT_EQ(file->entries[0].tag, Tag("cmap"));
  EXPECT_FALSE(file->entries[0].compressed());
  EXPECT_TRUE(file->entries[2].compressed());
  EXPECT_EQ(check_woff_layout(*file, l.file).error().error(), Error::WoffReservedNotZero);
}

// The font with head's checkSumAdjustment at 0.
Bytes without_adjustment(Bytes font) {
  for (const test::ParsedTable& r : test::check_offset_table(font, 0)) {
    // The records are copies, so the font may change during the loop. Head's record checksum needs
    // no change, since it counts this field as 0 anyway.
    if (r.tag == "head") put32(font, r.offset + 8, 0);
  }
  return font;
}

// The sfnt of the three tables, as an encoder's input: well formed, its
// head's checkSumAdjustment right.
Bytes sfnt_of(const WoffSpec& spec) {
  // Goes through the decoder to get the sfnt, then sets the adjustment anew. The spec needs a head
  // table, because the search result is used without a check.
  Result<ByteBuffer, DecodeError> out = decode_font(build_woff(spec).file);
  EXPECT_TRUE(out);
  Bytes font = bytes_of(*out);
  const std::vector<test::ParsedTable> records = test::check_offset_table(font, 0);
  // check_offset_table keeps file order, so this index also gives the place of head's record, 12 +
  // 16 * i.
  const size_t i = size_t(std::find_if(records.begin(), records.end(), [](const test::ParsedTable& r) { return r.tag == "head"; }) - records.begin());
  const test::ParsedTable& head = records[i];
  // The order of these three writes matters. The field has to be 0 for both sums, and the record's
  // checksum has to be in place before the whole font is summed, since the record is part of it.
  // Afterwards the whole font sums to 0xB1B0AFBA.
  put32(font, head.offset + 8, 0);
  put32(font, 12 + 16 * i + 4, table_checksum(std::span<const uint8_t>(font).subspan(head.offset, head.length)));
  put32(font, head.offset + 8, 0xB1B0AFBA - table_checksum(font));
  return font;
}

TEST(EncodeWoff, WritesWhatTheFormatAsks) {
  const Bytes font = sfnt_of(three_tables());
  Result<ByteBuffer, Error> woff = encode_woff(font);
  ASSERT_TRUE(woff) << text(woff.error());
  const Bytes file = bytes_of(*woff);
  Result<WoffFile, DecodeError> read = read_woff_file(file);
  ASSERT_TRUE(read);
  ASSERT_TRUE(check_woff_layout(*read, file)) << "a layout that a user agent accepts";
  EXPECT_EQ(read->header.flavor, flavors::kTrueType);
  EXPECT_EQ(read->header.total_sfnt_size, font.size());
  EXPECT_EQ(read->header.major_version, 1);  // head's fontRevision 1.0
  EXPECT_EQ(read->header.minor_version, 0);
  std::vector<std::string> tags;
  for (const WoffTableEntry& e : read->entries) tags.push_back(std::string(e.tag.bytes.begin(), e.tag.bytes.end()));
  EXPECT_EQ(tags, (std::vector<std::string>{"cmap", "head", "name"})) << "ascending";
  const WoffTableEntry &cmap = read->entries[0], &head = read->entries[1], &name = read->entries[2];
  EXPECT_FALSE(cmap.compressed()) << "five bytes do not compress";
  EXPECT_TRUE(name.compressed());
  // The directory is by tag, yet the data keep the order name, cmap, head, so that a decoder can
  // rebuild the font byte for byte.
  EXPECT_LT(name.offset, cmap.offset) << "the font's order";
  EXPECT_LT(cmap.offset, head.offset);
  Bytes head_zeroed = test::head_table();
  put32(head_zeroed, 8, 0);
  EXPECT_EQ(head.orig_checksum, table_checksum(head_zeroed)) << "head's with checkSumAdjustment 0";
  EXPECT_EQ(bytes_of(*decode_font(file)), font);
}

TEST(EncodeWoff, CorrectsAFontThatIsNotWellFormed) {
  Bytes font = sfnt_of(three_tables());
  const std::vector<test::ParsedTable> records = test::check_offset_table(font, 0);
  // `font` stays as it was, to be the expected result once the encoder has put right the four
  // faults made in this copy.
  Bytes bad = font;
  put32(bad, 12 + 4, 0);                        // cmap's record checksum
  put32(bad, records[1].offset + 8, 0x12345678);  // head's checkSumAdjustment
  store_u16(bad.data() + 6, 0);                 // searchRange
  // cmap has five bytes, so bytes 5 to 7 are padding and this is the middle one.
  bad[records[0].offset + 6] = 0xEE;            // cmap's padding
  Result<ByteBuffer, Error> woff = encode_woff(bad);
  ASSERT_TRUE(woff) << text(woff.error());
  EXPECT_EQ(bytes_of(*decode_font(woff->bytes())), font);
}

// A table of no bytes goes to the end, where a decoder places it (all
// such tables at one offset), and head's checkSumAdjustment is worked out
// for that layout.
TEST(EncodeWoff, TablesOfNoBytesGoLast) {
  WoffSpec spec = three_tables();
  // Together with the next line this gives aaaa, name, zero, cmap, head: one empty table at the
  // front and one in the middle, neither where it has to end up.
  spec.tables.insert(spec.tables.begin() + 1, {Tag("zero"), Bytes{}, false});
  spec.tables.insert(spec.tables.begin(), {Tag("aaaa"), Bytes{}, false});
  const Bytes font = sfnt_of(spec);
  Result<ByteBuffer, Error> woff = encode_woff(font);
  ASSERT_TRUE(woff);
  Result<ByteBuffer, DecodeError> back = decode_font(woff->bytes());
  ASSERT_TRUE(back);
  EXPECT_EQ(fuzz::check_output(back->bytes()), nullptr);
  const std::vector<test::ParsedTable> records = test::check_offset_table(back->bytes(), 0);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].tag, "aaaa");
  // An offset equal to the file's size is in bounds for a table of no bytes, and both empty tables
  // share it.
  EXPECT_EQ(records[0].offset, back->size());
  EXPECT_EQ(records[4].tag, "zero");
  EXPECT_EQ(records[4].offset, back->size());
}

TEST(EncodeWoff, StoresATableThatDoesNotShrink) {
  WoffSpec spec = three_tables();
  Bytes noise(4000);
  uint32_t x = 1;
  // Takes the top byte of each step, as the low bits of such a generator repeat after few steps
  // and could be compressed.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  spec.tables.push_back({Tag("TEST"), noise, false});
  const Bytes font = sfnt_of(spec);
  for (int quality : {0, 11}) {
    Result<ByteBuffer, Error> woff = encode_woff(font, {quality});
    ASSERT_TRUE(woff);
    Result<WoffFile, DecodeError> read = read_woff_file(woff->bytes());
    ASSERT_TRUE(read);
    // "TEST" comes first in the directory because capitals sort before small letters.
    const WoffTableEntry& test_entry = read->entries[0];
    EXPECT_EQ(test_entry.tag, Tag("TEST"));
    // Equal lengths are how WOFF marks a table that is stored without compression.
    EXPECT_EQ(test_entry.comp_length, test_entry.orig_length) << "quality " << quality;
    EXPECT_EQ(bytes_of(*decode_font(woff->bytes())), font);
  }
}

TEST(EncodeWoff, RefusesWhatNoWoffFileCanHold) {
  const Bytes font = sfnt_of(three_tables());
  Builder ttc;
  // The collection header is 16 bytes (tag, version, one font, its offset), so the font starts at
  // 16.
  ttc.tag("ttcf").u32(0x00010000).u32(1).u32(16).bytes(font);
  Bytes collection = ttc;
  // The font's records point 16 bytes further on in the collection.
  for (size_t i = 0; i < 3; ++i) put32(collection, 16 + 12 + 16 * i + 8, load_u32_unchecked(font.data() + 12 + 16 * i + 8) + 16);
  Bytes overlapping = font;
  // Record 0 is cmap and record 2 is name. cmap moves to 64, inside the 301 bytes that name has
  // from 60 on.
  put32(overlapping, 12 + 8, load_u32_unchecked(font.data() + 12 + 16 * 2 + 8) + 4);  // cmap inside name's bytes
  Bytes inside_directory = font;
  // The directory of three records runs from 12 to 60, so a table at 40 would lie over it.
  put32(inside_directory, 12 + 8, 40);  // cmap among the records
  const Bytes no_tables = Builder().u32(0x00010000).u16(0).u16(0).u16(0).u16(0);
  const std::vector<std::pair<Bytes, Error>> cases = {
      {collection, Error::WoffCollection},
      {no_tables, Error::NoTablesInFont},
      {overlapping, Error::TablesOverlap},
      {inside_directory, Error::TablesOverlap},
  };
  for (const auto& [input, error] : cases) {
    Result<ByteBuffer, Error> woff = encode_woff(input);
    ASSERT_FALSE(woff);
    EXPECT_EQ(text(woff.error()), text(error)) << text(error);
  }
}

// The stages with the compression done outside, as the WebAssembly host does.
TEST(EncodeWoff, TheZlibStepCanComeFromOutside) {
  const Bytes font = sfnt_of(three_tables());
  Result<PreparedWoff, Error> prepared = prepare_woff(font);
  ASSERT_TRUE(prepared);
  std::vector<Bytes> streams;
  // The streams have to be in the order of prepared->tables. cmap's is longer than its five bytes,
  // as the zlib header and Adler-32 alone take six; since a file with compLength above origLength
  // is refused, decoding below also shows that such a stream isn't used.
  for (const WoffTableOut& t : prepared->tables) streams.push_back(zlib_of(t.data));
  // These only view the streams, which have to stay alive and unchanged until assemble_woff
  // returns.
  std::vector<std::span<const uint8_t>> spans(streams.begin(), streams.end());
  Result<ByteBuffer, Error> woff = assemble_woff(*prepared, spans);
  ASSERT_TRUE(woff);
  EXPECT_EQ(bytes_of(*decode_font(woff->bytes())), font);
}

// The shipped WOFF files of the fixtures decode, and come back from the
// encoder at every quality table for table (one of them, as its publisher
// made it, has a checkSumAdjustment that the encoder corrects), and then
// byte for byte.
TEST(WoffFixtures, DecodeAndRoundTrip) {
  for (const char* name : {"font-awesome-4-webfont", "katex-main-regular", "source-code-pro-it-otf"}) {
    SCOPED_TRACE(name);
    const Bytes woff = read_fixture(std::string(name) + ".woff");
    // Stops at a fixture that is missing or unreadable, which read_fixture gives as no bytes.
    ASSERT_FALSE(woff.empty());
    Result<ByteBuffer, DecodeError> font = decode_font(woff);
    ASSERT_TRUE(font) << font.error().display_text();
    test::check_offset_table(font->bytes(), 0);
    for (int quality : {0, 5, 10}) {
      Result<ByteBuffer, Error> again = encode_woff(font->bytes(), {quality});
      ASSERT_TRUE(again) << text(again.error());
      Result<ByteBuffer, DecodeError> back = decode_font(again->bytes());
      ASSERT_TRUE(back);
      // Compared with the adjustment at 0 on both sides, since it is the one field that the
      // encoder may change in these fonts.
      EXPECT_EQ(without_adjustment(bytes_of(*back)), without_adjustment(bytes_of(*font))) << "quality " << quality;
      // The input is now the encoder's own corrected font, so nothing is left to mend and the
      // second pass has to match in every byte, the adjustment included.
      Result<ByteBuffer, DecodeError> twice = decode_font(encode_woff(back->bytes(), {quality})->bytes());
      ASSERT_TRUE(twice);
      EXPECT_TRUE(bytes_of(*twice) == bytes_of(*back)) << "quality " << quality;
    }
  }
}

}  // namespace
}  // namespace unwoff2
