// The parts of a transformed glyf table: its header, seven streams and two
// bitmaps, each a bounded view over the stored table (never a copy).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "base/errors.h"
#include "base/byte_reader.h"

namespace unwoff2 {

// The 36 bytes at the start of a transformed glyf table.
struct TransformedGlyfHeader {
  static constexpr uint64_t kSize = 36;
  static constexpr uint16_t kOverlapSimpleBitmap = 0x0001;  // option_flags bit 0

  uint16_t reserved = 0;      // read and ignored
  uint16_t option_flags = 0;  // bit 0: an overlap bitmap follows the instruction stream
  uint16_t num_glyphs = 0;    // loca gets num_glyphs + 1 entries
  uint16_t index_format = 0;  // 0: short loca; anything else: long loca
  uint32_t n_contour_stream_size = 0;
  uint32_t n_points_stream_size = 0;
  uint32_t flag_stream_size = 0;
  uint32_t glyph_stream_size = 0;
  uint32_t composite_stream_size = 0;
  uint32_t bbox_stream_size = 0;  // the bbox bitmap and the bbox values together
  uint32_t instruction_stream_size = 0;

  // The bbox bitmap: one bit per glyph, rounded up to whole 32-bit words.
  uint32_t bitmap_bytes() const { return 4 * ((uint32_t{num_glyphs} + 31) / 32); }
  // The overlap bitmap is rounded up to whole bytes only, as encoders write
  // it; a table that ends right after it is complete.
  uint32_t overlap_bitmap_bytes() const { return (uint32_t{num_glyphs} + 7) / 8; }
  bool has_overlap_bitmap() const { return (option_flags & kOverlapSimpleBitmap) != 0; }

  static std::optional<TransformedGlyfHeader> read(std::span<const uint8_t> table);
};

// One bit per glyph, glyph 0 in the most significant bit of the first byte
// (the opposite of Brotli's bit order).
class GlyphBitmapMsbFirst {
 public:
  GlyphBitmapMsbFirst() = default;
  explicit GlyphBitmapMsbFirst(std::span<const uint8_t> bits) : bits_(bits) {}
  bool present() const { return bits_.data() != nullptr; }
  // glyph is below num_glyphs, so its byte is inside the bitmap.
  bool test(uint32_t glyph) const { return (bits_[glyph >> 3] & (0x80u >> (glyph & 7))) != 0; }

 private:
  std::span<const uint8_t> bits_;
};

struct GlyfStreams {
  ByteReader n_contour_stream;    // one int16 contour count per glyph
  ByteReader n_points_stream;     // one 255UInt16 point count per contour of each simple glyph
  ByteReader flag_stream;         // one flag byte per point
  ByteReader glyph_stream;        // point data and instruction lengths
  ByteReader composite_stream;    // component records of composite glyphs
  ByteReader bbox_stream;         // four int16 per glyph whose bbox is stored
  ByteReader instruction_stream;  // instruction bytes
  GlyphBitmapMsbFirst bbox_bitmap;
  GlyphBitmapMsbFirst overlap_bitmap;  // absent unless option_flags bit 0 is set

  // Cuts the table into its parts; fails when they do not fit.
  static Result<GlyfStreams, Error> cut(const TransformedGlyfHeader& header,
                                                   std::span<const uint8_t> table);
};

}  // namespace unwoff2
