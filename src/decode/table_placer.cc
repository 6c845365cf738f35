#include "decode/table_placer.h"

#include <algorithm>
#include <cstring>

#include "decode/glyf_loca_pairing.h"
#include "glyf/glyf_decoder.h"
#include "glyf/point_loop.h"
#include "sfnt/table_checksum.h"
#include "sfnt/table_fields.h"
#include "sfnt/table_record.h"

namespace unwoff2 {

namespace {

constexpr uint64_t kUnknown = UINT64_MAX;

// As in write_tables: the one hmtx transform that is rebuilt.
constexpr uint8_t kHmtxTransformVersion = 1;

// Scratch memory for a transformed table is reserved for its length, but
// no more than this before the stream has delivered it.
constexpr uint64_t kScratchFirstReserve = 1024 * 1024;

// What a transformed glyf table of `length` bytes can rebuild to, before its
// stream sizes are at hand: glyf_size_bound's terms, where each byte of a
// stream adds at most 2 and each glyph, which takes 2 bytes of the contour
// count stream, 15. Only a reservation is sized from it.
uint64_t glyf_size_estimate(uint64_t length) {
  return kPointLoopSlack + 15 * std::min<uint64_t>(UINT16_MAX, length / 2) + 2 * length;
}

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

// The rebuilt loca of a transformed glyf table of num_glyphs glyphs, with
// its padding.
uint64_t loca_size_bound(uint64_t num_glyphs) { return 4 * (num_glyphs + 1) + 3; }

// A rebuilt hmtx holds 2 bytes per glyph more than the advances and side
// bearings that its transformed table keeps, and that table holds at least
// its flags byte.
uint64_t hmtx_size_bound(uint64_t length) { return padded(length + 2 * uint64_t{UINT16_MAX}); }

}  // namespace

TablePlacer::TablePlacer(std::span<const TableDirectoryEntry> entries, uint64_t header_size, ByteBuffer& out,
                         uint64_t max_output)
    : entries_(entries), out_(out), placements_(entries.size()), max_output_(max_output) {
  segment_start_.push_back(header_size);
  if (!entries.empty()) total_length_ = uint64_t{entries.back().offset} + entries.back().length;
  plan();
}

// The order of write_tables: every entry in directory order, a loca right
// behind its glyf, a transformed hmtx at the end (in scratch memory). Where
// write_tables fails on the directory alone, it reads no table after that
// point, and nothing more is placed.
void TablePlacer::plan() {
  const GlyfLocaPairing pairing(entries_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TableDirectoryEntry& e = entries_[i];
    if (e.tag == tags::kGlyf) {
      std::optional<size_t> loca = pairing.loca_for(i);
      if (!loca || entries_[*loca].transformed != e.transformed) return;
      if (e.transformed) {
        placements_[i] = {Kind::Scratch, static_cast<uint32_t>(steps_.size()), static_cast<uint32_t>(scratch_.size())};
        scratch_.emplace_back();
        add_step(i, true);
      } else {
        add_step(i, false);
        add_step(*loca, false);
      }
    } else if (e.tag == tags::kLoca) {
      if (!pairing.glyf_for(i)) return;
    } else if (e.tag == tags::kHmtx && e.transformed) {
      if (e.transform_version != kHmtxTransformVersion) return;
      placements_[i] = {Kind::Scratch, 0, static_cast<uint32_t>(scratch_.size())};
      scratch_.emplace_back();
    } else {
      if (e.tag == tags::kHead && e.length < head::kCheckSumAdjustmentEnd) return;
      add_step(i, false);
    }
  }
}

void TablePlacer::add_step(size_t entry, bool gap) {
  Step s;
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
    placements_[entry] = {Kind::Output, static_cast<uint32_t>(steps_.size()), 0};
    segment_offset_ += padded(entries_[entry].length);
  }
  steps_.push_back(s);
}

std::optional<uint64_t> TablePlacer::output_offset(const Step& s) const {
  const uint64_t start = segment_start_[s.segment];
  if (start == kUnknown) return std::nullopt;
  return start + s.offset;
}

// A transformed glyf table is complete: the gap for its rebuilt glyf and
// loca is what decode_glyf can write at most, and the segment after it
// starts behind the gap. A table that decode_glyf refuses before writing
// anything gets no gap.
void TablePlacer::close_gap(const Step& gap, std::span<const uint8_t> table) {
  const std::optional<uint64_t> at = output_offset(gap);
  if (!at) return;
  uint64_t size = 0;
  if (std::optional<TransformedGlyfHeader> h = TransformedGlyfHeader::read(table)) {
    size = glyf_size_bound(table) + loca_size_bound(h->num_glyphs);
  }
  segment_start_[gap.segment + 1] = *at + std::min(size, max_output_);
}

uint64_t TablePlacer::output_size_bound(std::span<const uint8_t> first) const {
  uint64_t total = segment_start_[0];
  for (const Step& s : steps_) {
    const TableDirectoryEntry& e = entries_[s.entry];
    if (!s.gap) {
      total += padded(e.length);
    } else if (uint64_t{e.offset} + e.length <= first.size()) {
      const std::span<const uint8_t> table = first.subspan(e.offset, e.length);
      std::optional<TransformedGlyfHeader> h = TransformedGlyfHeader::read(table);
      if (h) total += glyf_size_bound(table) + loca_size_bound(h->num_glyphs);
    } else {
      total += glyf_size_estimate(e.length) + loca_size_bound(UINT16_MAX);
    }
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    const bool hmtx = placements_[i].kind == Kind::Scratch && entries_[i].tag == tags::kHmtx;
    if (hmtx) total += hmtx_size_bound(entries_[i].length);
  }
  return total;
}

void TablePlacer::take(std::span<const uint8_t> part) {
  while (!part.empty()) {
    if (taken_ >= total_length_) {
      past_total_ += part.size();
      return;
    }
    // Entries lie back to back; empty ones take no bytes.
    while (uint64_t{entries_[entry_].offset} + entries_[entry_].length <= taken_) ++entry_;
    const TableDirectoryEntry& e = entries_[entry_];
    const uint64_t within = taken_ - e.offset;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(part.size(), e.length - within));
    Placement& p = placements_[entry_];
    if (p.kind == Kind::Output) {
      const std::optional<uint64_t> at = output_offset(steps_[p.step]);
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
      if (e.tag == tags::kGlyf && b.size() == e.length) close_gap(steps_[p.step], b.bytes());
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
    const std::optional<uint64_t> at = output_offset(steps_[p.step]);
    if (at) return std::span<const uint8_t>(out_.data() + *at, e.length);
  }
  return std::nullopt;
}

}  // namespace unwoff2
