#include "sfnt/checksum_adjustment.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/big_endian.h"
#include "sfnt/table_checksum.h"
#include "sfnt/table_fields.h"

namespace unwoff2 {

uint32_t checksum_adjustment(std::span<const uint8_t> bytes) {
  return kChecksumAdjustmentMagic - table_checksum(bytes);
}

namespace {

// The sum of the whole font's words without a pass over its tables: where
// the tables lie back to back behind the offset table, each padded to 4
// bytes (with zeros, as the table assembly pads), the font's sum is the
// offset table's plus the records' checksums. Nothing where they do not.
std::optional<uint32_t> font_checksum_from_records(const SfntHeader& header, std::span<const uint8_t> font) {
  std::vector<TableRecord> by_offset = header.table_records;
  std::sort(by_offset.begin(), by_offset.end(),
            [](const TableRecord& a, const TableRecord& b) { return a.offset < b.offset; });
  const uint64_t header_size = calculate_header_size(by_offset.size());
  if (header_size > font.size()) return std::nullopt;
  uint32_t sum = table_checksum(font.first(static_cast<size_t>(header_size)));
  uint64_t end = header_size;
  for (const TableRecord& r : by_offset) {
    if (r.offset != end) return std::nullopt;
    sum += r.checksum;
    end += padded(r.length);
  }
  if (end != font.size()) return std::nullopt;
  return sum;
}

}  // namespace

Status<DecodeError> apply_checksum_adjustment(const SfntHeader& header, ByteBuffer& out) {
  std::optional<TableRecord> head = header.find_record(tags::kHead);
  if (!head) return Fail{Error::MissingHead};
  // The table assembly refuses a shorter head already; kept so that this
  // step never writes outside the table whatever calls it.
  if (head->length < head::kCheckSumAdjustmentEnd) return Fail{Error::TruncatedHead};
  const std::optional<uint32_t> sum = font_checksum_from_records(header, out.bytes());
  const uint32_t adjustment = sum ? kChecksumAdjustmentMagic - *sum : checksum_adjustment(out.bytes());
  store_u32(out.data() + head->offset + head::kCheckSumAdjustmentOffset, adjustment);
  return Ok{};
}

}  // namespace unwoff2
