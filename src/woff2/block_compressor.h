// The compressed data block written by the encoder: one Brotli stream of
// every table's bytes. brotli_window_bits and BrotliMode need no Brotli
// library, so that a build that compresses elsewhere (the WebAssembly one,
// with Node.js's zlib) chooses the same window and mode.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "base/errors.h"

namespace unwoff2 {

inline constexpr int kBrotliMaxQuality = 11;
inline constexpr int kBrotliMinWindowBits = 10;  // RFC 7932's range of WBITS
inline constexpr int kBrotliMaxWindowBits = 24;

// The window for a block of `size` bytes: the smallest (from 2^10 to 2^24)
// whose reach, 2^lgwin - 16 bytes, spans the whole block. A larger one
// finds nothing more to refer back to and only makes decoders reserve more.
constexpr int brotli_window_bits(uint64_t size) {
  int lgwin = kBrotliMinWindowBits;
  while (lgwin < kBrotliMaxWindowBits && (uint64_t{1} << lgwin) - 16 < size) ++lgwin;
  return lgwin;
}
static_assert(brotli_window_bits(1008) == 10 && brotli_window_bits(1009) == 11);

// Brotli's modes, by the numbers of its BROTLI_PARAM_MODE (which Node.js's
// zlib takes too): they tune its guesses about what the data is, and change
// the size, never what decompresses.
enum class BrotliMode : uint8_t { Generic = 0, Font = 2 };

// Compresses `block` with quality 0 to 11, the mode and the window (by
// default the one brotli_window_bits gives).
Result<ByteBuffer, Error> compress_block(std::span<const uint8_t> block, int quality,
                                         BrotliMode mode = BrotliMode::Font, int lgwin = 0);

}  // namespace unwoff2
