// The head table's checkSumAdjustment of a single-font output.
#pragma once

#include <cstdint>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "base/errors.h"
#include "sfnt/sfnt_header.h"

namespace unwoff2 {

// Stores the adjustment that makes the whole file sum to 0xB1B0AFBA, where
// `file_checksum` is the file's table_checksum as it stands, with the field
// at 0. Runs last, once the offset table is written, since its bytes count
// in the sum. The head record keeps the checksum taken with the field at 0.
Status<DecodeError> apply_checksum_adjustment(const SfntHeader& header, uint32_t file_checksum, ByteBuffer& out);

}  // namespace unwoff2
