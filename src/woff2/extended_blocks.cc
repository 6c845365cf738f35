#include "woff2/extended_blocks.h"

#include <cassert>

#include "base/big_endian.h"

namespace unwoff2 {

namespace {

// The header fields, at their offsets.
constexpr size_t kLengthOffset = 8;
constexpr size_t kMetaOffsetOffset = 28;
constexpr size_t kMetaLengthOffset = 32;
constexpr size_t kMetaOrigLengthOffset = 36;
constexpr size_t kPrivOffsetOffset = 40;
constexpr size_t kPrivLengthOffset = 44;

}  // namespace

Status<Error> append_extended_blocks(ByteBuffer& file, std::span<const uint8_t> compressed_metadata,
                                     uint32_t meta_orig_length, std::span<const uint8_t> private_data) {
  assert(file.size() >= 48 && file.size() % 4 == 0);
  const uint64_t meta_offset = file.size();
  const uint64_t meta_end = meta_offset + compressed_metadata.size();
  // Padding only where a private block follows: the last block ends the file.
  const uint64_t priv_offset = private_data.empty() ? meta_end : (meta_end + 3) & ~uint64_t{3};
  const uint64_t length = priv_offset + private_data.size();
  if (length > UINT32_MAX) return Fail{Error::EncodedTooLarge};

  file.reserve(static_cast<size_t>(length));
  file.append(compressed_metadata);
  file.append_zeros(static_cast<size_t>(priv_offset - meta_end));
  file.append(private_data);
  uint8_t* h = file.data();
  store_u32(h + kLengthOffset, static_cast<uint32_t>(length));
  if (!compressed_metadata.empty()) {
    store_u32(h + kMetaOffsetOffset, static_cast<uint32_t>(meta_offset));
    store_u32(h + kMetaLengthOffset, static_cast<uint32_t>(compressed_metadata.size()));
    store_u32(h + kMetaOrigLengthOffset, meta_orig_length);
  }
  if (!private_data.empty()) {
    store_u32(h + kPrivOffsetOffset, static_cast<uint32_t>(priv_offset));
    store_u32(h + kPrivLengthOffset, static_cast<uint32_t>(private_data.size()));
  }
  return Ok{};
}

}  // namespace unwoff2
