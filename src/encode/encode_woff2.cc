/*
 * Guards the two WOFF2 stages against exhausted memory and builds on them an encoder that tries
 * several layouts. Each candidate goes through preparation, Brotli and assembly, and the smallest
 * finished file is kept; a failure in any candidate ends the whole call. Metadata and private data
 * are appended only to the winner, so the metadata is compressed once however many candidates are
 * tried.
 */
#include "encode/encode_woff2.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/allocation_guard.h"
#include "encode/encode_choices.h"
#include "woff2/block_compressor.h"
#include "woff2/extended_blocks.h"

namespace unwoff2 {

Result<PreparedWoff2, Error> prepare_woff2(std::span<const uint8_t> input, const Woff2Layout& layout) noexcept {
  return guard_allocations([&] { return build_woff2_parts(input, layout); });
}

Result<ByteBuffer, Error> assemble_woff2(const PreparedWoff2& prepared, std::span<const uint8_t> compressed) noexcept {
  return guard_allocations([&] { return assemble_woff2_file(prepared, compressed); });
}

Result<ByteBuffer, Error> encode_woff2(std::span<const uint8_t> input, const EncodeOptions& options) noexcept {
  // Out-of-range qualities are pulled to the nearest end rather than refused: -3 becomes 0.
  const int quality = std::clamp(options.quality, 0, kBrotliMaxQuality);
  // The candidates in turn, as many as the first one's block allows; a file
  // replaces the best so far only when it is smaller, so that a tie keeps
  // the earlier candidate.
  std::optional<ByteBuffer> best;
  // One pass is certain, because the number of candidates depends on a block size that is known
  // only once the first has been prepared.
  size_t tries = 1;
  for (size_t i = 0; i < tries; ++i) {
    const EncodeCandidate& candidate = kEncodeCandidates[i];
    Result<PreparedWoff2, Error> prepared = prepare_woff2(input, candidate.layout());
    if (!prepared) return Fail{prepared.error()};
    if (i == 0) tries = candidates_to_try(prepared->block.size());
    Result<ByteBuffer, Error> compressed =
        guard_allocations([&] { return compress_block(prepared->block.bytes(), quality, candidate.mode); });
    if (!compressed) return Fail{compressed.error()};
    Result<ByteBuffer, Error> file = assemble_woff2(*prepared, compressed->bytes());
    if (!file) return Fail{file.error()};
    // Whole files are compared, directories and padding included, not just the compressed blocks.
    if (!best || file->size() < best->size()) best = std::move(*file);
  }
  // `best` holds a file here: the first pass either fills it or returns an error.
  if (options.metadata.empty() && options.private_data.empty()) return std::move(*best);
  return guard_allocations([&]() -> Result<ByteBuffer, Error> {
    // The metadata is text, not a font's tables: Brotli's generic mode.
    ByteBuffer metadata;
    if (!options.metadata.empty()) {
      const std::span<const uint8_t> xml(reinterpret_cast<const uint8_t*>(options.metadata.data()),
                                         options.metadata.size());
      // Checked before compressing, as the length is narrowed to uint32_t when the blocks are
      // appended.
      if (xml.size() > UINT32_MAX) return Fail{Error::EncodedTooLarge};
      Result<ByteBuffer, Error> c = compress_block(xml, quality, BrotliMode::Generic);
      if (!c) return Fail{c.error()};
      metadata = std::move(*c);
    }
    // Extends the winning file in place. With no metadata, the buffer is empty and the length 0,
    // and only private data is added.
    Status<Error> appended = append_extended_blocks(*best, metadata.bytes(), static_cast<uint32_t>(options.metadata.size()),
                                                    options.private_data);
    if (!appended) return Fail{appended.error()};
    return std::move(*best);
  });
}

}  // namespace unwoff2
