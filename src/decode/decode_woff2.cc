#include "decode/decode_woff2.h"

#include <algorithm>
#include <span>
#include <utility>

#include "base/allocation_guard.h"
#include "decode/decode_stages.h"
#include "decode/output_limit.h"
#include "woff2/compressed_block.h"

namespace unwoff2 {

namespace {

// The Brotli stream's parts after the first.
class StreamParts final : public LaterParts {
 public:
  explicit StreamParts(BlockStream& stream) : stream_(stream) {}
  Result<std::span<const uint8_t>, DecodeError> next() override { return stream_.next(); }

 private:
  BlockStream& stream_;
};

// The stages with Brotli in between. A block that fits Brotli's window is
// taken from there whole; a larger one part by part, into place.
Result<ByteBuffer, DecodeError> run_pipeline(std::span<const uint8_t> input, OutputMemory* memory,
                                             const DecodeOptions& options) {
  Result<Woff2Directories, DecodeError> directories = read_directories(input);
  if (!directories) return Fail{std::move(directories).error()};

  const OutputLimit limit = OutputLimit::for_caller(options.max_output_length);
  Status<DecodeError> fits = check_proven_size(*directories, limit);
  if (!fits) return Fail{std::move(fits).error()};
  // Under a caller's limit a stream may run past the tables' total no
  // further than the limit either.
  const uint64_t max_bytes_past =
      limit.set_by_caller() ? std::min(kMaxBytesPastTotalLength, limit.max) : kMaxBytesPastTotalLength;

  const uint32_t total_length = directories->directory.total_length;
  BlockStream stream(input.subspan(static_cast<size_t>(directories->block_offset)), total_length);
  Result<std::span<const uint8_t>, DecodeError> first = stream.next();
  if (!first) return Fail{std::move(first).error()};
  if (!stream.ended()) {
    StreamParts later(stream);
    return assemble_font(*directories, DecompressedBlock{*first, &later, max_bytes_past, input.size()}, memory,
                         limit);
  }
  // The whole stream fitted Brotli's window, and the window is the block.
  const std::span<const uint8_t> block = first->first(std::min<size_t>(first->size(), total_length));
  if (first->size() - block.size() > max_bytes_past) return Fail{Error::DecompressionFailed};
  return assemble_font(*directories, block, memory, limit);
}

Result<ByteBuffer, DecodeError> guarded_pipeline(std::span<const uint8_t> input, OutputMemory* memory,
                                                 const DecodeOptions& options) noexcept {
  return guard_allocations([&] { return run_pipeline(input, memory, options); });
}

}  // namespace

Result<ByteBuffer, DecodeError> decode_woff2(std::span<const uint8_t> input, const DecodeOptions& options) noexcept {
  return guarded_pipeline(input, nullptr, options);
}

Result<ByteBuffer, DecodeError> decode_woff2(std::span<const uint8_t> input, OutputMemory& memory,
                                             const DecodeOptions& options) noexcept {
  return guarded_pipeline(input, &memory, options);
}

}  // namespace unwoff2
