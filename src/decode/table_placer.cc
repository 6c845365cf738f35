#include "decode/table_placer.h"

#include <algorithm>
#include <cstring>

#include "sfnt/table_checksum.h"
#include "sfnt/table_record.h"

namespace unwoff2 {

namespace {

constexpr uint64_t kUnknown = UINT64_MAX;

// Scratch memory for a transformed table is reserved for its length, but
// no more than this before the stream has delivered it.
constexpr uint64_t kScratchFirstReserve = 1024 * 1024;

// Copies n bytes that start `offset` bytes into their table, and gives what
// they add to its checksum, kChecksumPiece bytes at a time.
uint32_t copy_summed(uint8_t* to, const uint8_t* from, size_t n, uint64_t offset) {
  uint32_t sum = 0;
  while (n != 0) {
    const size_t k = std::min(n, kChecksumPiece);
    std::memcpy(to, from, k);
    sum += table_checksum_part({to, k}, offset);
    to += k;
    from += k;
    n -= k;
    offset += k;
  }
  return sum;
}

}  // namespace

TablePlacer::TablePlacer(const TablePlan& plan, uint64_t header_size, ByteBuffer& out, uint64_t max_output)
    : entries_(plan.entries), out_(out), placements_(plan.entries.size()), max_output_(max_output) {
  segment_start_.push_back(header_size);
  if (!entries_.empty()) total_length_ = uint64_t{entries_.back().offset} + entries_.back().length;
  for (const TablePlan::Step& s : plan.steps) {
    switch (s.action) {
      case TablePlan::Action::Copy:
      case TablePlan::Action::Head:
        add_slot(s.entry, false);
        break;
      case TablePlan::Action::RebuildGlyf:
        placements_[s.entry] = {Kind::Scratch, static_cast<uint32_t>(slots_.size()),
                                static_cast<uint32_t>(scratch_.size())};
        scratch_.emplace_back();
        add_slot(s.entry, true);
        break;
      case TablePlan::Action::HoldHmtx:
        placements_[s.entry] = {Kind::Scratch, 0, static_cast<uint32_t>(scratch_.size())};
        scratch_.emplace_back();
        break;
    }
  }
}

void TablePlacer::add_slot(size_t entry, bool gap) {
  Slot s;
  s.entry = static_cast<uint32_t>(entry);
  s.gap = gap;
  s.segment = static_cast<uint32_t>(segment_start_.size() - 1);
  s.offset = segment_offset_;
  if (gap) {
    // What follows the gap starts a segment that is placed once the gap's
    // size is known.
    segment_start_.push_back(kUnknown);
    segment_offset_ = 0;
  } else {
    placements_[entry] = {Kind::Output, static_cast<uint32_t>(slots_.size()), 0};
    segment_offset_ += padded(entries_[entry].length);
  }
  slots_.push_back(s);
}

std::optional<uint64_t> TablePlacer::output_offset(const Slot& s) const {
  const uint64_t start = segment_start_[s.segment];
  if (start == kUnknown) return std::nullopt;
  return start + s.offset;
}

// A transformed glyf table is complete: the gap for its rebuilt glyf and
// loca is what decode_glyf can write at most, and the segment after it
// starts behind the gap. A table that decode_glyf refuses before writing
// anything gets no gap.
void TablePlacer::close_gap(const Slot& gap, std::span<const uint8_t> table) {
  const std::optional<uint64_t> at = output_offset(gap);
  if (!at) return;
  segment_start_[gap.segment + 1] = *at + std::min(rebuilt_glyf_size_bound(table), max_output_);
}

void TablePlacer::take(std::span<const uint8_t> part) {
  while (!part.empty()) {
    if (taken_ >= total_length_) return;
    // Entries lie back to back; empty ones take no bytes.
    while (uint64_t{entries_[entry_].offset} + entries_[entry_].length <= taken_) ++entry_;
    const TableDirectoryEntry& e = entries_[entry_];
    const uint64_t within = taken_ - e.offset;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(part.size(), e.length - within));
    Placement& p = placements_[entry_];
    if (p.kind == Kind::Output) {
      const std::optional<uint64_t> at = output_offset(slots_[p.slot]);
      if (at) {
        const uint64_t end = *at + within + n;
        if (out_.size() < end) out_.grow_uninitialized(static_cast<size_t>(end - out_.size()));
        p.checksum += copy_summed(out_.data() + *at + within, part.data(), n, within);
      } else {
        // Behind a transformed glyf that never completed: unreachable in
        // block order, and then not needed.
        p.kind = Kind::Drop;
      }
    } else if (p.kind == Kind::Scratch) {
      ByteBuffer& b = scratch_[p.scratch];
      if (b.capacity() == 0) b.reserve(static_cast<size_t>(std::min<uint64_t>(e.length, kScratchFirstReserve)));
      b.append(part.data(), n);
      if (e.tag == tags::kGlyf && b.size() == e.length) close_gap(slots_[p.slot], b.bytes());
    }
    taken_ += n;
    part = part.subspan(n);
  }
}

std::optional<uint32_t> TablePlacer::stored_checksum(size_t index) const {
  const TableDirectoryEntry& e = entries_[index];
  const Placement& p = placements_[index];
  if (p.kind != Kind::Output || uint64_t{e.offset} + e.length > taken_) return std::nullopt;
  return p.checksum;
}

std::optional<std::span<const uint8_t>> TablePlacer::stored_bytes(size_t index) const {
  const TableDirectoryEntry& e = entries_[index];
  if (uint64_t{e.offset} + e.length > taken_) return std::nullopt;
  if (e.length == 0) return std::span<const uint8_t>();
  const Placement& p = placements_[index];
  if (p.kind == Kind::Scratch) return scratch_[p.scratch].bytes();
  if (p.kind == Kind::Output) {
    const std::optional<uint64_t> at = output_offset(slots_[p.slot]);
    if (at) return std::span<const uint8_t>(out_.data() + *at, e.length);
  }
  return std::nullopt;
}

}  // namespace unwoff2
