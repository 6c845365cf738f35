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
//     the metadata schema; a block whose metaOrigLength exceeds the
//     caller's maxMetadataLength is not asked for, and is one problem of
//     the first stage.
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

// The default of maxMetadataLength: how much XML inspect and validate
// decompress of a metadata block at most.
inline constexpr uint64_t kDefaultMaxMetadataLength = 1024 * 1024;

// The problem of a metadata block that is larger than the caller's bound:
// it is not decompressed, so nothing in it is checked. Not fatal, as no
// metadata problem is (user agents ignore the block).
Problem metadata_not_checked(uint32_t meta_orig_length, uint64_t max_metadata_length);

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
  // The metadata block, when it lies inside the file and its
  // metaOrigLength is within the caller's bound; else empty.
  std::span<const uint8_t> metadata_to_check;

  bool has_fatal() const;
  const Problem* first_fatal() const;
};

// `max_metadata_length`: the most XML that the metadata block may claim
// (metaOrigLength) to be decompressed and checked. Strict decoding, which
// never looks at the metadata, passes the default.
Woff2Validation begin_woff2_validation(std::span<const uint8_t> input, uint64_t max_metadata_length);

// A Brotli stream for the caller to decompress: how many of the bytes it
// yields are kept (`keep`), and how many it may yield at all (`bound`).
// Nothing that a stream yields past its bound is looked at, so a caller
// may stop there with nothing kept: a decompressor that gives up at a
// bound without its output (Node.js's zlib) and one that reads on give the
// same outcome.
struct StreamRequest {
  std::span<const uint8_t> stream;
  uint64_t keep = 0;
  uint64_t bound = 0;
};

// The font data: the directory's total length kept, and the stream may run
// past it as far as decoding lets it (kMaxBytesPastTotalLength).
StreamRequest font_data_request(const Woff2Validation& v);
// The font data as they would lie without transformLengths: only whether
// they make a stream that ends where they do.
StreamRequest without_transform_lengths_request(const Woff2Validation& v);
// The metadata: metaOrigLength bytes, kept (at most maxMetadataLength); an
// empty stream when the block is not to be checked.
StreamRequest metadata_request(const Woff2Validation& v);

// What became of a Brotli stream that the caller decompressed. Both faces
// of the module decompress in rounds of 16 KiB of output and, in each
// round, look at whether the stream failed (or ended cut short) before
// they count what it yielded, so that a stream that fails in the round in
// which it passes its bound is a failed one for both.
struct StreamOutcome {
  bool decoded = false;      // valid Brotli data that ended inside its range, or yielded more than its bound
  bool ended_early = false;  // it ended before the end of its range (never when longer)
  bool longer = false;       // it yielded more than its bound: size and bytes are not given
  uint64_t size = 0;         // how many bytes it yielded
  std::span<const uint8_t> bytes;  // the first of them, at most `keep`
};

// Checks the decompressed font data and rebuilds the font from them (with
// `limit` on its length); from data that are longer than the bound, or
// shorter than the total length, nothing is rebuilt. Gives the font when it could be built; a failure
// that is the caller's (the limit, memory) rather than the file's comes
// back as the error, and is not a problem. `without_transform_lengths` is
// what became of data_without_transform_lengths, where the caller
// decompressed them (only when `block` failed).
Result<std::optional<ByteBuffer>, DecodeError> check_font_data(Woff2Validation& v, const StreamOutcome& block,
                                                               OutputLimit limit = {},
                                                               const StreamOutcome* without_transform_lengths = nullptr);

// validate's check of the font data: check_font_data without a limit,
// whose failures are all the file's problems, but running out of memory,
// which is the error.
Status<DecodeError> validate_font_data(Woff2Validation& v, const StreamOutcome& block,
                                       const StreamOutcome& without_transform_lengths);

// Checks the metadata block: its compression, its length and its XML.
// None of these problems is fatal.
void check_metadata(Woff2Validation& v, const StreamOutcome& metadata);

}  // namespace unwoff2
