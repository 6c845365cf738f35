#include "encode/encode_woff2.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "woff2/block_compressor.h"
#include "woff2/extended_blocks.h"

namespace unwoff2 {

namespace {

// The stages allocate through ByteBuffer and the standard containers, which
// throw when memory runs out: that becomes the error here.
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

Result<PreparedWoff2, Error> prepare_woff2(std::span<const uint8_t> input) noexcept {
  return guarded([&] { return build_woff2_parts(input); });
}

Result<ByteBuffer, Error> assemble_woff2(const PreparedWoff2& prepared, std::span<const uint8_t> compressed) noexcept {
  return guarded([&] { return assemble_woff2_file(prepared, compressed); });
}

Result<ByteBuffer, Error> encode_woff2(std::span<const uint8_t> input, const EncodeOptions& options) noexcept {
  Result<PreparedWoff2, Error> prepared = prepare_woff2(input);
  if (!prepared) return Fail{prepared.error()};
  Result<ByteBuffer, Error> compressed =
      guarded([&] { return compress_block(prepared->block.bytes(), std::clamp(options.quality, 0, kBrotliMaxQuality)); });
  if (!compressed) return Fail{compressed.error()};
  Result<ByteBuffer, Error> file = assemble_woff2(*prepared, compressed->bytes());
  if (!file || (options.metadata.empty() && options.private_data.empty())) return file;
  return guarded([&]() -> Result<ByteBuffer, Error> {
    ByteBuffer metadata;
    if (!options.metadata.empty()) {
      const std::span<const uint8_t> xml(reinterpret_cast<const uint8_t*>(options.metadata.data()),
                                         options.metadata.size());
      if (xml.size() > UINT32_MAX) return Fail{Error::EncodedTooLarge};
      Result<ByteBuffer, Error> c = compress_block(xml, std::clamp(options.quality, 0, kBrotliMaxQuality));
      if (!c) return Fail{c.error()};
      metadata = std::move(*c);
    }
    Status<Error> appended = append_extended_blocks(*file, metadata.bytes(), static_cast<uint32_t>(options.metadata.size()),
                                                    options.private_data);
    if (!appended) return Fail{appended.error()};
    return std::move(*file);
  });
}

}  // namespace unwoff2
