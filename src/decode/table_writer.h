// Appends tables to the output, each with its record and its padding.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "base/tag.h"
#include "sfnt/table_record.h"
#include "woff2/table_directory.h"

namespace unwoff2 {

class TableWriter {
 public:
  TableWriter(std::span<const uint8_t> block, ByteBuffer& out, std::vector<TableRecord>& records)
      : block_(block), out_(out), records_(records) {}

  // Room for n more bytes and their padding within the 4 GiB output.
  bool has_room(uint64_t n) const { return out_.size() + padded(n) <= kMaxOutputSize; }

  // Appends bytes as the table of directory entry `index`.
  Status<DecodeError> append(size_t index, Tag tag, std::span<const uint8_t> bytes);
  // Appends the entry's stored bytes as they are.
  Status<DecodeError> append_entry(size_t index, const TableDirectoryEntry& e);
  // head is copied with its checkSumAdjustment cleared, and its checksum is
  // taken over the cleared copy.
  Status<DecodeError> append_head(size_t index, const TableDirectoryEntry& e);
  // Rebuilds glyf and loca from a transformed glyf table.
  Status<DecodeError> append_transformed_glyf(size_t glyf_index, const TableDirectoryEntry& glyf,
                                              size_t loca_index, const TableDirectoryEntry& loca);

 private:
  std::span<const uint8_t> block_;
  ByteBuffer& out_;
  std::vector<TableRecord>& records_;
};

}  // namespace unwoff2
