// Writing the extended metadata and private data blocks of a WOFF2 file, or
// of a WOFF 1.0 file, whose header holds the same fields at other offsets:
// after the font data, in that order, each starting on a 4-byte boundary,
// the last one ending the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"

namespace unwoff2 {

// Where the header keeps length, metaOffset, metaLength, metaOrigLength,
// privOffset and privLength, in that order, each 4 bytes.
struct ExtendedBlockFields {
  size_t length;
  size_t meta_offset;  // the five block fields follow it one after another
  size_t header_size;
};
inline constexpr ExtendedBlockFields kWoff2BlockFields{8, 28, 48};
inline constexpr ExtendedBlockFields kWoffBlockFields{8, 24, 44};

// Appends the blocks to `file`, a whole WOFF2 (or, with kWoffBlockFields,
// WOFF 1.0) file that ends with its font data padded to 4 bytes and has
// neither block yet, and sets the header's fields. `compressed_metadata` is
// the XML's stream (Brotli for WOFF2, zlib for WOFF 1.0), `meta_orig_length`
// the XML's length; either block may be empty, and is then absent (its
// header fields stay 0). A file that would reach 4 GiB fails with
// EncodedTooLarge.
Status<Error> append_extended_blocks(ByteBuffer& file, std::span<const uint8_t> compressed_metadata,
                                     uint32_t meta_orig_length, std::span<const uint8_t> private_data,
                                     const ExtendedBlockFields& fields = kWoff2BlockFields);

}  // namespace unwoff2
