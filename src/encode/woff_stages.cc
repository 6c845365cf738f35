// The two stages of encode_woff.h that need no zlib of their own: the
// WebAssembly build runs them around Node.js's zlib. Built without
// exceptions there; encode_woff.cc guards them for the native build.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>

#include "base/big_endian.h"
#include "encode/encode_woff.h"
#include "sfnt/sfnt_header.h"
#include "sfnt/sfnt_reader.h"
#include "sfnt/table_checksum.h"
#include "sfnt/table_fields.h"
#include "sfnt/table_record.h"

namespace unwoff2 {

namespace {

// The checksum of head with its checkSumAdjustment taken as 0, as the
// table record holds it.
uint32_t head_checksum(std::span<const uint8_t> head) {
  uint32_t sum = table_checksum(head);
  if (head.size() >= head::kCheckSumAdjustmentEnd) sum -= load_u32_unchecked(head.data() + head::kCheckSumAdjustmentOffset);
  return sum;
}

}  // namespace

Result<PreparedWoff, Error> build_woff_parts(std::span<const uint8_t> input) {
  Result<SfntFile, Error> file = read_sfnt_file(input);
  if (!file) return Fail{file.error()};
  if (file->collection) return Fail{Error::WoffCollection};
  const SfntFont& font = file->fonts.front();
  // A file of no tables is not one that a user agent takes.
  if (font.records.empty()) return Fail{Error::NoTablesInFont};

  // The font's order is the order of the tables' offsets; records that
  // share an offset keep the directory's order. Tables of no bytes go last,
  // by tag: that is where a decoder places them (all at the file's end),
  // which head's checkSumAdjustment depends on.
  std::vector<const SfntTableRecord*> order;
  order.reserve(font.records.size());
  for (const SfntTableRecord& r : font.records) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const SfntTableRecord* a, const SfntTableRecord* b) {
    if ((a->length == 0) != (b->length == 0)) return b->length == 0;
    return a->length == 0 ? a->tag < b->tag : a->offset < b->offset;
  });

  // Overlapping tables leave nothing that could be called the input's
  // tables to keep: such a font is refused rather than repaired.
  uint64_t end = calculate_header_size(order.size());
  for (const SfntTableRecord* r : order) {
    if (r->length == 0) continue;
    if (r->offset < end) return Fail{Error::TablesOverlap};
    end = uint64_t{r->offset} + r->length;
  }

  PreparedWoff p;
  p.header.flavor = font.sfnt_version;
  p.tables.reserve(order.size());
  // The sfnt that the file decodes to, laid out as a decoder lays it out,
  // for its total size and for head's checkSumAdjustment.
  std::vector<TableRecord> records;
  records.reserve(order.size());
  uint64_t at = calculate_header_size(order.size());
  std::optional<size_t> head;
  for (const SfntTableRecord* r : order) {
    const std::span<const uint8_t> data = input.subspan(r->offset, r->length);
    const bool is_head = r->tag == tags::kHead;
    if (is_head) head = p.tables.size();
    const uint32_t checksum = is_head ? head_checksum(data) : table_checksum(data);
    p.tables.push_back({r->tag, r->length, checksum, data});
    records.push_back({r->tag, checksum, static_cast<uint32_t>(at), r->length});
    at += padded(r->length);
  }
  if (at > UINT32_MAX) return Fail{Error::EncodedTooLarge};
  p.header.total_sfnt_size = static_cast<uint32_t>(at);

  if (head && p.tables[*head].data.size() >= head::kFontRevisionOffset + 4) {
    const uint32_t revision = load_u32_unchecked(p.tables[*head].data.data() + head::kFontRevisionOffset);
    p.header.major_version = static_cast<uint16_t>(revision >> 16);
    p.header.minor_version = static_cast<uint16_t>(revision);
  }
  if (head && p.tables[*head].data.size() >= head::kCheckSumAdjustmentEnd) {
    const SfntHeader sfnt = SfntHeader::from_records(font.sfnt_version, std::move(records));
    std::vector<uint8_t> offset_table(static_cast<size_t>(calculate_header_size(sfnt.num_tables)));
    HeaderWindow window(offset_table);
    sfnt.write_into(window);
    uint32_t sum = table_checksum(offset_table);
    for (const WoffTableOut& t : p.tables) sum += t.orig_checksum;
    const uint32_t adjustment = kChecksumAdjustmentMagic - sum;
    WoffTableOut& h = p.tables[*head];
    if (load_u32_unchecked(h.data.data() + head::kCheckSumAdjustmentOffset) != adjustment) {
      p.corrected_head.assign(h.data.begin(), h.data.end());
      store_u32(p.corrected_head.data() + head::kCheckSumAdjustmentOffset, adjustment);
      h.data = p.corrected_head;
    }
  }
  return p;
}

Result<ByteBuffer, Error> assemble_woff_file(const PreparedWoff& prepared,
                                             std::span<const std::span<const uint8_t>> compressed) {
  std::vector<WoffTableOut> tables = prepared.tables;
  for (size_t i = 0; i < tables.size() && i < compressed.size(); ++i) {
    if (!compressed[i].empty() && compressed[i].size() < tables[i].orig_length) tables[i].data = compressed[i];
  }
  return write_woff_file(prepared.header, tables);
}

}  // namespace unwoff2
