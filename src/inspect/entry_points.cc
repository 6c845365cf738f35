/*
 * Joins reading and JSON writing into calls that return either text or an error. Both JSON calls
 * run inside guard_allocations, pass on the first error they meet, and build the text last, so a
 * caller gets a whole document or none. Validation and strict decoding test for the WOFF signature
 * alone, and send all other input to the WOFF2 functions.
 */
#include "inspect/entry_points.h"

#include <utility>

#include "base/allocation_guard.h"
#include "inspect/file_info.h"
#include "inspect/results_json.h"
#include "inspect/with_zlib.h"
#include "woff/woff_file.h"

namespace unwoff2 {

Result<std::string, DecodeError> inspect_as_json(std::span<const uint8_t> input, uint64_t max_metadata_length) noexcept {
  return guard_allocations([&]() -> Result<std::string, DecodeError> {
    Result<FileInfo, DecodeError> info = inspect_file(input);
    if (!info) return Fail{std::move(info).error()};
    // Needs the FileInfo of a successful inspect_file. Sfnt fonts and collections take the
    // read_metadata branch too.
    Result<std::optional<std::string>, DecodeError> metadata = info->format == FileFormat::Woff
                                                                   ? read_woff_metadata(*info, max_metadata_length)
                                                                   : read_metadata(*info, max_metadata_length);
    if (!metadata) return Fail{std::move(metadata).error()};
    return inspect_json(*info, *metadata);
  });
}

Result<std::string, DecodeError> validate_as_json(std::span<const uint8_t> input,
                                                  uint64_t max_metadata_length) noexcept {
  return guard_allocations([&]() -> Result<std::string, DecodeError> {
    Result<Problems, DecodeError> problems = has_woff_signature(input) ? validate_woff(input, max_metadata_length)
                                                                       : validate_woff2(input, max_metadata_length);
    // A list of problems, even a long one, is a success and becomes JSON; only a failed Result
    // leaves here.
    if (!problems) return Fail{std::move(problems).error()};
    return problems_json(*problems);
  });
}

Result<ByteBuffer, StrictError> decode_strict(std::span<const uint8_t> input, const DecodeOptions& options) noexcept {
  return has_woff_signature(input) ? decode_woff_strict(input, options) : decode_woff2_strict(input, options);
}

}  // namespace unwoff2
