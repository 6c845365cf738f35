// What a font decoded from a WOFF 1.0 file must satisfy, from the bytes
// alone. It keeps the checksums and head's checkSumAdjustment that the file
// stores, so it is held to the layout: its length is the header's
// totalSfntSize; the offset table has the search fields of its count and
// its records sorted by tag; every table lies inside the output,
// 4-aligned, with zero padding after it; and no two tables overlap. And
// the round trip of the WOFF 1.0 encoder, table for table. Used by the WOFF
// fuzz targets and the replay of kept inputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <cstring>

#include "output_check.h"
#include "sfnt_compare.h"

namespace unwoff2::fuzz {

// The layout that a font decoded from the WOFF 1.0 file `in` must have;
// returns the first violation, or nullptr.
inline const char* check_woff_layout(std::span<const uint8_t> in, std::span<const uint8_t> out) {
  if (out.size() != be32(in.data() + 16)) return "output length is not totalSfntSize";
  if (out.size() < 12) return "output shorter than an offset table";
  const uint16_t n = be16(out.data() + 4);
  if (n != be16(in.data() + 12)) return "offset table lists another number of tables";
  if (out.size() - 12 < 16 * size_t{n}) return "table records outside the output";
  uint32_t selector = 0;
  while ((2u << selector) <= n) ++selector;
  const uint32_t range = 16u << selector;
  if (n < 4096 && (be16(out.data() + 6) != range || be16(out.data() + 8) != selector ||
                   be16(out.data() + 10) != 16u * n - range)) {
    return "search fields differ from what numTables gives";
  }
  std::vector<std::pair<uint64_t, uint64_t>> used{{0, 12 + 16 * uint64_t{n}}};
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = out.data() + 12 + 16 * i;
    if (i > 0 && be32(r - 16) >= be32(r)) return "table records not sorted by tag";
    const uint64_t offset = be32(r + 8), end = offset + be32(r + 12);
    if (offset % 4 != 0) return "table not 4-aligned";
    if (end > out.size()) return "table outside the output";
    for (uint64_t pad = end; pad % 4 != 0; ++pad) {
      if (pad >= out.size() || out[pad] != 0) return "table not followed by zero padding";
    }
    used.emplace_back(offset, (end + 3) & ~uint64_t{3});
  }
  std::sort(used.begin(), used.end());
  for (size_t i = 1; i < used.size(); ++i) {
    if (used[i].first < used[i - 1].second && used[i].first != used[i].second) return "two tables overlap";
  }
  return nullptr;
}

// An input font and the font that its WOFF 1.0 file decodes to: the same
// tags and bytes, head apart from its checkSumAdjustment.
inline const char* compare_woff_round_trip(std::span<const uint8_t> in, std::span<const uint8_t> out) {
  std::optional<std::vector<Tables>> a = read_fonts(in), b = read_fonts(out);
  if (!a || !b || a->size() != 1 || b->size() != 1) return "a font's directory cannot be read";
  const Tables &want = a->front(), &got = b->front();
  if (want.size() != got.size()) return "another number of tables";
  for (const auto& [tag, table] : want) {
    auto it = got.find(tag);
    if (it == got.end()) return "a table is missing";
    if (it->second.size() != table.size()) return "a table has another length";
    const std::span<const uint8_t> g = it->second;
    const bool head = tag == kHeadTag && table.size() >= 12;
    if (head ? std::memcmp(g.data(), table.data(), 8) != 0 ||
                   std::memcmp(g.data() + 12, table.data() + 12, table.size() - 12) != 0
             : std::memcmp(g.data(), table.data(), table.size()) != 0) {
      return "a table's bytes differ";
    }
  }
  return nullptr;
}

}  // namespace unwoff2::fuzz
