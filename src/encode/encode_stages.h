// The encoder's two stages around the Brotli step, for builds that compress
// elsewhere (the WebAssembly one: Node.js's zlib) as for encode_woff2.h:
// build_woff2_parts reads the font and builds the uncompressed block and the
// directories in one layout; the caller compresses the block at the quality
// it wants, in the mode of the candidate (encode_choices.h), with a window
// of brotli_window_bits(block size) (woff2/block_compressor.h);
// assemble_woff2_file puts the file together.
//
// They allocate through ByteBuffer and the standard containers, and so end
// the way those do when memory runs out (std::bad_alloc, which
// encode_woff2.h turns into Error::OutOfMemory).
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "woff2/woff2_writer.h"

namespace unwoff2 {

struct PreparedWoff2 {
  Woff2HeaderFields header;  // length and total_compressed_size are set by assemble_woff2_file
  ByteBuffer directories;    // the table directory, and the collection directory of a collection
  ByteBuffer block;          // every table's stored bytes, in directory order, to be compressed
};

// The order of the tables in the directory and the block, font after font.
enum class TableOrder : uint8_t {
  FieldsFirst,  // head, hhea, maxp, OS/2, name, cmap, post, then the rest in record order
  Recommended,  // OpenType's recommended order of TrueType and CFF tables, then the rest in record order
  Records,      // each font's record order (tag order, in most fonts)
};

// Where the format leaves the encoder a choice that changes the file's size
// and nothing that decodes from it.
struct Woff2Layout {
  bool transform_glyf = true;  // glyf and loca transformed wherever that gives them back exactly
  bool transform_hmtx = true;  // hmtx transformed wherever its bearings allow
  TableOrder order = TableOrder::FieldsFirst;
};

// Reads the input (borrowed for the call, never changed) and builds what
// goes into the WOFF2 file.
Result<PreparedWoff2, Error> build_woff2_parts(std::span<const uint8_t> input, const Woff2Layout& layout = {});

// The WOFF2 file: header, directories, the compressed block, and zeros up
// to a multiple of 4 bytes.
Result<ByteBuffer, Error> assemble_woff2_file(const PreparedWoff2& prepared, std::span<const uint8_t> compressed);

}  // namespace unwoff2
