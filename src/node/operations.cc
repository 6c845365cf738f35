#include "node/operations.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "decode/decode_font.h"
#include "node/binding.h"

namespace unwoff2 {
namespace {

// decode(bytes, { maxOutputLength }): a WOFF2 or WOFF 1.0 file (told by its
// signature) to its font. The limit
// is a positive whole number; anything else in its place sets none.
bool read_decode_options(napi_env env, napi_value value, CallOptions& options) {
  std::optional<double> max;
  if (!read_number_option(env, value, "maxOutputLength", max)) return false;
  if (max && *max >= 1) {
    options.decode.max_output_length = *max >= 0x1p53 ? uint64_t{1} << 53 : static_cast<uint64_t>(*max);
  }
  return true;
}

Result<ByteBuffer, DecodeError> run_decode(std::span<const uint8_t> input, const CallOptions& options,
                                           OutputMemory& memory) {
  return decode_font(input, memory, options.decode);
}

// encode(bytes, { quality, format }): a font or collection to WOFF2, or
// with format "woff" a font to WOFF 1.0. The quality is a whole number from
// 0 to 11; anything else in its place, or none, is the format's default
// (11 for WOFF2, 10 for WOFF); any format but "woff" is WOFF2.
bool read_encode_options(napi_env env, napi_value value, CallOptions& options) {
  std::optional<double> quality;
  if (!read_number_option(env, value, "quality", quality)) return false;
  if (quality && *quality >= 0 && *quality <= 11 && std::trunc(*quality) == *quality) {
    options.encode.quality = static_cast<int>(*quality);
    options.encode_woff.quality = static_cast<int>(*quality);
  }
  std::optional<std::string> format;
  if (!read_string_option(env, value, "format", format)) return false;
  options.encode_to_woff = format && *format == "woff";
  return true;
}

Result<ByteBuffer, DecodeError> run_encode(std::span<const uint8_t> input, const CallOptions& options,
                                           OutputMemory&) {
  Result<ByteBuffer, Error> encoded =
      options.encode_to_woff ? encode_woff(input, options.encode_woff) : encode_woff2(input, options.encode);
  if (!encoded) return Fail{encoded.error()};
  return std::move(*encoded);
}

constexpr Operation kOperations[] = {
    {"decode", ResultKind::kBuffer, read_decode_options, run_decode},
    {"encode", ResultKind::kCopiedBuffer, read_encode_options, run_encode},
};

}  // namespace

std::span<const Operation> operations() { return kOperations; }

}  // namespace unwoff2
