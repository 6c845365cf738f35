// Decompressing into place: lays the decompressed block out as the output
// will hold it while the Brotli stream delivers it, so that the block is
// never held whole beside the output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "decode/table_plan.h"
#include "sfnt/table_record.h"
#include "woff2/table_directory.h"

namespace unwoff2 {

// Takes the block part by part, in block order (the directory's order), and
// puts each table where write_tables, executing the same TablePlan, will
// want it:
// - a table that is copied goes straight into the output, at the place that
//   the plan gives it: tables follow each other in the order of the plan's
//   steps, each padded to 4 bytes, behind the header;
// - a transformed glyf or hmtx goes to scratch memory of its own. In the
//   output a transformed glyf is given a gap as large as its rebuilt glyf
//   and loca can be (known once its table is complete), and the tables after
//   it are placed behind that gap; write_tables then rebuilds glyf into the
//   gap and moves the tables behind it down to close it;
// - everything else (a transformed loca, entries past the point where the
//   plan stops, bytes past the tables' total length) is dropped.
// Output bytes outside the tables (the header area, gaps, padding) are left
// as they are: write_tables writes all of them.
class TablePlacer {
 public:
  // `out` holds the header area (header_size bytes) and grows as tables
  // are placed; `plan`'s entries and `out` must outlive the placer. No gap
  // is larger than max_output, the most the output may hold.
  TablePlacer(const TablePlan& plan, uint64_t header_size, ByteBuffer& out, uint64_t max_output = kMaxOutputSize);

  // The next bytes of the block; those past the tables' total length are
  // dropped.
  void take(std::span<const uint8_t> part);

  // After the whole stream: the stored bytes of entry `index` where the
  // placer put them, or nothing when the stream ended before them (or when
  // they were dropped). Spans into the output hold until it changes.
  std::optional<std::span<const uint8_t>> stored_bytes(size_t index) const;
  // The table_checksum of those bytes where they went to the output (summed
  // as they were placed, while in the cache), or nothing.
  std::optional<uint32_t> stored_checksum(size_t index) const;

 private:
  enum class Kind : uint8_t { Drop, Output, Scratch };
  struct Placement {
    Kind kind = Kind::Drop;
    uint32_t slot = 0;     // Output: the entry's slot; Scratch of a glyf: its gap's slot
    uint32_t scratch = 0;  // Scratch: its buffer
    uint32_t checksum = 0; // Output: the checksum of the bytes placed so far
  };
  // One table or gap of the output, in the order of the plan's steps.
  struct Slot {
    uint32_t entry = 0;
    bool gap = false;       // the rebuilt glyf and loca of a transformed glyf
    uint32_t segment = 0;   // gaps before this slot
    uint64_t offset = 0;    // from the end of the segment's gap (or of the header)
  };

  void add_slot(size_t entry, bool gap);
  std::optional<uint64_t> output_offset(const Slot& s) const;
  void close_gap(const Slot& gap, std::span<const uint8_t> table);

  std::span<const TableDirectoryEntry> entries_;
  ByteBuffer& out_;
  std::vector<Placement> placements_;    // per entry
  std::vector<Slot> slots_;
  std::vector<uint64_t> segment_start_;  // per segment; the first is header_size
  std::vector<ByteBuffer> scratch_;
  uint64_t segment_offset_ = 0;          // while the slots are laid out: the offset of the next one in its segment
  size_t entry_ = 0;                     // the entry that the next byte belongs to
  uint64_t taken_ = 0;                   // bytes of the block taken, up to the tables' total
  uint64_t total_length_ = 0;
  uint64_t max_output_ = 0;
};

}  // namespace unwoff2
