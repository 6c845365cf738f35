// The sfnt inside a checked WOFF 1.0 file: where each table goes, and the
// output written around the tables that still have to be inflated.
//
// The font comes back as it went in: the offset table with the directory's
// tags in ascending order, searchRange, entrySelector and rangeShift worked
// out from the table count, the checksums as the directory stores them, and
// the tables in their order in the file (the input font's order), each on a
// 4-byte boundary and padded with zeros. Its length is totalSfntSize.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sfnt/sfnt_header.h"
#include "woff/woff_file.h"

namespace unwoff2 {

// One table of the output, in output order.
struct WoffPlacedTable {
  uint32_t entry = 0;       // its index in WoffFile::entries
  uint32_t out_offset = 0;  // where it starts in the output
};

struct WoffSfntLayout {
  SfntHeader header;                    // its records sorted by tag
  std::vector<WoffPlacedTable> tables;  // in file order
  uint64_t size = 0;                    // the output's length
};

// For a file that check_woff_layout accepted.
WoffSfntLayout plan_woff_sfnt(const WoffFile& file);

// Writes everything of the output into `out` (layout.size bytes) but the
// bytes of the compressed tables: the offset table, the stored tables
// copied from the input, and every table's padding.
void write_woff_sfnt_frame(const WoffFile& file, const WoffSfntLayout& layout, std::span<const uint8_t> input,
                           std::span<uint8_t> out);

}  // namespace unwoff2
