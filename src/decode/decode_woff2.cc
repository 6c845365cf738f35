#include "decode/decode_woff2.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "decode/decode_stages.h"
#include "decode/output_limit.h"
#include "decode/stored_tables.h"
#include "decode/table_data.h"
#include "decode/table_placer.h"
#include "woff2/compressed_block.h"

namespace unwoff2 {

namespace {

// The output's first reservation for a block decompressed into place is
// what the directory says the output can need, where the input justifies
// it: a generous ratio over the compressed bytes, or over the part of the
// block that Brotli has delivered. An output that needs more grows as the
// stream delivers it, in memory of the decoder's own.
constexpr uint64_t kMinInitialReserve = 64 * 1024;
constexpr uint64_t kInputExpansionRatio = 16;
constexpr uint64_t kFirstPartExpansionRatio = 4;

// The block is larger than Brotli's window: each part that Brotli hands over
// goes straight to its place in the output (or to scratch memory, for a
// transformed table), and the tables are written from there. `first` is the
// stream's first part.
Result<ByteBuffer, DecodeError> assemble_font_in_place(const Woff2Directories& d, BlockStream& stream,
                                                       std::span<const uint8_t> first, OutputLimit limit,
                                                       uint64_t max_bytes_past, size_t input_size,
                                                       OutputMemory* memory) {
  const std::span<const TableDirectoryEntry> entries = d.directory.entries;
  const uint64_t size = header_size(d);
  if (!limit.allows(size)) {
    // No table can be written; the stream is still decoded to its end, so
    // that a corrupt one reports that first, as with a whole block.
    uint64_t taken = first.size();
    for (;;) {
      if (taken > d.directory.total_length + max_bytes_past) return Fail{Error::DecompressionFailed};
      Result<std::span<const uint8_t>, DecodeError> part = stream.next();
      if (!part) return Fail{std::move(part).error()};
      if (part->empty()) return Fail{limit.error};
      taken += part->size();
    }
  }
  ByteBuffer out;
  TablePlacer placer(entries, size, out, limit.max);
  const uint64_t bound = std::min(placer.output_size_bound(first), limit.max);
  const uint64_t justified = std::max({kMinInitialReserve, kInputExpansionRatio * input_size,
                                       kFirstPartExpansionRatio * uint64_t{first.size()}});
  if (memory != nullptr && (bound <= justified || memory->takes_any_bound())) {
    const std::span<uint8_t> given = memory->provide(static_cast<size_t>(bound));
    if (given.size() >= bound) out = ByteBuffer::borrowing(given.data(), given.size());
  }
  out.reserve(static_cast<size_t>(std::min(bound, justified)));
  out.append_zeros(static_cast<size_t>(size));

  placer.take(first);
  for (;;) {
    if (placer.bytes_past_total() > max_bytes_past) return Fail{Error::DecompressionFailed};
    Result<std::span<const uint8_t>, DecodeError> part = stream.next();
    if (!part) return Fail{std::move(part).error()};
    if (part->empty()) break;
    placer.take(*part);
  }
  // The tables are written behind the header area, from where they lie.
  out.truncate(static_cast<size_t>(size));
  Result<std::vector<TableRecord>, DecodeError> records =
      write_tables(entries, StoredTables(placer), out, d.collection ? &*d.collection : nullptr, limit);
  if (!records) return Fail{std::move(records).error()};
  return write_headers(d, std::move(*records), std::move(out));
}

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
    return assemble_font_in_place(*directories, stream, *first, limit, max_bytes_past, input.size(), memory);
  }
  // The whole stream fitted Brotli's window, and the window is the block.
  const std::span<const uint8_t> block = first->first(std::min<size_t>(first->size(), total_length));
  if (first->size() - block.size() > max_bytes_past) return Fail{Error::DecompressionFailed};
  return assemble_font(*directories, block, memory, limit);
}

Result<ByteBuffer, DecodeError> guarded_pipeline(std::span<const uint8_t> input, OutputMemory* memory,
                                                 const DecodeOptions& options) noexcept {
#if defined(__cpp_exceptions)
  try {
    return run_pipeline(input, memory, options);
  } catch (const std::bad_alloc&) {
    return Fail{Error::OutOfMemory};
  } catch (const std::length_error&) {
    return Fail{Error::OutOfMemory};
  }
#else
  // Built without exceptions, a failed allocation ends the call through
  // unwoff2_out_of_memory (base/byte_buffer.h) and never comes back here.
  return run_pipeline(input, memory, options);
#endif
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
