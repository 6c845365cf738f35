/*
 * Checks the steps that turn table data into an sfnt: summing a table's bytes, laying the tables
 * out in an output buffer, and making the header with its sorted records. Two of the checksum
 * tests run the summing functions that this CPU supports against fixed numbers or a slow reference
 * sum. The writing tests go through write(), which turns table specs into directory entries and a
 * data block, plans and writes them, and returns records and bytes for exact comparison. The
 * header tests need records only, no table data. Pseudo-random bytes come from fixed seeds, so a
 * failure repeats.
 */
#include "base/cpu.h"
#include "decode/table_data.h"
#include "sfnt/table_checksum.h"

#include <gtest/gtest.h>

#include "builder.h"
#include "sfnt_check.h"
#include "sfnt/sfnt_header.h"

namespace unwoff2::test {
namespace {

// Every way of summing that this CPU runs, and table_checksum, which uses
// one of them.
std::vector<std::pair<const char*, uint32_t (*)(std::span<const uint8_t>)>> checksums() {
  std::vector<std::pair<const char*, uint32_t (*)(std::span<const uint8_t>)>> sums = {
      {"table_checksum", table_checksum}};
  for (const TableChecksumEntry* entry : table_checksums()) {
    // An entry above the CPU's level is left out, because calling it could stop the test with an
    // illegal instruction.
    if (cpu_has(entry->level)) sums.emplace_back(simd_level_name(entry->level), entry->sum);
  }
  return sums;
}

TEST(TableChecksum, SumsBigEndianWordsAndFillsTheLastOneOnTheRight) {
  for (auto [name, sum] : checksums()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(sum(Bytes{}), 0u);
    // The lone last byte 2 counts as the word 0x02000000, and the first word adds 1.
    EXPECT_EQ(sum(Bytes{0, 0, 0, 1, 2}), 0x02000001u);
    EXPECT_EQ(sum(Bytes{1, 2, 3}), 0x01020300u);
    EXPECT_EQ(sum(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}), 1u);  // modulo 2^32
  }
}

// The portable sum adds bytes by position in rounds of 4096 bytes, the
// vector one 128 bytes a round and the rest 64 at a time: lengths around
// those boundaries and the word's, and all-0xFF bytes that would overflow a
// lane kept for one round too many, against word-by-word sums.
TEST(TableChecksum, LongTablesMatchAWordByWordSum) {
  auto word_by_word = [](const Bytes& b) {
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 4) {
      // Positions past the end count as zero bytes, so a short last word is filled on the right:
      // 1, 2, 3 gives 0x01020300.
      for (size_t k = 0; k < 4; ++k) sum += uint32_t{i + k < b.size() ? b[i + k] : uint8_t{0}} << (24 - 8 * k);
    }
    return sum;
  };
  uint32_t seed = 1;
  for (size_t length : {16, 17, 31, 63, 64, 65, 127, 128, 129, 191, 4095, 4096, 4097, 8192 + 3, 3 * 4096 + 16 + 2,
                        100001}) {
    Bytes ones(length, 0xFF);
    Bytes mixed(length);
    // The seed runs on from one length to the next, so each length gets other bytes but every run
    // gets the same ones.
    for (uint8_t& b : mixed) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (auto [name, sum] : checksums()) {
      EXPECT_EQ(sum(ones), word_by_word(ones)) << name << ", 0xFF x " << length;
      EXPECT_EQ(sum(mixed), word_by_word(mixed)) << name << ", mixed x " << length;
    }
  }
}

