// Writing the extended metadata and private data blocks of a WOFF2 file:
// after the compressed font data, in that order, each starting on a 4-byte
// boundary, the last one ending the file.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"

namespace unwoff2 {

// Appends the blocks to `file`, a whole WOFF2 file that ends with its
// compressed font data padded to 4 bytes and has neither block yet, and
// sets the header's length, metaOffset, metaLength, metaOrigLength,
// privOffset and privLength. `compressed_metadata` is the XML's Brotli
// stream, `meta_orig_length` the XML's length; either block may be empty,
// and is then absent (its header fields stay 0). A file that would reach
// 4 GiB fails with EncodedTooLarge.
Status<Error> append_extended_blocks(ByteBuffer& file, std::span<const uint8_t> compressed_metadata,
                                     uint32_t meta_orig_length, std::span<const uint8_t> private_data);

}  // namespace unwoff2
