#include "sfnt/checksum_adjustment.h"

#include "base/big_endian.h"
#include "sfnt/table_fields.h"

namespace unwoff2 {

Status<DecodeError> apply_checksum_adjustment(const SfntHeader& header, uint32_t file_checksum, ByteBuffer& out) {
  std::optional<TableRecord> head = header.find_record(tags::kHead);
  if (!head) return Fail{Error::MissingHead};
  // The table assembly refuses a shorter head already; kept so that this
  // step never writes outside the table whatever calls it.
  if (head->length < head::kCheckSumAdjustmentEnd) return Fail{Error::TruncatedHead};
  const uint32_t adjustment = kChecksumAdjustmentMagic - file_checksum;
  store_u32(out.data() + head->offset + head::kCheckSumAdjustmentOffset, adjustment);
  return Ok{};
}

}  // namespace unwoff2
