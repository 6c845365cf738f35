// The compressed data block: one Brotli stream that holds every table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "base/errors.h"
#include "base/byte_reader.h"

struct BrotliDecoderStateStruct;
using BrotliDecoderState = BrotliDecoderStateStruct;

namespace unwoff2 {

// The decompressed block: at most total_length bytes, the size that the
// table directory describes. It lives in Brotli's window when the whole
// stream fits there (and then keeps the decoder alive), else in a copy.
class DecompressedBlock {
 public:
  DecompressedBlock() = default;
  DecompressedBlock(DecompressedBlock&&) = default;
  DecompressedBlock& operator=(DecompressedBlock&&) = default;
  ~DecompressedBlock();

  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  struct StateDeleter {
    void operator()(BrotliDecoderState* s) const;
  };
  friend Result<DecompressedBlock, DecodeError> decompress_block(ByteReader& reader, uint32_t total_length);

  std::unique_ptr<BrotliDecoderState, StateDeleter> state_;
  ByteBuffer copy_;
  std::span<const uint8_t> bytes_;
};

// Decompresses the Brotli stream that starts at the reader's position.
//
// Bytes that the stream yields past total_length are never used by any
// table, so they are decoded (a corrupt tail still fails) but not kept, and
// a stream that yields more than 16 MiB past that fails like a corrupt one.
// Input bytes after the end of the stream are never looked at.
//
// Each thread keeps the memory that Brotli and the copy used for its next
// block, so that many decodes in a row write warm memory.
Result<DecompressedBlock, DecodeError> decompress_block(ByteReader& reader, uint32_t total_length);

}  // namespace unwoff2
