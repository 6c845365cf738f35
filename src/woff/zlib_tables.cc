/*
 * Wraps libdeflate and Zopfli so that their results arrive as a Status or a ByteBuffer.
 * Compression goes through deflate_table, which picks the library by quality; inflation writes
 * straight into the caller's span.
 */
#include "woff/zlib_tables.h"

#include <libdeflate.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace unwoff2 {

namespace {

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The decompressor belongs to the thread and is freed when the thread ends, so callers must not
// free the pointer.
libdeflate_decompressor* thread_decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
  if (!d) allocation_failed();
  return d.get();
}

Result<ByteBuffer, Error> libdeflate_compress(std::span<const uint8_t> table, int level) {
  std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(level));
  if (!c) allocation_failed();
  const size_t bound = libdeflate_zlib_compress_bound(c.get(), table.size());
  ByteBuffer out;
  uint8_t* p = out.grow_uninitialized(bound);
  const size_t size = libdeflate_zlib_compress(c.get(), table.data(), table.size(), p, bound);
  // libdeflate returns 0 when the stream does not fit in the space given.
  if (size == 0) return Fail{Error::ZlibCompressionFailed};
  out.truncate(size);
  return out;
}

Result<ByteBuffer, Error> zopfli_compress(std::span<const uint8_t> table) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = kZopfliIterations;
  // Zopfli appends to the buffer it is given and grows it with malloc, so it must start as null
  // with size 0, and is released with free once copied.
  unsigned char* data = nullptr;
  size_t size = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, table.data(), table.size(), &data, &size);
  if (data == nullptr) return Fail{Error::ZlibCompressionFailed};
  ByteBuffer out;
  out.append(data, size);
  std::free(data);
  return out;
}

}  // namespace

Status<DecodeError> inflate_table(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  size_t written = 0;
  switch (libdeflate_zlib_decompress(thread_decompressor(), stream.data(), stream.size(), out.data(), out.size(),
                                     &written)) {
    case LIBDEFLATE_SUCCESS:
      // libdeflate reports a short result as success when it is given somewhere to store the
      // count, so the count has to be compared here.
      if (written != out.size()) return Fail{Error::WoffInflatedLength};
      return Ok{};
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return Fail{Error::WoffInflatedLength};
    default:
      return Fail{Error::WoffInflateFailed};
  }
}

Result<ByteBuffer, Error> deflate_table(std::span<const uint8_t> table, int quality) {
  // Clamping maps -3 to 0 and 20 to 11. The stream may come out longer than the table, as
  // incompressible bytes still gain zlib's framing.
  quality = std::clamp(quality, 0, kWoffMaxQuality);
  if (quality < kWoffMaxQuality) return libdeflate_compress(table, libdeflate_level(quality));
  Result<ByteBuffer, Error> zopfli = zopfli_compress(table);
  if (!zopfli) return zopfli;
  Result<ByteBuffer, Error> fast = libdeflate_compress(table, libdeflate_level(kWoffMaxQuality - 1));
  // A tie keeps Zopfli's stream, and so does a failure of libdeflate.
  if (fast && fast->size() < zopfli->size()) return fast;
  return zopfli;
}

}  // namespace unwoff2
