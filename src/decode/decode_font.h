// decode_font: a web font in, by its signature: "wOFF" goes to decode_woff
// (WOFF 1.0), everything else to decode_woff2, which names what is wrong
// with a file that is neither. The one place where the container is told
// by its first bytes.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "decode/decode_woff2.h"

namespace unwoff2 {

enum class Container : uint8_t { Woff, Woff2 };

// The container that decode_font takes the bytes for.
Container container_of(std::span<const uint8_t> input);

Result<ByteBuffer, DecodeError> decode_font(std::span<const uint8_t> input, const DecodeOptions& options = {}) noexcept;
Result<ByteBuffer, DecodeError> decode_font(std::span<const uint8_t> input, OutputMemory& memory,
                                            const DecodeOptions& options = {}) noexcept;

}  // namespace unwoff2
