// The step both fuzz targets end with: decode, and abort on an output that
// breaks the structure every decoded font must have. A decode error is a
// fine outcome for any input; a crash, a sanitizer report, a leak or a bad
// output is a decoder fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "decode/decode_woff2.h"
#include "output_check.h"

namespace unwoff2::fuzz {

inline void decode_and_check(std::span<const uint8_t> woff2) {
  Result<ByteBuffer, DecodeError> out = decode_woff2(woff2);
  if (!out) return;
  if (const char* violation = check_output(out->bytes())) {
    std::fprintf(stderr, "decoded output breaks an invariant: %s (%zu bytes)\n", violation, out->size());
    std::abort();
  }
}

}  // namespace unwoff2::fuzz
