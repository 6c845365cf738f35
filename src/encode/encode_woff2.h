// encode_woff2: one TrueType or OpenType font, or a TrueType collection, in;
// one WOFF2 file out, compressed with libbrotlienc: the smallest of the
// candidates of encode_choices.h that it tries. Nothing is thrown: every
// failure, running out of memory included, comes back as the Error.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "encode/encode_stages.h"

namespace unwoff2 {

struct EncodeOptions {
  int quality = 11;  // Brotli quality, 0 to 11
  // The extended metadata's XML, which the caller has held to
  // check_metadata_xml (metadata/metadata_schema.h), compressed with Brotli
  // at the same quality in its generic mode; and the private data block's
  // bytes. Either may be
  // empty, for no such block. Both are borrowed for the call.
  std::string_view metadata;
  std::span<const uint8_t> private_data;
};

// The two stages of encode_stages.h, guarded.
Result<PreparedWoff2, Error> prepare_woff2(std::span<const uint8_t> input, const Woff2Layout& layout = {}) noexcept;
Result<ByteBuffer, Error> assemble_woff2(const PreparedWoff2& prepared, std::span<const uint8_t> compressed) noexcept;

// All of it. The input is borrowed for the call and never changed; the
// result depends on it and the options alone.
Result<ByteBuffer, Error> encode_woff2(std::span<const uint8_t> input, const EncodeOptions& options = {}) noexcept;

}  // namespace unwoff2