// A table summed in pieces cut anywhere (inside a word, at its end, with
// empty ones, in any order) sums to its checksum.
TEST(TableChecksum, PiecesCutAnywhereSumToTheWholeTablesChecksum) {
  uint32_t seed = 7;
  for (size_t length : {0, 1, 5, 7, 130, 4099}) {
    Bytes table(length);
    for (uint8_t& b : table) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    const std::span<const uint8_t> t(table);
    const uint32_t whole = table_checksum(t);
    for (size_t first = 0; first <= std::min<size_t>(length, 9); ++first) {
      // A second cut equal to the first makes the middle piece empty, and one at the length makes
      // the last piece empty.
      for (size_t second : {first, first + 1, first + 3, length}) {
        if (second > length) continue;
        // The second argument is where the piece starts in the table, since that decides each
        // byte's place in its word. With cuts at 1 and 2, the middle byte has to count shifted by
        // 16 bits; taken as a start of its own it would be shifted by 24.
        const uint32_t pieces = table_checksum_part(t.subspan(second), second) +
                                table_checksum_part(t.subspan(first, second - first), first) +
                                table_checksum_part(t.first(first), 0);
        EXPECT_EQ(pieces, whole) << length << " cut at " << first << " and " << second;
      }
    }
  }
}

struct Written {
  std::vector<TableRecord> records;
  Bytes out;
};

// Runs planning and writing over the specs, behind `header` zero bytes that stand for what
// precedes the tables. Record offsets count from the start of the output, so they include those
// bytes. On failure the expectation reports the error and the records come back empty.
Written write(std::vector<TableSpec> specs, size_t header = 0) {
  std::vector<TableDirectoryEntry> entries;
  uint32_t offset = 0;
  for (const TableSpec& s : specs) {
    // Both lengths are the size of the data, and the offset is a running sum without padding: the
    // block's tables lie end to end, and only the output is aligned.
    entries.push_back({s.tag, static_cast<uint32_t>(s.data.size()), static_cast<uint32_t>(s.data.size()), offset,
                       s.transformed, 0});
    offset += static_cast<uint32_t>(s.data.size());
  }
  Bytes block = block_of(specs);
  ByteBuffer out;
  out.append_zeros(header);
  Result<std::vector<TableRecord>, DecodeError> r = write_tables(plan_tables(entries), StoredTables(block), out);
  EXPECT_TRUE(r) << r.error().display_text();
  return {r ? *r : std::vector<TableRecord>{}, Bytes(out.bytes().begin(), out.bytes().end())};
}

TEST(WriteTables, PadsEachTableAndRecordsItWhereItLies) {
  // Five bytes at 44 are padded to 52. The empty table takes no room, so it shares offset 52 with
  // the next one, whose single byte is padded to 56.
  Written w = write({{Tag("abcd"), Bytes{0, 0, 0, 1, 2}}, {Tag("empt"), Bytes{}}, {Tag("next"), Bytes{9}}}, 44);
  ASSERT_EQ(w.records.size(), 3u);
  EXPECT_EQ(w.records[0], (TableRecord{Tag("abcd"), 0x02000001u, 44, 5}));
  EXPECT_EQ(w.records[1], (TableRecord{Tag("empt"), 0, 52, 0}));
  EXPECT_EQ(w.records[2], (TableRecord{Tag("next"), 0x09000000u, 52, 1}));
  EXPECT_EQ(w.out.size(), 56u);
  EXPECT_EQ(Bytes(w.out.begin() + 49, w.out.begin() + 52), (Bytes{0, 0, 0}));
}

TEST(WriteTables, EmptyDirectoryLeavesTheOutputAsItWas) {
  Written w = write({}, 12);
  EXPECT_TRUE(w.records.empty());
  EXPECT_EQ(w.out, Bytes(12, 0));
}

TEST(WriteTables, HeadOfTwelveBytesGetsItsAdjustmentFieldClearedBeforeTheChecksum) {
  // Twelve bytes is the shortest head that holds the whole field at bytes 8 to 11. With the field
  // cleared, the sum is that of the first two words only.
  Bytes head{0, 1, 0, 0, 0, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD};
  Written w = write({{tags::kHead, head}});
  ASSERT_EQ(w.records.size(), 1u);
  EXPECT_EQ(Bytes(w.out.begin() + 8, w.out.begin() + 12), Bytes(4, 0));
  EXPECT_EQ(w.records[0].checksum, 0x00010000u + 1u);
}

