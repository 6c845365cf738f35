#include "node/operations.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "decode/decode_font.h"
#include "inspect/entry_points.h"
#include "inspect/results_json.h"
#include "metadata/metadata_schema.h"
#include "node/binding.h"

namespace unwoff2 {
namespace {

// A failure of the core as the call's.
template <class T>
Result<ByteBuffer, CallError> as_call_result(Result<T, DecodeError> r) {
  if (!r) return Fail{CallError(std::move(r).error())};
  return std::move(*r);
}

// JSON text as the call's output.
Result<ByteBuffer, CallError> as_json(Result<std::string, DecodeError> text) {
  if (!text) return Fail{CallError(std::move(text).error())};
  ByteBuffer out;
  out.append(reinterpret_cast<const uint8_t*>(text->data()), text->size());
  return out;
}

// A byte count that the package checked to be a positive whole number;
// anything else in its place leaves `out` as it is.
bool read_length_option(napi_env env, napi_value value, const char* name, uint64_t& out) {
  std::optional<double> length;
  if (!read_number_option(env, value, name, length)) return false;
  if (length && *length >= 1) out = *length >= 0x1p53 ? uint64_t{1} << 53 : static_cast<uint64_t>(*length);
  return true;
}

// decode(bytes, { maxOutputLength, strict }): a WOFF2 or WOFF 1.0 file
// (told by its signature) to its font. The limit is a positive whole
// number; anything else in its place sets none. Strict decoding refuses the
// file for its first fatal problem.
bool read_decode_options(napi_env env, napi_value value, CallOptions& options) {
  std::optional<bool> strict;
  if (!read_length_option(env, value, "maxOutputLength", options.decode.max_output_length)) return false;
  if (!read_boolean_option(env, value, "strict", strict)) return false;
  options.strict = strict.value_or(false);
  return true;
}

Result<ByteBuffer, CallError> run_decode(std::span<const uint8_t> input, const CallOptions& options,
                                         OutputMemory& memory) {
  if (!options.strict) return as_call_result(decode_font(input, memory, options.decode));
  Result<ByteBuffer, StrictError> font = decode_strict(input, options.decode);
  if (font) return std::move(*font);
  StrictError e = std::move(font).error();
  if (e.problem) return Fail{CallError(std::move(*e.problem))};
  return Fail{CallError(*e.error)};
}

// encode(bytes, { quality, format, metadata, privateData }): a font or
// collection to WOFF2, or with format "woff" a font to WOFF 1.0. The
// quality is a whole number from 0 to 11; anything else in its place, or
// none, is the format's default (11 for WOFF2, 10 for WOFF); any format but
// "woff" is WOFF2. The metadata is a string that the package has held to
// the metadata checks, the private data a Uint8Array's bytes.
bool read_encode_options(napi_env env, napi_value value, CallOptions& options) {
  std::optional<double> quality;
  std::optional<std::string> metadata;
  std::optional<std::vector<uint8_t>> private_data;
  if (!read_number_option(env, value, "quality", quality)) return false;
  if (!read_string_option(env, value, "metadata", metadata)) return false;
  if (!read_bytes_option(env, value, "privateData", private_data)) return false;
  if (quality && *quality >= 0 && *quality <= 11 && std::trunc(*quality) == *quality) {
    options.encode.quality = static_cast<int>(*quality);
    options.encode_woff.quality = static_cast<int>(*quality);
  }
  std::optional<std::string> format;
  if (!read_string_option(env, value, "format", format)) return false;
  options.encode_to_woff = format && *format == "woff";
  if (metadata) options.metadata = std::move(*metadata);
  if (private_data) options.private_data = std::move(*private_data);
  return true;
}

Result<ByteBuffer, CallError> run_encode(std::span<const uint8_t> input, const CallOptions& options,
                                         OutputMemory&) {
  WoffEncodeOptions woff = options.encode_woff;
  EncodeOptions woff2 = options.encode;
  woff.metadata = woff2.metadata = options.metadata;
  woff.private_data = woff2.private_data = options.private_data;
  Result<ByteBuffer, Error> encoded = options.encode_to_woff ? encode_woff(input, woff) : encode_woff2(input, woff2);
  if (!encoded) return Fail{CallError(DecodeError(encoded.error()))};
  return std::move(*encoded);
}

// The options of inspect and validate: maxMetadataLength, the most XML
// that they decompress of a metadata block.
bool read_max_metadata_length(napi_env env, napi_value value, CallOptions& options) {
  return read_length_option(env, value, "maxMetadataLength", options.max_metadata_length);
}

// inspect(bytes, { maxMetadataLength }): what a file holds, as JSON text.
Result<ByteBuffer, CallError> run_inspect(std::span<const uint8_t> input, const CallOptions& options,
                                          OutputMemory&) {
  return as_json(inspect_as_json(input, options.max_metadata_length));
}

// validate(bytes, { maxMetadataLength }): every problem of a file, as JSON
// text, the metadata checked when it claims no more XML than the bound.
Result<ByteBuffer, CallError> run_validate(std::span<const uint8_t> input, const CallOptions& options,
                                           OutputMemory&) {
  return as_json(validate_as_json(input, options.max_metadata_length));
}

// checkMetadata(bytes), the package's own: the problems of an XML document
// as extended metadata, which encode's `metadata` must not have.
bool read_no_options(napi_env, napi_value, CallOptions&) { return true; }

Result<ByteBuffer, CallError> run_check_metadata(std::span<const uint8_t> input, const CallOptions&,
                                                 OutputMemory&) {
  const std::string_view xml(reinterpret_cast<const char*>(input.data()), input.size());
  return as_json(std::string(problems_json(check_metadata_xml(xml))));
}

constexpr Operation kOperations[] = {
    {"decode", ResultKind::kBuffer, true, read_decode_options, run_decode},
    {"encode", ResultKind::kCopiedBuffer, true, read_encode_options, run_encode},
    {"inspect", ResultKind::kJson, false, read_max_metadata_length, run_inspect},
    {"validate", ResultKind::kJson, true, read_max_metadata_length, run_validate},
    {"checkMetadata", ResultKind::kJson, false, read_no_options, run_check_metadata},
};

}  // namespace

std::span<const Operation> operations() { return kOperations; }

}  // namespace unwoff2
