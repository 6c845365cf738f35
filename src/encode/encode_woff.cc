#include "encode/encode_woff.h"

#include <new>
#include <stdexcept>
#include <vector>

namespace unwoff2 {

namespace {

template <class F>
auto guarded(F&& f) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return Fail{Error::OutOfMemory};
  } catch (const std::length_error&) {
    return Fail{Error::OutOfMemory};
  }
}

}  // namespace

Result<PreparedWoff, Error> prepare_woff(std::span<const uint8_t> input) noexcept {
  return guarded([&] { return build_woff_parts(input); });
}

Result<ByteBuffer, Error> assemble_woff(const PreparedWoff& prepared,
                                        std::span<const std::span<const uint8_t>> compressed) noexcept {
  return guarded([&] { return assemble_woff_file(prepared, compressed); });
}

Result<ByteBuffer, Error> encode_woff(std::span<const uint8_t> input, const WoffEncodeOptions& options) noexcept {
  Result<PreparedWoff, Error> prepared = prepare_woff(input);
  if (!prepared) return Fail{prepared.error()};
  std::vector<ByteBuffer> streams;
  std::vector<std::span<const uint8_t>> compressed;
  try {
    streams.reserve(prepared->tables.size());
    compressed.reserve(prepared->tables.size());
    for (const WoffTableOut& t : prepared->tables) {
      // A table of a few bytes cannot come out shorter than zlib's six
      // bytes of header and check value.
      if (t.data.size() <= 6) {
        compressed.emplace_back();
        continue;
      }
      Result<ByteBuffer, Error> stream = deflate_table(t.data, options.quality);
      if (!stream) return Fail{stream.error()};
      streams.push_back(std::move(*stream));
      compressed.push_back(streams.back().bytes());
    }
  } catch (const std::bad_alloc&) {
    return Fail{Error::OutOfMemory};
  } catch (const std::length_error&) {
    return Fail{Error::OutOfMemory};
  }
  return assemble_woff(*prepared, compressed);
}

}  // namespace unwoff2
