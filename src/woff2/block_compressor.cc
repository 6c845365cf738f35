/*
 * Compresses the block in one call into a buffer sized for Brotli's worst case, then cuts the
 * buffer to the bytes written.
 */
#include "woff2/block_compressor.h"

#include <brotli/encode.h>

namespace unwoff2 {

static_assert(kBrotliMinWindowBits == BROTLI_MIN_WINDOW_BITS && kBrotliMaxWindowBits == BROTLI_MAX_WINDOW_BITS);

Result<ByteBuffer, Error> compress_block(std::span<const uint8_t> block, int quality) {
  size_t bound = BrotliEncoderMaxCompressedSize(block.size());
  // Brotli gives a bound of 0 when the worst case would overflow size_t.
  if (bound == 0) return Fail{Error::EncodedTooLarge};
  ByteBuffer out;
  uint8_t* p = out.grow_uninitialized(bound);
  size_t size = bound;
  if (!BrotliEncoderCompress(quality, brotli_window_bits(block.size()), BROTLI_MODE_FONT, block.size(),
                             block.data(), &size, p)) {
    return Fail{Error::CompressionFailed};
  }
  out.truncate(size);
  return out;
}

}  // namespace unwoff2
