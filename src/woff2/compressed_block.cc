#include "woff2/compressed_block.h"

#include <brotli/decode.h>

#include "base/byte_buffer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace unwoff2 {

namespace {

DecodeError failed() { return Error::DecompressionFailed; }

// Brotli allocates its window (the ring buffer) and its Huffman tables
// anew for every stream, and frees them at its end. Each thread keeps those
// blocks of memory for its next stream: where the allocator gives freed
// pages back to the system, fresh memory costs a page fault per page that
// Brotli writes, which on some machines (virtual ones) costs more than
// Brotli takes to fill the page. A few blocks are kept, up to
// kKeptBrotliMemory bytes in all; smaller allocations, and what does not
// fit, go to malloc as they come. The Huffman tables of a small font's
// stream (12 KiB or so) are kept too: freed to the heap at every call,
// under the result Buffers that are allocated after them, they kept the
// heap from shrinking once those were collected.
constexpr size_t kMinKeptAllocation = 8 * 1024;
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
#if defined(__wasm__) && !defined(__wasm_atomics__)
  // A WebAssembly module without threads: one for the instance.
  static KeptBrotliMemory memory;
#else
  thread_local KeptBrotliMemory memory;
#endif
  return memory;
}

void* brotli_alloc(void* opaque, size_t size) { return static_cast<KeptBrotliMemory*>(opaque)->allocate(size); }
void brotli_free(void* opaque, void* p) { static_cast<KeptBrotliMemory*>(opaque)->release(p); }

// The window that a Brotli stream declares in its first bits (WBITS), or
// nothing for a stream too short to say or one that declares none of the
// standard sizes (Brotli then rejects it).
std::optional<uint64_t> window_size(std::span<const uint8_t> stream) {
  if (stream.size() < 1) return std::nullopt;
  const uint32_t bits = stream.size() >= 2 ? stream[0] | uint32_t{stream[1]} << 8 : stream[0];
  if ((bits & 1) == 0) return (uint64_t{1} << 16) - 16;
  const uint32_t n = (bits >> 1) & 7;
  if (n != 0) return (uint64_t{1} << (17 + n)) - 16;
  const uint32_t m = (bits >> 4) & 7;
  if (m == 1) return std::nullopt;
  if (m != 0) return (uint64_t{1} << (8 + m)) - 16;
  return (uint64_t{1} << 17) - 16;
}

}  // namespace

BlockStream::BlockStream(std::span<const uint8_t> stream, uint32_t total_length)
    : state_(BrotliDecoderCreateInstance(brotli_alloc, brotli_free, &kept_brotli_memory())),
      next_in_(stream.data()),
      avail_in_(stream.size()) {
  if (state_ == nullptr) allocation_failed();
  // Brotli sizes its window to the stream as it goes, growing it (a copy,
  // with old and new alive at once) when the stream turns out longer.
  const std::optional<uint64_t> window = window_size(stream);
  if (window && total_length > *window / 2) {
    BrotliDecoderSetParameter(state_, BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION, 1);
  }
}

BlockStream::~BlockStream() { BrotliDecoderDestroyInstance(state_); }

bool BlockStream::ended() const { return BrotliDecoderIsFinished(state_) != 0; }

Result<std::span<const uint8_t>, DecodeError> BlockStream::next() {
  for (;;) {
    if (BrotliDecoderHasMoreOutput(state_)) {
      size_t size = 0;  // all there is
      const uint8_t* p = BrotliDecoderTakeOutput(state_, &size);
      return std::span<const uint8_t>(p, size);
    }
    if (BrotliDecoderIsFinished(state_)) return std::span<const uint8_t>();
    // Brotli is given no output buffer: it decodes into its window until the
    // window is full or the stream ends, and hands that over.
    size_t avail_out = 0;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state_, &avail_in_, &next_in_, &avail_out, nullptr, nullptr);
    if (r == BROTLI_DECODER_RESULT_ERROR) return Fail{failed()};
    // All of the input was offered: the stream is cut short.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Fail{failed()};
    // Asking for room without having output to hand over would ask again
    // forever; Brotli does not, but the loop must end whatever it does.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && !BrotliDecoderHasMoreOutput(state_)) return Fail{failed()};
  }
}

}  // namespace unwoff2
