// The WOFF2 collection directory: which tables of the directory make up which font.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/tag.h"
#include "base/errors.h"
#include "base/byte_reader.h"
#include "sfnt/collection_header.h"

namespace unwoff2 {

struct CollectionDirectory {
  static constexpr uint32_t kVersion1 = 0x00010000;
  static constexpr uint32_t kVersion2 = 0x00020000;

  uint32_t version = 0;                   // 1.0 or 2.0; the output is always written as 1.0
  std::vector<CollectionFontEntry> fonts; // in file order; may be empty

  // The collection header (12 bytes, 4 per font) and one offset table per font.
  uint64_t calculate_header_size() const;
};

// Reads the collection directory that follows the table directory.
Result<CollectionDirectory, DecodeError> read_collection_directory(ByteReader& reader, uint16_t num_tables);

}  // namespace unwoff2
