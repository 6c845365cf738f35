#include "ttf_header/checksum_adjustment.h"

#include "common/big_endian.h"

namespace unwoff2 {

uint32_t checksum_adjustment(std::span<const uint8_t> bytes) {
  return kChecksumAdjustmentMagic - table_checksum(bytes);
}

Status<DecodeError> apply_checksum_adjustment(const SfntHeader& header, ByteBuffer& out) {
  std::optional<TableRecord> head = header.find_record(tags::kHead);
  if (!head) return Fail{DecodeError::invalid(error_text::kMissingHead)};
  // The table assembly refuses a shorter head already; kept so that this
  // step never writes outside the table whatever calls it.
  if (head->length < 12) return Fail{DecodeError::invalid(error_text::kTruncatedHead)};
  const uint32_t adjustment = checksum_adjustment(out.bytes());
  store_u32(out.data() + head->offset + 8, adjustment);
  return Ok{};
}

}  // namespace unwoff2
