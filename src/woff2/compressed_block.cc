#include "woff2/compressed_block.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace unwoff2 {

namespace {

// The block's first reservation. total_length comes from the file and may
// claim up to 4 GiB; what the input can justify is a generous ratio over the
// compressed bytes. A block that needs more grows as the stream delivers it.
constexpr uint64_t kMinInitialReserve = 64 * 1024;
constexpr uint64_t kInitialExpansionRatio = 16;

// Each thread keeps the memory of its last copied block, up to this much,
// for its next one (see kept_brotli_memory for why).
constexpr size_t kKeptBlockCapacity = 4 * 1024 * 1024;

// Our limit, not the format's: how far the stream may run past total_length.
// Encoders write exactly total_length bytes; a stream that goes on is a
// Brotli bomb, whose few bytes could keep the decoder busy for minutes.
// Decoding 16 MiB more costs a few milliseconds.
constexpr uint64_t kMaxBytesPastTotalLength = 16 * 1024 * 1024;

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
  thread_local KeptBrotliMemory memory;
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

ByteBuffer& kept_block() {
  thread_local ByteBuffer block;
  return block;
}

}  // namespace

void DecompressedBlock::StateDeleter::operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }

DecompressedBlock::~DecompressedBlock() {
  // The copy's memory serves the thread's next block, up to a limit.
  if (copy_.capacity() != 0 && copy_.capacity() <= kKeptBlockCapacity) {
    copy_.truncate(0);
    kept_block() = std::move(copy_);
  }
}

Result<DecompressedBlock, DecodeError> decompress_block(ByteReader& reader, uint32_t total_length) {
  DecompressedBlock block;
  block.state_.reset(BrotliDecoderCreateInstance(brotli_alloc, brotli_free, &kept_brotli_memory()));
  if (!block.state_) throw std::bad_alloc();
  BrotliDecoderState* const state = block.state_.get();
  // Brotli sizes its window to the stream as it goes, growing it (a copy,
  // with old and new alive at once) when the stream turns out longer. A
  // block that will fill more than half the window is given the whole
  // window at once.
  const std::optional<uint64_t> window = window_size(reader.rest());
  if (window && total_length > *window / 2) {
    BrotliDecoderSetParameter(state, BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION, 1);
  }

  std::span<const uint8_t> input = reader.rest();
  const uint8_t* next_in = input.data();
  size_t avail_in = input.size();

  // Brotli is given no output buffer: its output stays in its window until
  // taken. When the whole stream fits the window, the block is the window
  // itself, and nothing is copied; otherwise each part is copied into
  // `copy` as Brotli hands it over, up to total_length, and the rest is
  // counted and dropped.
  ByteBuffer& copy = block.copy_;
  copy = std::move(kept_block());
  copy.truncate(0);
  uint64_t discarded = 0;
  auto keep = [&](const uint8_t* p, size_t n) -> bool {
    const size_t room = total_length - std::min<size_t>(copy.size(), total_length);
    const size_t kept = std::min(n, room);
    if (kept != 0) {
      if (copy.capacity() - copy.size() < kept) {
        // Grows by doubling, never beyond total_length, and never to more
        // than what the input can justify before the stream delivers it.
        const uint64_t justified = std::max(kMinInitialReserve, input.size() * kInitialExpansionRatio);
        const uint64_t want = std::max<uint64_t>({copy.size() + kept, copy.capacity() * uint64_t{2},
                                                 std::min<uint64_t>(justified, total_length)});
        copy.reserve(static_cast<size_t>(std::min<uint64_t>(want, total_length)));
      }
      copy.append(p, kept);
    }
    discarded += n - kept;
    return discarded <= kMaxBytesPastTotalLength;
  };

  for (;;) {
    size_t avail_out = 0;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, nullptr, nullptr);
    if (r == BROTLI_DECODER_RESULT_ERROR) return Fail{failed()};
    // All of the input was offered: the stream is cut short.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Fail{failed()};
    bool took = false;
    while (BrotliDecoderHasMoreOutput(state)) {
      took = true;
      size_t size = 0;  // all there is
      const uint8_t* p = BrotliDecoderTakeOutput(state, &size);
      // The pointer holds until the next call that may change the decoder.
      if (copy.empty() && discarded == 0 && BrotliDecoderIsFinished(state)) {
        const size_t kept = std::min<size_t>(size, total_length);
        if (size - kept > kMaxBytesPastTotalLength) return Fail{failed()};
        block.bytes_ = std::span<const uint8_t>(p, kept);
        return block;
      }
      if (!keep(p, size)) return Fail{failed()};
    }
    if (r == BROTLI_DECODER_RESULT_SUCCESS || BrotliDecoderIsFinished(state)) {
      block.bytes_ = copy.bytes();
      block.state_.reset();
      return block;
    }
    // Asking for room without having output to hand over would ask again
    // forever; Brotli does not, but the loop must end whatever it does.
    if (!took) return Fail{failed()};
  }
}

}  // namespace unwoff2
