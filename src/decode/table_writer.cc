/*
 * Appends finished tables to the end of the output. A table's offset is the output's size before
 * it grows, and its record goes into the slot of its directory index, so tables can be written in
 * any order but the record list must already cover that index. A table ends with padding, which
 * leaves the next one starting at a multiple of 4.
 */
#include "decode/table_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>

#include "base/big_endian.h"
#include "decode/stored_tables.h"
#include "glyf/glyf_decoder.h"
#include "sfnt/table_checksum.h"
#include "sfnt/table_fields.h"

namespace unwoff2 {

void TableWriter::pad() {
  // A size of 13 gives 4 - 1 = 3 zeros; a size of 16 gives 4, which the outer mask turns into 0.
  const size_t n = (4 - (out_.size() & 3)) & 3;
  out_.append_zeros(n);
}

Status<DecodeError> TableWriter::append(size_t index, Tag tag, std::span<const uint8_t> bytes,
                                        std::optional<uint32_t> checksum) {
  // The room tested includes the padding, so pad() needs no check of its own.
  if (!has_room(bytes.size())) return Fail{limit_.error};
  const size_t at = out_.size();
  // Bytes that a TablePlacer put in the output lie behind its end and within
  // its capacity, so growing over them moves nothing; bytes of a block lie
  // elsewhere.
  const uint8_t* from = bytes.data();
  uint8_t* to = out_.grow_uninitialized(bytes.size());
  if (checksum) {
    // A placed table may overlap its target, hence memmove. Empty spans are skipped because their
    // pointer may be null.
    if (to != from && !bytes.empty()) std::memmove(to, from, bytes.size());
  } else if (to == from || bytes.empty()) {
    checksum = table_checksum(bytes);
  } else {
    // Moved down, or copied from elsewhere, and summed on the way.
    assert(to < from || from + bytes.size() <= to);
    checksum = copy_with_checksum(to, from, bytes.size());
  }
  records_[index] = TableRecord{tag, *checksum, static_cast<uint32_t>(at), static_cast<uint32_t>(bytes.size())};
  pad();
  return Ok{};
}

Status<DecodeError> TableWriter::append_entry(size_t index, const TableDirectoryEntry& e) {
  std::optional<std::span<const uint8_t>> bytes = stored_.bytes(index, entries_);
  if (!bytes) return Fail{Error::TableOutOfBounds};
  return append(index, e.tag, *bytes, stored_.checksum(index));
}

Status<DecodeError> TableWriter::append_head(size_t index, const TableDirectoryEntry& e) {
  // Guarantees that the four bytes cleared below lie inside the table.
  if (e.length < head::kCheckSumAdjustmentEnd) return Fail{Error::TruncatedHead};
  std::optional<std::span<const uint8_t>> bytes = stored_.bytes(index, entries_);
  if (!bytes) return Fail{Error::TableOutOfBounds};
  if (!has_room(bytes->size())) return Fail{limit_.error};
  const size_t at = out_.size();
  uint8_t* to = out_.grow_uninitialized(bytes->size());
  if (to != bytes->data()) std::memmove(to, bytes->data(), bytes->size());
  store_u32(out_.data() + at + head::kCheckSumAdjustmentOffset, 0);
  records_[index] = TableRecord{e.tag, table_checksum(out_.bytes().subspan(at)), static_cast<uint32_t>(at),
                                e.length};
  pad();
  return Ok{};
}

Status<DecodeError> TableWriter::append_transformed_glyf(size_t glyf_index, const TableDirectoryEntry& glyf,
                                                         size_t loca_index, const TableDirectoryEntry& loca) {
  std::optional<std::span<const uint8_t>> table = stored_.bytes(glyf_index, entries_);
  if (!table) return Fail{Error::TableOutOfBounds};
  const size_t at = out_.size();
  // The min keeps the remaining room from wrapping: with 120 bytes written and a maximum of 100 it
  // is 0.
  Result<ByteBuffer, Error> loca_bytes = decode_glyf(*table, out_, limit_.max - std::min<uint64_t>(at, limit_.max));
  if (!loca_bytes) return Fail{loca_bytes.error() == Error::OutputTooLarge ? limit_.error : loca_bytes.error()};
  const std::span<const uint8_t> glyf_bytes = out_.bytes().subspan(at);
  // Summed and recorded before loca is appended, since that growth may move the output and leave
  // glyf_bytes dangling.
  records_[glyf_index] = TableRecord{glyf.tag, table_checksum(glyf_bytes), static_cast<uint32_t>(at),
                                     static_cast<uint32_t>(glyf_bytes.size())};
  // decode_glyf pads every glyph, so the table already ends 4-aligned.
  return append(loca_index, loca.tag, loca_bytes->bytes());
}

}  // namespace unwoff2
