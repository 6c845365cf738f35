// Appends tables to the output, each with its record and its padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "base/tag.h"
#include "decode/output_limit.h"
#include "decode/stored_tables.h"
#include "sfnt/table_record.h"
#include "woff2/table_directory.h"

namespace unwoff2 {

class TableWriter {
 public:
  TableWriter(const StoredTables& stored, std::span<const TableDirectoryEntry> entries, ByteBuffer& out,
              std::vector<TableRecord>& records, OutputLimit limit = {})
      : stored_(stored), entries_(entries), out_(out), records_(records), limit_(limit) {}

  // Room for n more bytes and their padding within the output's limit.
  bool has_room(uint64_t n) const { return limit_.allows(out_.size() + padded(n)); }

  // Appends bytes as the table of directory entry `index`. The bytes may lie
  // in the output's memory themselves (placed there by a TablePlacer, at or
  // behind the end), and are then moved, or left where they are. `checksum`
  // is their table_checksum where it is known.
  Status<DecodeError> append(size_t index, Tag tag, std::span<const uint8_t> bytes,
                             std::optional<uint32_t> checksum = std::nullopt);
  // Appends the entry's stored bytes as they are.
  Status<DecodeError> append_entry(size_t index, const TableDirectoryEntry& e);
  // head is copied with its checkSumAdjustment cleared, and its checksum is
  // taken over the cleared copy.
  Status<DecodeError> append_head(size_t index, const TableDirectoryEntry& e);
  // Rebuilds glyf and loca from a transformed glyf table.
  Status<DecodeError> append_transformed_glyf(size_t glyf_index, const TableDirectoryEntry& glyf,
                                              size_t loca_index, const TableDirectoryEntry& loca);

 private:
  // Zeros up to the next multiple of 4, and not a byte further: a placed
  // table may follow right there.
  void pad();

  const StoredTables& stored_;
  std::span<const TableDirectoryEntry> entries_;
  ByteBuffer& out_;
  std::vector<TableRecord>& records_;
  OutputLimit limit_;
};

}  // namespace unwoff2
