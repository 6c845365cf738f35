// One table of an output font, as its offset table lists it.
#pragma once

#include <cstdint>

#include "base/tag.h"

namespace unwoff2 {

struct TableRecord {
  Tag tag;                // as it stands in the table directory entry
  uint32_t checksum = 0;  // table_checksum of the bytes written, without padding
  uint32_t offset = 0;    // from the start of the output file
  uint32_t length = 0;    // without padding
  friend bool operator==(const TableRecord&, const TableRecord&) = default;
};

// The largest output, in bytes: record offsets and lengths are 32-bit.
inline constexpr uint64_t kMaxOutputSize = UINT32_MAX;

// Tables start on 4-byte boundaries: the length n takes padded(n) bytes.
constexpr uint64_t padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

}  // namespace unwoff2
