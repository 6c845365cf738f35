/*
 * Runs the two WOFF 1.0 stages under guard_allocations, so that exhausted memory comes back as an
 * Error, and chains them into a full encode. The font is prepared, each table is deflated, the
 * file is assembled, and the metadata and private blocks are appended last. The prepared tables
 * borrow from the input and the compressed spans from local buffers, so both must stay alive until
 * assembly has finished.
 */
#include "encode/encode_woff.h"

#include <utility>
#include <vector>

#include "base/allocation_guard.h"
#include "woff2/extended_blocks.h"

namespace unwoff2 {

Result<PreparedWoff, Error> prepare_woff(std::span<const uint8_t> input) noexcept {
  return guard_allocations([&] { return build_woff_parts(input); });
}

Result<ByteBuffer, Error> assemble_woff(const PreparedWoff& prepared,
                                        std::span<const std::span<const uint8_t>> compressed) noexcept {
  return guard_allocations([&] { return assemble_woff_file(prepared, compressed); });
}

Result<ByteBuffer, Error> encode_woff(std::span<const uint8_t> input, const WoffEncodeOptions& options) noexcept {
  Result<PreparedWoff, Error> prepared = prepare_woff(input);
  if (!prepared) return Fail{prepared.error()};
  std::vector<ByteBuffer> streams;
  std::vector<std::span<const uint8_t>> compressed;
  Status<Error> deflated = guard_allocations([&]() -> Status<Error> {
    // Room for every table up front: `streams` then never reallocates, so no ByteBuffer moves
    // while `compressed` holds spans of its bytes.
    streams.reserve(prepared->tables.size());
    compressed.reserve(prepared->tables.size());
    for (const WoffTableOut& t : prepared->tables) {
      // A table of a few bytes cannot come out shorter than zlib's six
      // bytes of header and check value.
      if (t.data.size() <= 6) {
        // The empty span keeps `compressed` in step with the tables, since assembly matches them
        // by index. Tables of 4 and 100 bytes give one stream but two spans, the first empty, and
        // the 4-byte table is stored as it is.
        compressed.emplace_back();
        continue;
      }
      Result<ByteBuffer, Error> stream = deflate_table(t.data, options.quality);
      if (!stream) return Fail{stream.error()};
      streams.push_back(std::move(*stream));
      compressed.push_back(streams.back().bytes());
    }
    return Ok{};
  });
  if (!deflated) return Fail{deflated.error()};
  Result<ByteBuffer, Error> file = assemble_woff(*prepared, compressed);
  if (!file || (options.metadata.empty() && options.private_data.empty())) return file;
  Status<Error> appended = guard_allocations([&]() -> Status<Error> {
    ByteBuffer metadata;
    if (!options.metadata.empty()) {
      const std::span<const uint8_t> xml(reinterpret_cast<const uint8_t*>(options.metadata.data()),
                                         options.metadata.size());
      // The uncompressed length is passed on as a uint32_t below; a longer text would be cut to
      // its low 32 bits.
      if (xml.size() > UINT32_MAX) return Fail{Error::EncodedTooLarge};
      Result<ByteBuffer, Error> stream = deflate_table(xml, options.quality);
      if (!stream) return Fail{stream.error()};
      metadata = std::move(*stream);
    }
    return append_extended_blocks(*file, metadata.bytes(), static_cast<uint32_t>(options.metadata.size()),
                                  options.private_data, kWoffBlockFields);
  });
  if (!appended) return Fail{appended.error()};
  return file;
}

}  // namespace unwoff2
