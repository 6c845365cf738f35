// validate for WOFF 1.0: every requirement that the format sets for files
// and for conforming user agents, in stages around the zlib streams of the
// tables and of the metadata, so that a build which leaves zlib to its host
// (the WebAssembly module) runs the same checks as one that has it:
//   begin_woff_validation: the header, the table directory and the layout
//     of the tables and blocks; it says which streams are to be inflated
//     (WoffValidation::tables, ::metadata, as validate_woff2.h's requests;
//     a metadata block whose metaOrigLength exceeds the caller's
//     maxMetadataLength is not asked for, and is one problem of this stage);
//   check_woff_tables with what became of the tables' streams: their
//     lengths, every table's checksum, head's checkSumAdjustment, and the
//     font rebuilt as decoding rebuilds it;
//   check_woff_metadata with what became of the metadata's stream.
// A problem is fatal exactly where decoding refuses the file: the decoder
// reads WOFF 1.0 as a conforming user agent must, which leaves validation
// nothing to add but the requirements that bind files alone (checksums,
// directory order, the offsets of absent blocks, padding after the
// metadata, the metadata itself).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/problem.h"
#include "base/result.h"
#include "decode/output_limit.h"
#include "inspect/validate_woff2.h"
#include "woff/woff_file.h"

namespace unwoff2 {

struct WoffValidation {
  Problems problems;
  std::span<const uint8_t> input;
  // Empty when the header or the directory could not be read: nothing
  // further can be checked then.
  std::optional<WoffFile> file;
  // One for each directory entry: the zlib stream of a compressed table, to
  // be inflated to its origLength; empty for a table stored as it is, or
  // one whose stream is not worth inflating (outside the file, or claiming
  // more than it can inflate to). None at all when totalSfntSize is not
  // what the tables' lengths make it: their origLengths are then not the
  // font's, and are not taken as memory to fill.
  std::vector<StreamRequest> tables;
  StreamRequest metadata;  // when a metadata block lies inside the file, within maxMetadataLength

  const Problem* first_fatal() const;
};

// `max_metadata_length` as for begin_woff2_validation.
WoffValidation begin_woff_validation(std::span<const uint8_t> input, uint64_t max_metadata_length);

// Checks what became of the tables' streams (`outcomes` in directory
// order; those of tables without a request are not read) and rebuilds the
// font from them, as decoding does, when no fatal problem was found so far
// (with `limit` on its length; a font over it is the caller's error, not a
// problem). Gives the font when it was built.
Result<std::optional<ByteBuffer>, DecodeError> check_woff_tables(WoffValidation& v,
                                                                 std::span<const StreamOutcome> outcomes,
                                                                 OutputLimit limit = {});

// Checks the metadata block: its compression, its length and its XML.
// None of these problems is fatal.
void check_woff_metadata(WoffValidation& v, const StreamOutcome& metadata);

}  // namespace unwoff2
