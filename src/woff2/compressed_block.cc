#include "woff2/compressed_block.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace unwoff2 {

namespace {

struct BrotliStateDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
using BrotliState = std::unique_ptr<BrotliDecoderState, BrotliStateDeleter>;

// The block's first reservation. total_length comes from the file and may
// claim up to 4 GiB; what the input can justify is a generous ratio over the
// compressed bytes. A block that needs more grows as the stream delivers it.
constexpr uint64_t kMinInitialReserve = 64 * 1024;
constexpr uint64_t kInitialExpansionRatio = 16;

// Where bytes past total_length go to be decoded and dropped.
constexpr size_t kDiscardSize = 16 * 1024;

// Our limit, not the format's: how far the stream may run past total_length.
// Encoders write exactly total_length bytes; a stream that goes on is a
// Brotli bomb, whose few bytes could keep the decoder busy for minutes.
// Decoding 16 MiB more costs a few milliseconds.
constexpr uint64_t kMaxBytesPastTotalLength = 16 * 1024 * 1024;

DecodeError failed() { return DecodeError::invalid(error_text::kDecompressionFailed); }

}  // namespace

Result<ByteBuffer, DecodeError> decompress_block(ByteReader& reader, uint32_t total_length, ByteBuffer storage) {
  BrotliState state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) throw std::bad_alloc();

  std::span<const uint8_t> input = reader.rest();
  const uint8_t* next_in = input.data();
  size_t avail_in = input.size();

  ByteBuffer block = std::move(storage);
  block.truncate(0);
  uint64_t justified = std::max(kMinInitialReserve, input.size() * kInitialExpansionRatio);
  block.reserve(static_cast<size_t>(std::min<uint64_t>(total_length, justified)));

  uint8_t discard[kDiscardSize];
  uint64_t discarded = 0;
  for (;;) {
    // Room in the block while it is short of total_length; past that, the
    // discard area. The block grows by doubling, never beyond total_length.
    uint8_t* out;
    size_t avail_out;
    size_t filled = block.size();
    bool into_block = filled < total_length;
    if (into_block) {
      if (block.capacity() == filled) {
        block.reserve(static_cast<size_t>(std::min<uint64_t>(total_length, std::max<uint64_t>(filled * 2, kMinInitialReserve))));
      }
      avail_out = std::min<size_t>(block.capacity(), total_length) - filled;
      out = block.grow_uninitialized(avail_out);
    } else {
      avail_out = sizeof discard;
      out = discard;
    }
    uint8_t* next_out = out;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    if (into_block) {
      block.truncate(filled + static_cast<size_t>(next_out - out));
    } else {
      discarded += static_cast<uint64_t>(next_out - out);
      if (discarded > kMaxBytesPastTotalLength) return Fail{failed()};
    }

    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return block;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All of the input was offered: the stream is cut short.
        return Fail{failed()};
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_ERROR:
        return Fail{failed()};
    }
    return Fail{failed()};
  }
}

}  // namespace unwoff2
