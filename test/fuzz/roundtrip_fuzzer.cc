// libFuzzer target: whatever encode accepts, decode must accept, and the
// font must come back table for table and glyph for glyph
// (sfnt_compare.h). Brotli quality 0, as in encode_fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "decode/decode_woff2.h"
#include "encode/encode_woff2.h"
#include "sfnt_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace unwoff2;
  Result<ByteBuffer, Error> woff2 = encode_woff2({data, size}, EncodeOptions{0});
  if (!woff2) return 0;
  Result<ByteBuffer, DecodeError> font = decode_woff2(woff2->bytes());
  if (!font) {
    std::fprintf(stderr, "the decoder refuses the encoder's output: %s\n", font.error().display_text().c_str());
    std::abort();
  }
  if (const char* difference = fuzz::compare_round_trip({data, size}, font->bytes())) {
    std::fprintf(stderr, "the font does not come back: %s\n", difference);
    std::abort();
  }
  return 0;
}
