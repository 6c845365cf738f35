// libFuzzer target: the input is a font or collection, encoded at Brotli
// quality 0 (the encoder's work is the same at every quality, and quality
// 11 would leave little time for anything else). An encode error is a fine
// outcome; a crash, a sanitizer report, or a WOFF2 file whose header does
// not describe it, or that the decoder refuses, is an encoder fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "decode/decode_woff2.h"
#include "encode/encode_woff2.h"
#include "output_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace unwoff2;
  Result<ByteBuffer, Error> woff2 = encode_woff2({data, size}, EncodeOptions{0});
  if (!woff2) return 0;
  const uint8_t* w = woff2->data();
  if (woff2->size() < 48 || fuzz::be32(w + 8) != woff2->size() || woff2->size() % 4 != 0) {
    std::fprintf(stderr, "WOFF2 length field or padding wrong\n");
    std::abort();
  }
  Result<ByteBuffer, DecodeError> font = decode_woff2(woff2->bytes());
  if (!font) {
    std::fprintf(stderr, "the decoder refuses the encoder's output: %s\n", font.error().display_text().c_str());
    std::abort();
  }
  if (const char* violation = fuzz::check_output(font->bytes())) {
    std::fprintf(stderr, "decoded output breaks an invariant: %s\n", violation);
    std::abort();
  }
  return 0;
}
