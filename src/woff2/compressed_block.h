// The compressed data block: one Brotli stream that holds every table.
#pragma once

#include <cstdint>

#include "common/byte_buffer.h"
#include "common/result.h"
#include "lib/decode_error.h"
#include "woff2/byte_reader.h"

namespace unwoff2 {

// Decompresses the Brotli stream that starts at the reader's position.
//
// The block holds at most total_length bytes, the size that the table
// directory describes: bytes that the stream yields past that are never used
// by any table, so they are decoded (a corrupt tail still fails) but not kept,
// and a stream that yields more than 16 MiB past that fails like a corrupt one.
// Input bytes after the end of the stream are never looked at.
//
// The block is decompressed into `storage`, whose memory is reused: a caller
// that decodes many files hands back the previous block, so that its pages
// are written again instead of being faulted in anew.
Result<ByteBuffer, DecodeError> decompress_block(ByteReader& reader, uint32_t total_length,
                                                 ByteBuffer storage = ByteBuffer());

}  // namespace unwoff2
