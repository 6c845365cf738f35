/*
 * Works out every offset in 64 bits first, then appends the bytes and fills in the header in
 * place, so a file that would be too large is refused while it is still unchanged.
 */
#include "woff2/extended_blocks.h"

#include <cassert>

#include "base/big_endian.h"

namespace unwoff2 {

Status<Error> append_extended_blocks(ByteBuffer& file, std::span<const uint8_t> compressed_metadata,
                                     uint32_t meta_orig_length, std::span<const uint8_t> private_data,
                                     const ExtendedBlockFields& fields) {
  // The metadata gets no padding before it, so its alignment rests on this precondition, which
  // builds with NDEBUG do not test.
  assert(file.size() >= fields.header_size && file.size() % 4 == 0);
  const uint64_t meta_offset = file.size();
  const uint64_t meta_end = meta_offset + compressed_metadata.size();
  // Padding only where a private block follows: the last block ends the file.
  const uint64_t priv_offset = private_data.empty() ? meta_end : (meta_end + 3) & ~uint64_t{3};
  // A 1000-byte file with 10 bytes of metadata and 5 private bytes gives meta_end 1010,
  // priv_offset 1012 and length 1017.
  const uint64_t length = priv_offset + private_data.size();
  if (length > UINT32_MAX) return Fail{Error::EncodedTooLarge};

  file.reserve(static_cast<size_t>(length));
  file.append(compressed_metadata);
  file.append_zeros(static_cast<size_t>(priv_offset - meta_end));
  file.append(private_data);
  // Taken after the appends because growing the buffer could move its bytes.
  uint8_t* h = file.data();
  uint8_t* blocks = h + fields.meta_offset;  // metaOffset, metaLength, metaOrigLength, privOffset, privLength
  store_u32(h + fields.length, static_cast<uint32_t>(length));
  if (!compressed_metadata.empty()) {
    store_u32(blocks, static_cast<uint32_t>(meta_offset));
    store_u32(blocks + 4, static_cast<uint32_t>(compressed_metadata.size()));
    store_u32(blocks + 8, meta_orig_length);
  }
  if (!private_data.empty()) {
    store_u32(blocks + 12, static_cast<uint32_t>(priv_offset));
    store_u32(blocks + 16, static_cast<uint32_t>(private_data.size()));
  }
  return Ok{};
}

}  // namespace unwoff2
