// inspect, validate and strict decoding as the package calls them, for
// every container by its signature: WOFF 1.0 (with_zlib.h), WOFF2
// (with_brotli.h), and, for inspect, sfnt fonts and collections. The values
// of inspect and validate are JSON text (results_json.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "decode/decode_woff2.h"
#include "inspect/with_brotli.h"

namespace unwoff2 {

// inspect(input, { maxMetadataLength }): inspect_file, then the metadata.
Result<std::string, DecodeError> inspect_as_json(std::span<const uint8_t> input,
                                                 uint64_t max_metadata_length = kDefaultMaxMetadataLength) noexcept;

// validate(input, { maxMetadataLength }): the problems of a WOFF 1.0 or
// WOFF2 file (anything that is neither is taken for WOFF2, and fails its
// first check).
Result<std::string, DecodeError> validate_as_json(std::span<const uint8_t> input,
                                                  uint64_t max_metadata_length = kDefaultMaxMetadataLength) noexcept;

// decode(input, { strict: true }).
Result<ByteBuffer, StrictError> decode_strict(std::span<const uint8_t> input, const DecodeOptions& options = {}) noexcept;

}  // namespace unwoff2
