// encode_woff: one TrueType or OpenType font in, one WOFF 1.0 file out.
//
// The file holds the font's tables as they are, in the font's order, each
// compressed with zlib where that makes it smaller and stored as it is
// otherwise; the directory lists them in ascending tag order, with each
// table's checksum taken from its bytes and totalSfntSize worked out from
// their lengths. Decoding the file gives the input back byte for byte when
// the input is well formed (sorted records, correct checksums and search
// fields, tables padded with zeros, back to back after the directory, no
// other data). An input that is not is corrected instead: the decoded font
// has its records sorted, the fields and checksums right, no bytes outside
// its tables, and head's checkSumAdjustment set for that font (where head
// is long enough to hold it). DSIG is kept like any other table.
//
// Refused: a collection (WoffCollection; the format holds one font), a
// font of no tables (NoTablesInFont), and one whose tables overlap each
// other or its table directory (TablesOverlap), which cannot be repaired.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "woff/woff_writer.h"
#include "woff/zlib_tables.h"

namespace unwoff2 {

// What goes into the file, before compression.
struct PreparedWoff {
  WoffHeaderOut header;
  // In the font's order: tag, origLength, origChecksum, and in `data` the
  // table's bytes, to be compressed.
  std::vector<WoffTableOut> tables;
  // head with its checkSumAdjustment corrected, where the input's was not
  // right; the head entry's data then point here (a vector's bytes stay
  // where they are when it moves).
  std::vector<uint8_t> corrected_head;
};

// The stages, for a caller that compresses the tables itself (the
// WebAssembly module, with Node.js's zlib). They allocate through
// ByteBuffer and the standard containers, and so end the way those do
// when memory runs out.
//
// build_woff_parts reads the font (borrowed; it must outlive the result)
// and prepares its tables. assemble_woff_file writes the file from one
// zlib stream for each table of `prepared.tables`, in its order (an empty
// one for a table left uncompressed): a stream is taken where it is
// shorter than the table, the table itself otherwise.
Result<PreparedWoff, Error> build_woff_parts(std::span<const uint8_t> input);
Result<ByteBuffer, Error> assemble_woff_file(const PreparedWoff& prepared,
                                             std::span<const std::span<const uint8_t>> compressed);

// The same, guarded: running out of memory is Error::OutOfMemory.
Result<PreparedWoff, Error> prepare_woff(std::span<const uint8_t> input) noexcept;
Result<ByteBuffer, Error> assemble_woff(const PreparedWoff& prepared,
                                        std::span<const std::span<const uint8_t>> compressed) noexcept;

struct WoffEncodeOptions {
  int quality = kWoffDefaultQuality;  // 0 to 11; see woff/zlib_tables.h
  // The extended metadata's XML, which the caller has held to
  // check_metadata_xml (metadata/metadata_schema.h), compressed with zlib
  // at the same quality; and the private data block's bytes. Either may be
  // empty, for no such block. Both are borrowed for the call.
  std::string_view metadata;
  std::span<const uint8_t> private_data;
};

// Both stages with the tables compressed by libdeflate or Zopfli, and the
// metadata and private data blocks appended. Nothing is thrown: running out
// of memory is Error::OutOfMemory.
Result<ByteBuffer, Error> encode_woff(std::span<const uint8_t> input, const WoffEncodeOptions& options = {}) noexcept;

}  // namespace unwoff2
