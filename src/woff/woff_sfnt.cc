#include "woff/woff_sfnt.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <numeric>

namespace unwoff2 {

WoffSfntLayout plan_woff_sfnt(const WoffFile& file) {
  const std::vector<WoffTableEntry>& entries = file.entries;
  std::vector<uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  // The checked layout has no two tables at one offset but where all but
  // the last are of length 0: those come first, in directory order.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const WoffTableEntry &x = entries[a], &y = entries[b];
    return x.offset != y.offset ? x.offset < y.offset : x.comp_length < y.comp_length;
  });

  WoffSfntLayout layout;
  layout.tables.reserve(entries.size());
  std::vector<TableRecord> records;
  records.reserve(entries.size());
  uint64_t at = calculate_header_size(entries.size());
  for (uint32_t i : order) {
    const WoffTableEntry& e = entries[i];
    // The sum stays below totalSfntSize, a 32-bit field that it was checked
    // against.
    layout.tables.push_back({i, static_cast<uint32_t>(at)});
    records.push_back({e.tag, e.orig_checksum, static_cast<uint32_t>(at), e.orig_length});
    at += padded(e.orig_length);
  }
  layout.size = at;
  layout.header = SfntHeader::from_records(file.header.flavor, std::move(records));
  return layout;
}

void write_woff_sfnt_frame(const WoffFile& file, const WoffSfntLayout& layout, std::span<const uint8_t> input,
                           std::span<uint8_t> out) {
  assert(out.size() == layout.size);
  HeaderWindow window(out.first(static_cast<size_t>(calculate_header_size(file.entries.size()))));
  layout.header.write_into(window);
  for (const WoffPlacedTable& t : layout.tables) {
    const WoffTableEntry& e = file.entries[t.entry];
    uint8_t* to = out.data() + t.out_offset;
    if (!e.compressed() && e.orig_length != 0) std::memcpy(to, input.data() + e.offset, e.orig_length);
    std::memset(to + e.orig_length, 0, static_cast<size_t>(padded(e.orig_length) - e.orig_length));
  }
}

}  // namespace unwoff2
