// Properties that every decoded font must have: the one output checker
// (test/support/output_check.h, which the fuzz targets use too), and the
// tables by tag for the tests to look into.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/big_endian.h"
#include "output_check.h"

namespace unwoff2::test {

struct ParsedTable {
  std::string tag;
  uint32_t checksum, offset, length;
};

inline std::string tag_string(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

// Parses and checks the offset table at `at`; returns its records in file order.
inline std::vector<ParsedTable> check_offset_table(std::span<const uint8_t> file, size_t at) {
  std::vector<ParsedTable> tables;
  EXPECT_LE(at + 12, file.size());
  if (at + 12 > file.size()) return tables;
  const uint8_t* p = file.data() + at;
  const uint16_t n = load_u16_unchecked(p + 4);
  EXPECT_LE(at + 12 + 16 * size_t{n}, file.size());
  if (at + 12 + 16 * size_t{n} > file.size()) return tables;
  if (n != 0 && n < 4096) {
    uint16_t sel = 0;
    while ((2u << sel) <= n) ++sel;
    EXPECT_EQ(load_u16_unchecked(p + 6), 16u << sel);
    EXPECT_EQ(load_u16_unchecked(p + 8), sel);
    EXPECT_EQ(load_u16_unchecked(p + 10), 16u * n - (16u << sel));
  }
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* r = p + 12 + 16 * i;
    ParsedTable t{tag_string(r), load_u32_unchecked(r + 4), load_u32_unchecked(r + 8), load_u32_unchecked(r + 12)};
    if (!tables.empty()) {
      EXPECT_LE(load_u32_unchecked(r - 16), load_u32_unchecked(r)) << "records not sorted";
    }
    EXPECT_EQ(t.offset % 4, 0u) << t.tag;
    EXPECT_LE(uint64_t{t.offset} + t.length, file.size()) << t.tag;
    if (uint64_t{t.offset} + t.length <= file.size()) {
      std::vector<uint8_t> bytes(file.begin() + t.offset, file.begin() + t.offset + t.length);
      if (t.tag == "head" && bytes.size() >= 12) std::fill(bytes.begin() + 8, bytes.begin() + 12, 0);
      EXPECT_EQ(fuzz::word_sum(bytes), t.checksum) << t.tag;
      for (uint64_t pad = uint64_t{t.offset} + t.length; pad % 4 != 0 && pad < file.size(); ++pad)
        EXPECT_EQ(file[pad], 0) << "padding after " << t.tag;
    }
    tables.push_back(t);
  }
  return tables;
}

// A single font: returns its tables by tag.
inline std::map<std::string, std::vector<uint8_t>> check_single_font(std::span<const uint8_t> file) {
  const char* violation = fuzz::check_output(file);
  EXPECT_EQ(violation, nullptr) << violation;
  std::map<std::string, std::vector<uint8_t>> out;
  for (const ParsedTable& t : check_offset_table(file, 0))
    if (uint64_t{t.offset} + t.length <= file.size())
      out[t.tag] = std::vector<uint8_t>(file.begin() + t.offset, file.begin() + t.offset + t.length);
  return out;
}

}  // namespace unwoff2::test
