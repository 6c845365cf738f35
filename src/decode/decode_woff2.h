// decode_woff2: one WOFF2 file in, one sfnt font or TrueType collection out.
#pragma once

#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "common/result.h"
#include "lib/decode_error.h"

namespace unwoff2 {

// Decodes the WOFF2 bytes (borrowed for the call, never changed). The
// result depends on the input alone (a thread keeps only scratch memory for
// its next call), and nothing is thrown: every failure, running out of
// memory included, comes back as the DecodeError.
Result<ByteBuffer, DecodeError> decode_woff2(std::span<const uint8_t> input) noexcept;

// The same, building the output in `storage`'s memory (its bytes are
// dropped; its capacity is reused, and grown when too small): a caller that
// copies each output elsewhere can hand the same memory back every time.
Result<ByteBuffer, DecodeError> decode_woff2(std::span<const uint8_t> input, ByteBuffer storage) noexcept;

}  // namespace unwoff2
