// Decompressing into place: lays the decompressed block out as the output
// will hold it while the Brotli stream delivers it, so that the block is
// never held whole beside the output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "sfnt/table_record.h"
#include "woff2/table_directory.h"

namespace unwoff2 {

// Takes the block part by part, in block order (the directory's order), and
// puts each table where write_tables will want it:
// - a table stored as it is goes straight into the output, at the place
//   that write_tables gives it: tables follow each other in the order that
//   write_tables writes them, each padded to 4 bytes, behind the header;
// - a transformed glyf or hmtx goes to scratch memory of its own. In the
//   output a transformed glyf is given a gap as large as its rebuilt glyf
//   and loca can be (known once its table is complete), and the tables after
//   it are placed behind that gap; write_tables then rebuilds glyf into the
//   gap and moves the tables behind it down to close it;
// - everything else (a transformed loca, entries that write_tables refuses
//   before it reads them, bytes past the tables' total length) is dropped.
// Output bytes outside the tables (the header area, gaps, padding) are left
// as they are: write_tables writes all of them.
class TablePlacer {
 public:
  // `out` holds the header area (header_size bytes) and grows as tables
  // are placed; `entries` and `out` must outlive the placer. No gap is
  // larger than max_output, the most the output may hold.
  TablePlacer(std::span<const TableDirectoryEntry> entries, uint64_t header_size, ByteBuffer& out,
              uint64_t max_output = kMaxOutputSize);

  // An upper bound of the output's size once every table is written, from
  // the directory and the first part of the block: a transformed glyf
  // table that lies in `first` whole counts what it can rebuild to, one that
  // does not an estimate from its length.
  uint64_t output_size_bound(std::span<const uint8_t> first) const;

  // The next bytes of the block.
  void take(std::span<const uint8_t> part);
  // Bytes taken past the tables' total length, dropped.
  uint64_t bytes_past_total() const { return past_total_; }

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
    uint32_t step = 0;     // Output: the entry's step; Scratch of a glyf: its gap's step
    uint32_t scratch = 0;  // Scratch: its buffer
    uint32_t checksum = 0; // Output: the checksum of the bytes placed so far
  };
  // One table or gap of the output, in the order write_tables writes them.
  struct Step {
    uint32_t entry = 0;
    bool gap = false;       // the rebuilt glyf and loca of a transformed glyf
    uint32_t segment = 0;   // gaps before this step
    uint64_t offset = 0;    // from the end of the segment's gap (or of the header)
  };

  void plan();
  void add_step(size_t entry, bool gap);
  std::optional<uint64_t> output_offset(const Step& s) const;
  void close_gap(const Step& gap, std::span<const uint8_t> table);

  std::span<const TableDirectoryEntry> entries_;
  ByteBuffer& out_;
  std::vector<Placement> placements_;    // per entry
  std::vector<Step> steps_;
  std::vector<uint64_t> segment_start_;  // per segment; the first is header_size
  std::vector<ByteBuffer> scratch_;
  uint64_t segment_offset_ = 0;          // while planning: the offset of the next step in its segment
  size_t entry_ = 0;                     // the entry that the next byte belongs to
  uint64_t taken_ = 0;                   // bytes of the block taken, up to the tables' total
  uint64_t past_total_ = 0;
  uint64_t total_length_ = 0;
  uint64_t max_output_ = 0;
};

}  // namespace unwoff2
