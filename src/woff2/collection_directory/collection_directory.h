// The WOFF2 collection directory, and the TrueType collection written from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/tag.h"
#include "lib/decode_error.h"
#include "ttf_header/sfnt_header.h"
#include "woff2/byte_reader.h"
#include "woff2/table_directory/table_data.h"

namespace unwoff2 {

struct CollectionFontEntry {
  Tag flavor;                             // the font's sfnt version, as read and not tested
  std::vector<uint16_t> table_indices;    // into the table directory; at least one, repeats allowed
};

struct CollectionDirectory {
  static constexpr uint32_t kVersion1 = 0x00010000;
  static constexpr uint32_t kVersion2 = 0x00020000;

  uint32_t version = 0;                   // 1.0 or 2.0; the output is always written as 1.0
  std::vector<CollectionFontEntry> fonts; // in file order; may be empty

  // The collection header (12 bytes, 4 per font) and one offset table per font.
  uint64_t calculate_header_size() const;
};

enum class CollectionReason : uint8_t {
  TruncatedCollectionHeader,
  InvalidCollectionVersion,
  NoTablesInFont,
  InvalidTableIndex,
};

constexpr std::string_view text(CollectionReason r) {
  switch (r) {
    case CollectionReason::TruncatedCollectionHeader: return "Truncated collection header";
    case CollectionReason::InvalidCollectionVersion: return "Invalid collection header version";
    case CollectionReason::NoTablesInFont: return "No tables in font";
    case CollectionReason::InvalidTableIndex: return "Invalid table index";
  }
  return {};
}

// Reads the collection directory that follows the table directory.
Result<CollectionDirectory, DecodeError> read_collection_directory(ByteReader& reader, uint16_t num_tables);

// Refuses a font that lists a glyf entry but not the loca entry paired with
// it, so that no font is given another font's outlines.
Status<DecodeError> check_collection_glyf_pairs(const CollectionDirectory& collection,
                                                std::span<const TableDirectoryEntry> entries);

// Fills the header area: "ttcf", version 1.0, the font count, the offsets of
// the fonts' offset tables, then each font's offset table with the records
// of the directory entries it lists.
void write_collection_header(const CollectionDirectory& collection, std::span<const TableRecord> records,
                             HeaderWindow& window);

}  // namespace unwoff2
