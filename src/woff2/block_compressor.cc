/*
 * Compresses a whole block in a single Brotli call, into a buffer sized for the worst case and
 * then cut to the real length.
 */
#include "woff2/block_compressor.h"

#include <brotli/encode.h>

namespace unwoff2 {

// The header repeats Brotli's numbers without including it; these assertions stop the build if
// they differ.
static_assert(kBrotliMinWindowBits == BROTLI_MIN_WINDOW_BITS && kBrotliMaxWindowBits == BROTLI_MAX_WINDOW_BITS);
static_assert(static_cast<int>(BrotliMode::Generic) == BROTLI_MODE_GENERIC &&
              static_cast<int>(BrotliMode::Font) == BROTLI_MODE_FONT);

Result<ByteBuffer, Error> compress_block(std::span<const uint8_t> block, int quality, BrotliMode mode, int lgwin) {
  size_t bound = BrotliEncoderMaxCompressedSize(block.size());
  // Brotli returns 0 when the bound would overflow size_t.
  if (bound == 0) return Fail{Error::EncodedTooLarge};
  ByteBuffer out;
  uint8_t* p = out.grow_uninitialized(bound);
  // Holds the buffer's capacity going in and the stream's length coming out.
  size_t size = bound;
  if (lgwin == 0) lgwin = brotli_window_bits(block.size());
  if (!BrotliEncoderCompress(quality, lgwin, static_cast<BrotliEncoderMode>(mode), block.size(), block.data(), &size,
                             p)) {
    return Fail{Error::CompressionFailed};
  }
  out.truncate(size);
  return out;
}

}  // namespace unwoff2