TEST(WriteTables, RecordsStayAtTheirDirectoryPositions) {
  // cmap, loca, glyf, head: data come out cmap, glyf, loca, head; records by position.
  Written w = write({{Tag("cmap"), Bytes{1}}, {tags::kLoca, Bytes{2}}, {tags::kGlyf, Bytes{3}}, {tags::kHead, head_table()}});
  ASSERT_EQ(w.records.size(), 4u);
  EXPECT_EQ(w.records[1].tag, tags::kLoca);
  EXPECT_EQ(w.records[2].tag, tags::kGlyf);
  EXPECT_EQ(w.records[0].offset, 0u);
  EXPECT_EQ(w.records[2].offset, 4u);
  EXPECT_EQ(w.records[1].offset, 8u);
  EXPECT_EQ(w.records[3].offset, 12u);
}

TEST(WriteTables, SeveralAdjacentGlyfLocaPairsEachKeepTheirOwnLoca) {
  Written w = write({{tags::kGlyf, Bytes{1}}, {tags::kLoca, Bytes{2}}, {tags::kGlyf, Bytes{3}}, {tags::kLoca, Bytes{4}}});
  ASSERT_EQ(w.records.size(), 4u);
  // The data byte tells the tables apart: a glyf joined to the other pair's loca would put 4 where
  // 2 belongs.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(w.records[i].offset, 4 * i);
    EXPECT_EQ(w.out[4 * i], i + 1);
  }
}

TEST(SfntHeader, SearchFieldsFollowTheTableCount) {
  // For 7 tables the largest power of two is 4, so range is 64, selector 2 and shift 7 * 16 - 64 =
  // 48. Past 4095 the range's bit is expected to come round to the bottom: 2^16 gives 1 for 4096
  // tables, and 2^19 gives 8 for 65535. The shift is then 16 * n less that range, modulo 2^16: 0 -
  // 1 = 65535 and 65520 - 8 = 65512.
  struct Case { uint16_t n, range, selector, shift; };
  for (Case c : {Case{1, 16, 0, 0}, Case{2, 32, 1, 0}, Case{3, 32, 1, 16}, Case{4, 64, 2, 0}, Case{7, 64, 2, 48},
                 Case{16, 256, 4, 0}, Case{17, 256, 4, 16}, Case{2048, 32768, 11, 0}, Case{4095, 32768, 11, 32752},
                 // past 4095 the fields no longer fit and wrap modulo 2^16
                 Case{4096, 1, 12, 65535}, Case{65535, 8, 15, 65512}}) {
    SfntHeader h = SfntHeader::from_records(flavors::kTrueType, std::vector<TableRecord>(c.n));
    EXPECT_EQ(h.search_range, c.range) << c.n;
    EXPECT_EQ(h.entry_selector, c.selector) << c.n;
    EXPECT_EQ(h.range_shift, c.shift) << c.n;
  }
}

TEST(SfntHeader, SortsByTagBytesAndFindsRecords) {
  std::vector<TableRecord> records;
  for (const char* t : {"head", "cmap", "OS/2", "glyf", "loca", "cvt "})
    records.push_back({Tag(std::array<uint8_t, 4>{uint8_t(t[0]), uint8_t(t[1]), uint8_t(t[2]), uint8_t(t[3])}), 0, 0, 0});
  SfntHeader h = SfntHeader::from_records(flavors::kCff, records);
  std::vector<std::string> order;
  for (const TableRecord& r : h.table_records) order.push_back(tag_string(r.tag.bytes.data()));
  // Order is by byte value, so capitals come before small letters, and "cmap" before "cvt " by its
  // second byte.
  EXPECT_EQ(order, (std::vector<std::string>{"OS/2", "cmap", "cvt ", "glyf", "head", "loca"}));
  EXPECT_TRUE(h.find_record(tags::kHead));
  EXPECT_FALSE(h.find_record(Tag("HEAD")));

  // The area has exactly the size worked out for six records, so nothing remaining means that the
  // size and the writer agree.
  Bytes area(calculate_header_size(6), 0xEE);
  HeaderWindow window(area);
  h.write_into(window);
  EXPECT_EQ(window.remaining(), 0u);
  EXPECT_EQ(tag_string(area.data()), "OTTO");
  EXPECT_EQ(tag_string(area.data() + 12), "OS/2");
}

}  // namespace
}  // namespace unwoff2::test
