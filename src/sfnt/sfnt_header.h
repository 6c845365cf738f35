// The sfnt offset table (OpenType's table directory) of one output font, and
// the window at the front of the output through which headers are written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/tag.h"
#include "sfnt/table_record.h"

namespace unwoff2 {

// A writable run of the output with an advancing write position. Writes
// never pass the end of the run: the callers size it from the same counts.
class HeaderWindow {
 public:
  explicit HeaderWindow(std::span<uint8_t> bytes) : bytes_(bytes) {}
  size_t remaining() const { return bytes_.size() - pos_; }
  void write_tag(Tag t);
  void write_u16(uint16_t v);
  void write_u32(uint32_t v);

 private:
  std::span<uint8_t> bytes_;
  size_t pos_ = 0;
};

// 12 bytes of offset table and 16 per table record.
constexpr uint64_t calculate_header_size(uint64_t num_records) { return 12 + 16 * num_records; }

struct SfntHeader {
  std::vector<TableRecord> table_records;  // sorted by tag; equal tags in the order they came in
  Tag sfnt_version;                        // the font's flavor, unchecked
  uint16_t num_tables = 0;
  uint16_t search_range = 0;
  uint16_t entry_selector = 0;
  uint16_t range_shift = 0;

  // Takes the records over and sorts them by tag; records with the same tag
  // keep their order. At most 65,535 records: no input can produce more
  // (numTables and index counts are 16-bit).
  static SfntHeader from_records(Tag sfnt_version, std::vector<TableRecord> records);
  // Writes calculate_header_size(num_tables) bytes at the window's position.
  void write_into(HeaderWindow& window) const;
  // The first record with the tag, in table_records' order.
  std::optional<TableRecord> find_record(Tag tag) const;
};

}  // namespace unwoff2
