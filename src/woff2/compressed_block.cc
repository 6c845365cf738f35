#include "woff2/compressed_block.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdlib>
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

// Brotli allocates its window (the ring buffer) and its Huffman tables
// anew for every stream, and frees them at its end. Each thread keeps those
// blocks of memory for its next stream: where the allocator gives freed
// pages back to the system, fresh memory costs a page fault per page that
// Brotli writes, which on some machines (virtual ones) costs more than
// Brotli takes to fill the page. A few blocks are kept, up to
// kKeptBrotliMemory bytes in all; smaller allocations, and what does not
// fit, go to malloc as they come.
constexpr size_t kMinKeptAllocation = 16 * 1024;
constexpr size_t kKeptBrotliMemory = 4 * 1024 * 1024 + 512 * 1024;  // a 4 MiB window and its tables

class KeptBrotliMemory {
 public:
  KeptBrotliMemory() = default;
  KeptBrotliMemory(const KeptBrotliMemory&) = delete;
  KeptBrotliMemory& operator=(const KeptBrotliMemory&) = delete;
  ~KeptBrotliMemory() {
    for (Slot& s : slots_) std::free(s.memory);
  }

  void* allocate(size_t size) {
    if (size < kMinKeptAllocation) return std::malloc(size);
    // The smallest free block that is large enough; failing that, a free
    // block grown to the size, within the limit.
    Slot* best = nullptr;
    for (Slot& s : slots_) {
      if (!s.in_use && s.capacity >= size && (best == nullptr || s.capacity < best->capacity)) best = &s;
    }
    if (best == nullptr) {
      for (Slot& s : slots_) {
        if (!s.in_use && kept_ - s.capacity + size <= kKeptBrotliMemory) {
          std::free(s.memory);
          kept_ -= s.capacity;
          s.capacity = 0;
          s.memory = std::malloc(size);
          if (s.memory == nullptr) return nullptr;
          s.capacity = size;
          kept_ += size;
          best = &s;
          break;
        }
      }
    }
    if (best == nullptr) return std::malloc(size);
    best->in_use = true;
    return best->memory;
  }

  void release(void* p) {
    for (Slot& s : slots_) {
      if (p != nullptr && p == s.memory) {
        s.in_use = false;
        return;
      }
    }
    std::free(p);
  }

 private:
  struct Slot {
    void* memory = nullptr;
    size_t capacity = 0;
    bool in_use = false;
  };
  std::array<Slot, 8> slots_{};
  size_t kept_ = 0;
};

KeptBrotliMemory& kept_brotli_memory() {
  thread_local KeptBrotliMemory memory;
  return memory;
}

void* brotli_alloc(void* opaque, size_t size) { return static_cast<KeptBrotliMemory*>(opaque)->allocate(size); }
void brotli_free(void* opaque, void* p) { static_cast<KeptBrotliMemory*>(opaque)->release(p); }

}  // namespace

Result<ByteBuffer, DecodeError> decompress_block(ByteReader& reader, uint32_t total_length, ByteBuffer storage) {
  BrotliState state(BrotliDecoderCreateInstance(brotli_alloc, brotli_free, &kept_brotli_memory()));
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
