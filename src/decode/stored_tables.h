// The stored bytes of a table directory entry in the decompressed block.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <span>

#include "woff2/table_directory.h"

namespace unwoff2 {

// The stored bytes, or nothing when the block is too short for them.
inline std::optional<std::span<const uint8_t>> stored_bytes(const TableDirectoryEntry& e,
                                                            std::span<const uint8_t> block) {
  if (uint64_t{e.offset} + e.length > block.size()) return std::nullopt;
  return block.subspan(e.offset, e.length);
}

// The same, where stored_bytes has succeeded for this entry and block before.
inline std::span<const uint8_t> stored_bytes_proven(const TableDirectoryEntry& e, std::span<const uint8_t> block) {
  assert(uint64_t{e.offset} + e.length <= block.size());
  return block.subspan(e.offset, e.length);
}

}  // namespace unwoff2
