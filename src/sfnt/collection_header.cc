/*
 * Sizes and fills the front of a collection file. The two functions count and write the same
 * bytes, so a change to one needs the same change in the other, and the window must have been
 * sized for the same fonts.
 */
#include "sfnt/collection_header.h"

#include "sfnt/sfnt_header.h"

namespace unwoff2 {

uint64_t collection_header_size(std::span<const CollectionFontEntry> fonts) {
  uint64_t size = 12;
  for (const CollectionFontEntry& font : fonts) size += 4 + calculate_header_size(font.table_indices.size());
  return size;
}

void write_collection_header(std::span<const CollectionFontEntry> fonts, std::span<const TableRecord> records,
                             HeaderWindow& window) {
  window.write_tag(flavors::kCollection);
  window.write_u32(kCollectionVersion1);
  window.write_u32(static_cast<uint32_t>(fonts.size()));

  // Offsets count from the start of the file: two fonts of 10 tables each start at 20 and 192, and
  // the header ends at 364.
  uint64_t offset = 12 + 4 * uint64_t{fonts.size()};
  for (const CollectionFontEntry& font : fonts) {
    window.write_u32(static_cast<uint32_t>(offset));
    offset += calculate_header_size(font.table_indices.size());
  }
  for (const CollectionFontEntry& font : fonts) {
    std::vector<TableRecord> font_records;
    font_records.reserve(font.table_indices.size());
    // Copied because from_records sorts its list, while the indices refer to the order of
    // `records`.
    for (uint16_t index : font.table_indices) font_records.push_back(records[index]);
    SfntHeader::from_records(font.flavor, std::move(font_records)).write_into(window);
  }
}

}  // namespace unwoff2
