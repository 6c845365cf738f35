// decode_woff2: one WOFF2 file in, one sfnt font or TrueType collection out.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "base/errors.h"

namespace unwoff2 {

struct DecodeOptions {
  // The most bytes the output may have (maxOutputLength), 0 for no limit
  // beyond the format's 4 GiB. A longer output fails with
  // MaxOutputLengthExceeded: before any decompression when the table
  // directory proves it (its stored tables and the header alone are
  // longer), else as soon as the output grows past it.
  uint64_t max_output_length = 0;
};

// Decodes the WOFF2 bytes (borrowed for the call, never changed). The
// result depends on the input alone (a thread keeps only scratch memory for
// its next call), and nothing is thrown: every failure, running out of
// memory included, comes back as the DecodeError.
Result<ByteBuffer, DecodeError> decode_woff2(std::span<const uint8_t> input,
                                             const DecodeOptions& options = {}) noexcept;

// Memory for the output, asked for once the output's upper bound is known
// (before any table is written; not at all for a bound far larger than what
// the input justifies, whose output grows in the decoder's own memory as
// the stream delivers it): at least `bound` bytes that the caller
// owns and keeps alive until it is done with the result, or an empty span
// to let the decoder allocate its own. The output is built in the memory
// given, and the result then borrows it (ByteBuffer::owns_memory() is
// false); should the output outgrow it after all, the result moves to
// memory of its own. May throw std::bad_alloc.
class OutputMemory {
 public:
  virtual std::span<uint8_t> provide(size_t bound) = 0;
  // Whether provide is asked for a bound however far beyond what the input
  // justifies: for memory that costs nothing until it is written (the
  // WebAssembly module's, whose pages the host commits as they are
  // touched), so that a large output is built where it ends, without the
  // copies of its growth.
  virtual bool takes_any_bound() const { return false; }

 protected:
  ~OutputMemory() = default;
};

// The same, building the output in the memory that `memory` provides.
Result<ByteBuffer, DecodeError> decode_woff2(std::span<const uint8_t> input, OutputMemory& memory,
                                             const DecodeOptions& options = {}) noexcept;

}  // namespace unwoff2
