// libFuzzer target: whatever encode_woff accepts (at quality 0, libdeflate's
// fastest level), decode must accept, and the font must come back table for
// table: the same tags and bytes, head apart from its checkSumAdjustment,
// which the encoder sets right for the font the file decodes to. A font with
// head whose version a single-font checker knows must then pass the one
// output checker (checksums and the whole-font sum included).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode/decode_font.h"
#include "encode/encode_woff.h"
#include "output_check.h"
#include "sfnt_compare.h"
#include "woff_layout_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace unwoff2;
  const std::span<const uint8_t> in(data, size);
  Result<ByteBuffer, Error> woff = encode_woff(in, {0});
  if (!woff) return 0;
  Result<ByteBuffer, DecodeError> font = decode_font(woff->bytes());
  if (!font) {
    std::fprintf(stderr, "the decoder refuses the encoder's output: %s\n", font.error().display_text().c_str());
    std::abort();
  }
  if (const char* difference = fuzz::compare_woff_round_trip(in, font->bytes())) {
    std::fprintf(stderr, "the font does not come back: %s\n", difference);
    std::abort();
  }
  const uint32_t version = fuzz::be32(data);
  const bool checkable = (version == fuzz::kTrueTypeVersion || version == fuzz::kOttoTag) &&
                         fuzz::read_fonts(in)->front().count(fuzz::kHeadTag) != 0 &&
                         fuzz::read_fonts(in)->front().at(fuzz::kHeadTag).size() >= 12;
  if (checkable) {
    if (const char* violation = fuzz::check_output(font->bytes())) {
      std::fprintf(stderr, "decoded output breaks an invariant: %s\n", violation);
      std::abort();
    }
  }
  return 0;
}
