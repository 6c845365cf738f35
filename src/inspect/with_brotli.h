// inspect's metadata, validate and strict decoding of WOFF2 files with this
// build's own Brotli decoder (the WebAssembly module runs the same stages
// with its host's).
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
#include "inspect/validate_woff2.h"

namespace unwoff2 {

// The extended metadata's XML of an inspected WOFF2 file (nothing when it
// has none). A block whose metaOrigLength, or whose stream, exceeds
// `max_metadata_length` fails with MaxMetadataLengthExceeded and is not
// inflated; one that is no Brotli stream fails with
// MetadataDecompressionFailed.
Result<std::optional<std::string>, DecodeError> read_metadata(const FileInfo& info, uint64_t max_metadata_length);

// Every problem of a WOFF2 file, its metadata decompressed and checked
// when metaOrigLength is at most `max_metadata_length`. It fails only when
// memory runs out: every fault of the file is a problem.
Result<Problems, DecodeError> validate_woff2(std::span<const uint8_t> input,
                                             uint64_t max_metadata_length = kDefaultMaxMetadataLength) noexcept;

// What strict decoding fails with: the file's first fatal problem, or a
// failure that is not the file's (the caller's limit, memory), which has
// no problem.
struct StrictError {
  std::optional<Problem> problem;    // the file's; else
  std::optional<DecodeError> error;  // the caller's or memory's
};

// Decodes as decode_woff2 does, the same bytes, when the file has no fatal
// problem; else fails with the first.
Result<ByteBuffer, StrictError> decode_woff2_strict(std::span<const uint8_t> input,
                                                    const DecodeOptions& options = {}) noexcept;

}  // namespace unwoff2
