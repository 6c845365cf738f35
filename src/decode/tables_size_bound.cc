/*
 * Adds up a padded upper bound for each table, skipping entries whose stored bytes cannot be
 * found.
 */
#include "decode/tables_size_bound.h"

#include <optional>

#include "decode/stored_tables.h"
#include "glyf/glyf_decoder.h"
#include "sfnt/table_record.h"

namespace unwoff2 {

uint64_t tables_size_bound(std::span<const TableDirectoryEntry> entries, std::span<const uint8_t> block) {
  uint64_t total = 0;
  for (const TableDirectoryEntry& e : entries) {
    std::optional<std::span<const uint8_t>> bytes = stored_bytes(e, block);
    if (!bytes) continue;
    if (e.tag == tags::kGlyf && e.transformed) {
      std::optional<TransformedGlyfHeader> h = TransformedGlyfHeader::read(*bytes);
      // Counts the rebuilt loca too, at 4 bytes an offset: 10 glyphs add 4 * 11 + 3 = 47 bytes.
      if (h) total += glyf_size_bound(*bytes) + 4 * (uint64_t{h->num_glyphs} + 1) + 3;
    } else if (!(e.tag == tags::kLoca && e.transformed)) {
      total += padded(e.length);
    }
  }
  return total;
}

}  // namespace unwoff2
