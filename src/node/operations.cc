#include "node/operations.h"

#include <cmath>
#include <optional>
#include <utility>

#include "node/binding.h"

namespace unwoff2 {
namespace {

// decode(bytes, { maxOutputLength }): a WOFF2 file to its font. The limit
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
  return decode_woff2(input, memory, options.decode);
}

// encode(bytes, { quality }): a font or collection to WOFF2. The quality is
// a whole number from 0 to 11; anything else in its place is the default.
bool read_encode_options(napi_env env, napi_value value, CallOptions& options) {
  std::optional<double> quality;
  if (!read_number_option(env, value, "quality", quality)) return false;
  if (quality && *quality >= 0 && *quality <= 11 && std::trunc(*quality) == *quality) {
    options.encode.quality = static_cast<int>(*quality);
  }
  return true;
}

Result<ByteBuffer, DecodeError> run_encode(std::span<const uint8_t> input, const CallOptions& options,
                                           OutputMemory&) {
  Result<ByteBuffer, Error> encoded = encode_woff2(input, options.encode);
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
