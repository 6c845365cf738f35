/*
 * Both overloads ask container_of first and then return the chosen decoder's result as it is,
 * adding no checks or errors of their own.
 */
#include "decode/decode_font.h"

#include "decode/decode_woff.h"
#include "woff/woff_file.h"

namespace unwoff2 {

Container container_of(std::span<const uint8_t> input) {
  // Woff2 is the fallback, not a match: no WOFF2 signature has been checked when it is returned.
  return has_woff_signature(input) ? Container::Woff : Container::Woff2;
}

Result<ByteBuffer, DecodeError> decode_font(std::span<const uint8_t> input, const DecodeOptions& options) noexcept {
  if (container_of(input) == Container::Woff) return decode_woff(input, options);
  return decode_woff2(input, options);
}

Result<ByteBuffer, DecodeError> decode_font(std::span<const uint8_t> input, OutputMemory& memory,
                                            const DecodeOptions& options) noexcept {
  if (container_of(input) == Container::Woff) return decode_woff(input, memory, options);
  return decode_woff2(input, memory, options);
}

}  // namespace unwoff2
