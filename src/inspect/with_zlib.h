// WOFF 1.0's metadata, validate and strict decoding with this build's own
// zlib inflater, libdeflate (the WebAssembly module runs the same stages of
// validate_woff.h with its host's zlib).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/problem.h"
#include "base/result.h"
#include "decode/decode_woff2.h"
#include "inspect/file_info.h"
#include "inspect/with_brotli.h"

namespace unwoff2 {

// The extended metadata's XML of an inspected WOFF 1.0 file, as
// read_metadata gives a WOFF2 file's: bounded by `max_metadata_length`
// (MaxMetadataLengthExceeded), a block that is no zlib stream failing with
// MetadataDecompressionFailed.
Result<std::optional<std::string>, DecodeError> read_woff_metadata(const FileInfo& info, uint64_t max_metadata_length);

// Every problem of a WOFF 1.0 file, its metadata bounded as validate_woff2
// bounds a WOFF2 file's.
Result<Problems, DecodeError> validate_woff(std::span<const uint8_t> input,
                                            uint64_t max_metadata_length = kDefaultMaxMetadataLength) noexcept;

// Decodes as decode_woff does, the same bytes, when the file has no fatal
// problem; else fails with the first.
Result<ByteBuffer, StrictError> decode_woff_strict(std::span<const uint8_t> input,
                                                   const DecodeOptions& options = {}) noexcept;

}  // namespace unwoff2
