#include "sfnt/sfnt_header.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "base/big_endian.h"

namespace unwoff2 {

void HeaderWindow::write_tag(Tag t) {
  // A precondition the caller meets by sizing the window, not an error path.
  assert(remaining() >= 4);
  std::copy(t.bytes.begin(), t.bytes.end(), bytes_.data() + pos_);
  pos_ += 4;
}
void HeaderWindow::write_u16(uint16_t v) {
  assert(remaining() >= 2);
  store_u16(bytes_.data() + pos_, v);
  pos_ += 2;
}
void HeaderWindow::write_u32(uint32_t v) {
  assert(remaining() >= 4);
  store_u32(bytes_.data() + pos_, v);
  pos_ += 4;
}

SfntHeader SfntHeader::from_records(Tag sfnt_version, std::vector<TableRecord> records) {
  assert(records.size() <= 0xFFFF);
  // Stable, so that records with the same tag keep the order they came in,
  // whatever the standard library's sort does with equal elements.
  std::stable_sort(records.begin(), records.end(),
                   [](const TableRecord& a, const TableRecord& b) { return a.tag < b.tag; });
  SfntHeader h;
  h.sfnt_version = sfnt_version;
  h.num_tables = static_cast<uint16_t>(records.size());
  if (h.num_tables != 0) {
    h.entry_selector = static_cast<uint16_t>(std::bit_width(h.num_tables) - 1);
    // From 4096 tables on, 16 << entry_selector no longer fits 16 bits, so
    // no value is right: the exponent wraps instead (searchRange stays a
    // power of two) and rangeShift keeps searchRange + rangeShift equal to
    // 16 * numTables modulo 2^16. Nothing reads them back.
    h.search_range = static_cast<uint16_t>(1u << ((h.entry_selector + 4) % 16));
    h.range_shift = static_cast<uint16_t>(16u * h.num_tables - h.search_range);
  }
  h.table_records = std::move(records);
  return h;
}

void SfntHeader::write_into(HeaderWindow& w) const {
  w.write_tag(sfnt_version);
  w.write_u16(num_tables);
  w.write_u16(search_range);
  w.write_u16(entry_selector);
  w.write_u16(range_shift);
  for (const TableRecord& r : table_records) {
    w.write_tag(r.tag);
    w.write_u32(r.checksum);
    w.write_u32(r.offset);
    w.write_u32(r.length);
  }
}

std::optional<TableRecord> SfntHeader::find_record(Tag tag) const {
  auto it = std::lower_bound(table_records.begin(), table_records.end(), tag,
                             [](const TableRecord& r, Tag t) { return r.tag < t; });
  // An absent tag lands on the next larger one or on the end, so both are tested.
  if (it == table_records.end() || it->tag != tag) return std::nullopt;
  return *it;
}

}  // namespace unwoff2
