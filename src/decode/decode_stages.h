// The decode pipeline in its stages, for callers that decompress the block
// themselves (the WebAssembly module, which leaves Brotli to Node.js):
//   read_directories: the header and the directories, which say where the
//     compressed block starts and how long the decompressed block must be;
//   the block's decompression, which is the caller's;
//   assemble_font: the tables laid out by the directory's TablePlan and
//     written from the decompressed block, and the font's or collection's
//     headers written in front of them.
// decode_woff2 runs the same stages with Brotli in between.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "decode/decode_woff2.h"
#include "decode/output_limit.h"
#include "woff2/collection_directory.h"
#include "woff2/table_directory.h"
#include "woff2/woff2_header.h"

namespace unwoff2 {

struct Woff2Directories {
  Woff2Header header;
  TableDirectory directory;  // directory.total_length: the decompressed block's length
  std::optional<CollectionDirectory> collection;
  uint64_t block_offset = 0;  // where the compressed block starts; it runs to the end of the input
};

// The stages run one after the other, each to completion, so a file with
// several defects reports the one of the earliest stage.
Result<Woff2Directories, DecodeError> read_directories(std::span<const uint8_t> input);

// The size of the output's header area: the offset table, or the
// collection's header and offset tables.
uint64_t header_size(const Woff2Directories& d);

// Under a caller's limit (maxOutputLength), refuses a font that the
// directories prove too long, before any decompression: the header and the
// tables stored as they are exceed the limit. A block is then decompressed
// only when the output may fit, so that a small file that claims a huge
// font costs little.
Status<DecodeError> check_proven_size(const Woff2Directories& d, OutputLimit limit);

// The parts of a decompressed block that a stream delivers after its first
// one (decode_woff2's Brotli stream, for a block larger than Brotli's window).
class LaterParts {
 public:
  // The next part, valid until the next call; an empty span once the stream
  // has ended. Fails for a corrupt stream or one that the input cuts short.
  virtual Result<std::span<const uint8_t>, DecodeError> next() = 0;

 protected:
  ~LaterParts() = default;
};

// The decompressed block as assemble_font takes it: whole, or as a stream's
// parts, which are laid out in the output as they come (TablePlacer), so
// that the block is never held whole beside the output.
struct DecompressedBlock {
  // The whole block, cut to at most directory.total_length bytes (fewer
  // when the stream ended early: the table that lies past its end then
  // fails); or, with `later`, the stream's first part as it came.
  std::span<const uint8_t> first;
  LaterParts* later = nullptr;
  // With `later`: how many bytes the stream may run past total_length (a
  // longer one fails as corrupt), and the length of the WOFF2 file, which
  // bounds the memory that the output is given before the stream has
  // delivered it.
  uint64_t max_bytes_past = 0;
  uint64_t input_size = 0;
};

// The tables written behind the header area as the directory's TablePlan
// lays them out, and the headers in front of them. `memory` may be null
// (see OutputMemory). An output that would grow past `limit` fails with the
// limit's error. Allocation failures throw std::bad_alloc, or, in a build
// without exceptions, call unwoff2_out_of_memory (see base/byte_buffer.h).
Result<ByteBuffer, DecodeError> assemble_font(const Woff2Directories& d, const DecompressedBlock& block,
                                              OutputMemory* memory, OutputLimit limit = {});

// The same, from the whole block.
inline Result<ByteBuffer, DecodeError> assemble_font(const Woff2Directories& d, std::span<const uint8_t> block,
                                                     OutputMemory* memory, OutputLimit limit = {}) {
  return assemble_font(d, DecompressedBlock{block}, memory, limit);
}

}  // namespace unwoff2
