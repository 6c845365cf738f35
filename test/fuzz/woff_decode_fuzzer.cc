// libFuzzer target: the input is a WOFF 1.0 file, decoded as it stands.
// A decode error is a fine outcome; a decoded font must have the layout of
// woff_layout_check.h. inspect, validate and strict decoding must agree
// with decoding (fuzz_decode.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "decode/decode_font.h"
#include "fuzz_decode.h"
#include "woff_layout_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace unwoff2;
  const std::span<const uint8_t> in(data, size);
  Result<ByteBuffer, DecodeError> out = decode_font(in);
  if (container_of(in) == Container::Woff) fuzz::validate_and_check(in, out);
  if (!out || container_of(in) != Container::Woff) return 0;
  if (const char* violation = fuzz::check_woff_layout(in, out->bytes())) {
    std::fprintf(stderr, "decoded output breaks an invariant: %s (%zu bytes)\n", violation, out->size());
    std::abort();
  }
  return 0;
}
