/*
 * Turns a WOFF 1.0 file into an sfnt in a single buffer sized up front. The plan fixes the
 * offsets, the frame is written, then compressed tables are inflated straight into place. Both
 * overloads end in run_woff, one without caller memory.
 */
#include "decode/decode_woff.h"

#include <utility>

#include "base/allocation_guard.h"
#include "woff/zlib_tables.h"

namespace unwoff2 {

namespace {

Result<ByteBuffer, DecodeError> run_woff(std::span<const uint8_t> input, OutputMemory* memory,
                                         const DecodeOptions& options) {
  Result<WoffDecodePlan, DecodeError> plan = read_woff_stage(input, OutputLimit::for_caller(options.max_output_length));
  if (!plan) return Fail{std::move(plan).error()};
  const size_t size = static_cast<size_t>(plan->layout.size);
  ByteBuffer out;
  if (memory != nullptr) {
    const std::span<uint8_t> given = memory->provide(size);
    // A span shorter than size is declined, and out then grows in memory of its own.
    if (given.size() >= size) out = ByteBuffer::borrowing(given.data(), given.size());
  }
  out.grow_uninitialized(size);
  write_woff_sfnt_frame(plan->file, plan->layout, input, out.bytes());
  for (const WoffPlacedTable& t : plan->layout.tables) {
    const WoffTableEntry& e = plan->file.entries[t.entry];
    // The frame writer, given the input, has already placed the stored tables.
    if (!e.compressed()) continue;
    Status<DecodeError> inflated =
        inflate_table(input.subspan(e.offset, e.comp_length), out.bytes().subspan(t.out_offset, e.orig_length));
    // One bad table fails the font, though caller memory may already be partly written.
    if (!inflated) return Fail{std::move(inflated).error()};
  }
  return out;
}

Result<ByteBuffer, DecodeError> guarded_woff(std::span<const uint8_t> input, OutputMemory* memory,
                                             const DecodeOptions& options) noexcept {
  // An exception leaving this noexcept function would end the process, so allocations run inside
  // the guard.
  return guard_allocations([&] { return run_woff(input, memory, options); });
}

}  // namespace

Result<ByteBuffer, DecodeError> decode_woff(std::span<const uint8_t> input, const DecodeOptions& options) noexcept {
  return guarded_woff(input, nullptr, options);
}

Result<ByteBuffer, DecodeError> decode_woff(std::span<const uint8_t> input, OutputMemory& memory,
                                            const DecodeOptions& options) noexcept {
  return guarded_woff(input, &memory, options);
}

}  // namespace unwoff2
