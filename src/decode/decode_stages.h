// The decode pipeline in its three stages, for callers that decompress the
// block themselves (the WebAssembly module, which leaves Brotli to Node.js):
//   read_directories: the header and the directories, which say where the
//     compressed block starts and how long the decompressed block must be;
//   the block's decompression, which is the caller's;
//   assemble_font: the tables rebuilt from the decompressed block, and the
//     font's or collection's headers written in front of them.
// decode_woff2 runs the same stages with Brotli in between.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "decode/decode_woff2.h"
#include "decode/output_limit.h"
#include "woff2/collection_directory.h"
#include "sfnt/table_record.h"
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

// `block` is the decompressed block cut to at most directory.total_length
// bytes (fewer when the stream ended early: the table that lies past its
// end then fails). `memory` may be null (see OutputMemory). An output that
// would grow past `limit` fails with the limit's error. Allocation failures
// throw std::bad_alloc, or, in a build without exceptions, call
// unwoff2_out_of_memory (see base/byte_buffer.h).
Result<ByteBuffer, DecodeError> assemble_font(const Woff2Directories& d, std::span<const uint8_t> block,
                                              OutputMemory* memory, OutputLimit limit = {});

// The last step of assemble_font, for a caller that wrote the tables itself
// (decode_woff2, for a block taken part by part): the headers written into
// the header area in front of them.
Result<ByteBuffer, DecodeError> write_headers(const Woff2Directories& d, std::vector<TableRecord> records,
                                              ByteBuffer out);

}  // namespace unwoff2
