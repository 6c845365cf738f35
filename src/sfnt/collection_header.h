// The TrueType collection header: "ttcf", version 1.0, the font count and
// the offsets of the fonts' offset tables, which follow it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/tag.h"
#include "sfnt/sfnt_header.h"
#include "sfnt/table_record.h"

namespace unwoff2 {

inline constexpr uint32_t kCollectionVersion1 = 0x00010000;

// One font of a collection: its flavor and the tables it lists.
struct CollectionFontEntry {
  Tag flavor;                           // the font's sfnt version, as read and not tested
  std::vector<uint16_t> table_indices;  // into the records; at least one, repeats allowed
};

// The collection header (12 bytes, 4 per font) and one offset table per font.
uint64_t collection_header_size(std::span<const CollectionFontEntry> fonts);

// Fills the header area: the collection header, then each font's offset
// table with the records it lists.
void write_collection_header(std::span<const CollectionFontEntry> fonts, std::span<const TableRecord> records,
                             HeaderWindow& window);

}  // namespace unwoff2
