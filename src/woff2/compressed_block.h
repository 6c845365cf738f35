// The compressed data block: one Brotli stream that holds every table.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "base/errors.h"

struct BrotliDecoderStateStruct;
using BrotliDecoderState = BrotliDecoderStateStruct;

namespace unwoff2 {

// Our limit, not the format's: how far the stream may run past total_length.
// Encoders write exactly total_length bytes; a stream that goes on is a
// Brotli bomb, whose few bytes could keep the decoder busy for minutes.
// Decoding 16 MiB more costs a few milliseconds.
inline constexpr uint64_t kMaxBytesPastTotalLength = 16 * 1024 * 1024;

// The Brotli stream that starts the compressed block, decompressed part by
// part as Brotli hands its output over. Brotli keeps up to its window of
// output until it is taken, so the first part is the whole block when the
// stream fits the window; a larger block is laid out as it comes instead of
// being held whole.
//
// The caller decides what to do with bytes past total_length (the block's
// size that the table directory describes): none of them is used by any
// table, but they are decoded (a corrupt tail still fails), and a stream
// that runs far past total_length is a Brotli bomb. Input bytes after the
// end of the stream are never looked at.
//
// Each thread keeps the memory that Brotli used for its next stream, so
// that many decodes in a row write warm memory.
class BlockStream {
 public:
  // `stream` starts at the block; Brotli's window is allocated whole at once
  // for a block that fills more than half of it. The stream's bytes are
  // borrowed for the object's life.
  BlockStream(std::span<const uint8_t> stream, uint32_t total_length);
  BlockStream(const BlockStream&) = delete;
  BlockStream& operator=(const BlockStream&) = delete;
  ~BlockStream();

  // The next part of the decompressed block, valid until the next call; an
  // empty span once the stream has ended. Fails for a corrupt stream or one
  // that the input cuts short.
  Result<std::span<const uint8_t>, DecodeError> next();
  // The stream has ended and every part was taken.
  bool ended() const;

 private:
  BrotliDecoderState* state_;
  const uint8_t* next_in_;
  size_t avail_in_;
};

}  // namespace unwoff2
