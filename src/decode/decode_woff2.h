// decode_woff2: one WOFF2 file in, one sfnt font or TrueType collection out.
#pragma once

#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "common/result.h"
#include "lib/decode_error.h"

namespace unwoff2 {

// Decodes the WOFF2 bytes (borrowed for the call, never changed). Keeps no
// state between calls and throws nothing: every failure, running out of
// memory included, comes back as the DecodeError.
Result<ByteBuffer, DecodeError> decode_woff2(std::span<const uint8_t> input) noexcept;

}  // namespace unwoff2
