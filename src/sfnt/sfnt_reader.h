// Reading an input font: the sfnt offset table (OpenType's table directory)
// of a single font, or the TrueType collection header and the offset table
// of each of its fonts. Only the directories are read here; table data are
// only located, and proven to lie inside the input.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/tag.h"
#include "base/errors.h"

namespace unwoff2 {

// sfnt versions that an input font may start with, beside the WOFF2 flavors.
namespace flavors {
inline constexpr Tag kAppleTrueType("true");  // the TrueType flavor as older Apple fonts spell it
}  // namespace flavors

// One table record of an input offset table.
struct SfntTableRecord {
  Tag tag;
  uint32_t checksum = 0;  // as stored; not checked
  uint32_t offset = 0;    // from the start of the input
  uint32_t length = 0;    // without padding
};

struct SfntFont {
  Tag sfnt_version;                      // 00 01 00 00, "true" or "OTTO"; in a collection, as read
  std::vector<SfntTableRecord> records;  // in file order
};

struct SfntFile {
  bool collection = false;
  uint32_t collection_version = 0;  // the TTC header's version: 1.0 or 2.0 (collection only)
  std::vector<SfntFont> fonts;      // in file order; exactly one for a single font
};

// Reads the directories of a single font (00 01 00 00, "true", "OTTO") or
// of a collection ("ttcf" 1.0 or 2.0). Every table record is proven to lie
// inside the input and no font lists a tag twice.
Result<SfntFile, Error> read_sfnt_file(std::span<const uint8_t> input);

}  // namespace unwoff2
