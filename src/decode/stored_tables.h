// The stored bytes of a table directory entry: in the decompressed block,
// or where the block was decompressed into place.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "decode/table_placer.h"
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

// Where write_tables finds each entry's stored bytes: a whole decompressed
// block, or the places that a TablePlacer gave them.
class StoredTables {
 public:
  explicit StoredTables(std::span<const uint8_t> block) : block_(block) {}
  explicit StoredTables(const TablePlacer& placer) : placer_(&placer) {}

  // Entry `index`'s stored bytes, or nothing when the stream ended before them.
  std::optional<std::span<const uint8_t>> bytes(size_t index, std::span<const TableDirectoryEntry> entries) const {
    if (placer_ != nullptr) return placer_->stored_bytes(index);
    return stored_bytes(entries[index], block_);
  }
  // The same, where bytes() has succeeded for this entry before.
  std::span<const uint8_t> bytes_proven(size_t index, std::span<const TableDirectoryEntry> entries) const {
    std::optional<std::span<const uint8_t>> b = bytes(index, entries);
    assert(b.has_value());
    return b.value_or(std::span<const uint8_t>());
  }
  // The table_checksum of entry `index`'s stored bytes where it was taken
  // as they were placed; else nothing, and the caller sums them.
  std::optional<uint32_t> checksum(size_t index) const {
    if (placer_ != nullptr) return placer_->stored_checksum(index);
    return std::nullopt;
  }
  // The whole block; nothing when it was decompressed into place.
  std::optional<std::span<const uint8_t>> block() const {
    if (placer_ != nullptr) return std::nullopt;
    return block_;
  }

 private:
  std::span<const uint8_t> block_;
  const TablePlacer* placer_ = nullptr;
};

}  // namespace unwoff2
