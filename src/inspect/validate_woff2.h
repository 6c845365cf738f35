// validate: every requirement that the WOFF2 format sets for files and for
// conforming user agents, checked in stages around the file's two Brotli
// streams so that a build which leaves Brotli to its host (the WebAssembly
// module) runs the same checks as one that has it:
//   begin_woff2_validation: the header, the directories and the layout of
//     the blocks; it says which bytes are to be decompressed;
//   the caller decompresses the font data (Woff2Validation::ranges) and
//     hands over what became of the stream to check_font_data, which
//     checks the decompressed block and rebuilds the font from it;
//   likewise check_metadata for the metadata block, whose XML is held to
//     the metadata schema.
// Problems are listed in the order found, which is the order of the
// stages; strict decoding fails with the first fatal one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/problem.h"
#include "base/result.h"
#include "decode/decode_stages.h"
#include "decode/output_limit.h"
#include "inspect/woff2_layout.h"

namespace unwoff2 {

struct Woff2Validation {
  Problems problems;
  // Empty when the header or the directories could not be read: nothing
  // further can be checked then.
  std::optional<Woff2Directories> directories;
  Woff2HeaderBlocks header;
  Woff2Ranges ranges;
  // For a single font with transformed tables: the compressed font data as
  // they would lie if the directory had left out every transformLength (a
  // fault of encoders that the format names), for the caller to decompress
  // when the data at their real place fail to.
  std::span<const uint8_t> data_without_transform_lengths;

  bool has_fatal() const;
  const Problem* first_fatal() const;
};

Woff2Validation begin_woff2_validation(std::span<const uint8_t> input);

// Decompression is asked for no more than this many bytes past what the
// directory or the header says a stream yields: a longer stream is already
// wrong, and is not inflated further.
inline constexpr uint64_t kValidationExcess = 1;

// What became of a Brotli stream that the caller decompressed.
struct StreamOutcome {
  bool decoded = false;        // it is valid Brotli data and ended inside its range (or yielded more than was asked)
  bool ended_early = false;    // it ended before the end of its range
  std::span<const uint8_t> bytes;  // what it yielded, at most the size asked for plus kValidationExcess
};

// Checks the decompressed font data and rebuilds the font from them (with
// `limit` on its length). Gives the font when it could be built; a failure
// that is the caller's (the limit, memory) rather than the file's comes
// back as the error, and is not a problem. `without_transform_lengths` is
// what became of data_without_transform_lengths, where the caller
// decompressed them (only when `block` failed).
Result<std::optional<ByteBuffer>, DecodeError> check_font_data(Woff2Validation& v, const StreamOutcome& block,
                                                               OutputLimit limit = {},
                                                               const StreamOutcome* without_transform_lengths = nullptr);

// Checks the metadata block: its compression, its length and its XML.
// None of these problems is fatal.
void check_metadata(Woff2Validation& v, const StreamOutcome& metadata);

}  // namespace unwoff2
