#include "glyf/glyf_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/big_endian.h"
#include "glyf/glyf_streams.h"
#include "glyf/glyph.h"
#include "sfnt/table_fields.h"
#include "glyf/triplet_table.h"
#include "base/byte_reader.h"
#include "woff2/woff2_writer.h"

namespace unwoff2 {

namespace {

constexpr uint8_t kRepeatFlag = 0x08;          // REPEAT_FLAG of a simple glyph's flags
constexpr uint8_t kOffCurveTripletBit = 0x80;  // set in a triplet flag for an off-curve point

// The seven streams and two bitmaps, filled glyph by glyph.
struct GlyfStreamWriter {
  ByteBuffer n_contour_stream;
  ByteBuffer n_points_stream;
  ByteBuffer flag_stream;
  ByteBuffer glyph_stream;
  ByteBuffer composite_stream;
  ByteBuffer bbox_values;
  ByteBuffer instruction_stream;
  std::vector<uint8_t> bbox_bitmap;     // 4 * ceil(numGlyphs / 32) bytes, glyph 0 in the top bit
  std::vector<uint8_t> overlap_bitmap;  // ceil(numGlyphs / 8) bytes, likewise
  bool any_overlap = false;
};

void set_bit_msb_first(std::vector<uint8_t>& bits, uint32_t glyph) {
  bits[glyph >> 3] = static_cast<uint8_t>(bits[glyph >> 3] | (0x80u >> (glyph & 7)));
}

// The triplet of a point whose coordinates move by (dx, dy): the flag byte
// (its row, and the off-curve bit) and the data bytes of the shortest row
// that holds both deltas. The rows are laid out in triplet_table.h.
void put_triplet(GlyfStreamWriter& w, int32_t dx, int32_t dy, bool on_curve) {
  const uint32_t ax = static_cast<uint32_t>(std::abs(dx));
  const uint32_t ay = static_cast<uint32_t>(std::abs(dy));
  const uint32_t x_positive = dx >= 0 ? 1 : 0;  // bit 0 of a row's sign band
  const uint32_t y_positive = dy >= 0 ? 2 : 0;  // bit 1
  const uint8_t off = on_curve ? 0 : kOffCurveTripletBit;
  uint32_t row;
  if (dx == 0 && ay < 1280) {  // rows 0-9: y alone, 8 bits over steps of 256
    row = 2 * (ay >> 8) + (y_positive >> 1);
    w.glyph_stream.push_back(static_cast<uint8_t>(ay));
  } else if (dy == 0 && ax < 1280) {  // rows 10-19: x alone
    row = 10 + 2 * (ax >> 8) + x_positive;
    w.glyph_stream.push_back(static_cast<uint8_t>(ax));
  } else if (ax >= 1 && ax <= 64 && ay >= 1 && ay <= 64) {  // rows 20-83: 4 + 4 bits
    row = 20 + 16 * ((ax - 1) >> 4) + 4 * ((ay - 1) >> 4) + x_positive + y_positive;
    w.glyph_stream.push_back(static_cast<uint8_t>(((ax - 1) & 15) << 4 | ((ay - 1) & 15)));
  } else if (ax >= 1 && ax <= 768 && ay >= 1 && ay <= 768) {  // rows 84-119: 8 + 8 bits
    row = 84 + 12 * ((ax - 1) >> 8) + 4 * ((ay - 1) >> 8) + x_positive + y_positive;
    w.glyph_stream.push_back(static_cast<uint8_t>(ax - 1));
    w.glyph_stream.push_back(static_cast<uint8_t>(ay - 1));
  } else if (ax < 4096 && ay < 4096) {  // rows 120-123: 12 + 12 bits
    row = 120 + x_positive + y_positive;
    w.glyph_stream.push_back(static_cast<uint8_t>(ax >> 4));
    w.glyph_stream.push_back(static_cast<uint8_t>((ax & 15) << 4 | ay >> 8));
    w.glyph_stream.push_back(static_cast<uint8_t>(ay));
  } else {  // rows 124-127: 16 + 16 bits
    row = 124 + x_positive + y_positive;
    put_u16(w.glyph_stream, static_cast<uint16_t>(ax));
    put_u16(w.glyph_stream, static_cast<uint16_t>(ay));
  }
  w.flag_stream.push_back(static_cast<uint8_t>(row | off));
}

struct GlyphBox {
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  friend bool operator==(const GlyphBox&, const GlyphBox&) = default;
  bool zero() const { return x_min == 0 && y_min == 0 && x_max == 0 && y_max == 0; }
};

void put_box(ByteBuffer& out, const GlyphBox& b) {
  put_u16(out, static_cast<uint16_t>(b.x_min));
  put_u16(out, static_cast<uint16_t>(b.y_min));
  put_u16(out, static_cast<uint16_t>(b.x_max));
  put_u16(out, static_cast<uint16_t>(b.y_max));
}

// Per-glyph scratch, kept from glyph to glyph.
struct PointScratch {
  std::vector<uint8_t> flags;
  std::vector<int32_t> dx, dy;
};

constexpr Fail<Error> kPastLoca{Error::GlyphPastLoca};

// Reads one coordinate delta per point for one axis: short (one byte and a
// sign bit), the same as before, or a full int16.
bool read_deltas(ByteReader& r, const std::vector<uint8_t>& flags, uint8_t short_bit, uint8_t same_or_positive_bit,
                 std::vector<int32_t>& out) {
  for (size_t i = 0; i < flags.size(); ++i) {
    const uint8_t f = flags[i];
    if (f & short_bit) {
      std::optional<uint8_t> b = r.read_u8();
      if (!b) return false;
      out[i] = (f & same_or_positive_bit) ? int32_t{*b} : -int32_t{*b};
    } else if (f & same_or_positive_bit) {
      out[i] = 0;
    } else {
      std::optional<uint16_t> v = r.read_u16();
      if (!v) return false;
      out[i] = static_cast<int16_t>(*v);
    }
  }
  return true;
}

// The bytes that the decoder writes for a coordinate that moves by d: none
// for 0, one for a move of up to 255 either way, else two.
constexpr uint64_t rebuilt_coordinate_size(int32_t d) { return d == 0 ? 0 : (d >= -255 && d <= 255) ? 1 : 2; }

// A simple glyph: contour sizes, flags and coordinates into the streams.
// Returns the size of the glyph that the decoder rebuilds from them, before
// its padding.
Result<uint64_t, Error> encode_simple_glyph(ByteReader& r, uint32_t glyph, int16_t n_contours,
                                                  const GlyphBox& box, GlyfStreamWriter& w, PointScratch& s) {
  using namespace simple_flags;
  uint32_t total_points = 0;
  int64_t previous_end = -1;
  for (int16_t k = 0; k < n_contours; ++k) {
    std::optional<uint16_t> end = r.read_u16();
    if (!end) return kPastLoca;
    // Equal end points make a contour of 0 points; one of 65,536 points
    // (the first ending at 65535) has no 255UInt16 count.
    if (int64_t{*end} < previous_end || int64_t{*end} - previous_end > 0xFFFF) {
      return Fail{Error::ContourEndsOutOfOrder};
    }
    put_255_uint16(w.n_points_stream, static_cast<uint16_t>(*end - previous_end));
    previous_end = *end;
  }
  total_points = static_cast<uint32_t>(previous_end + 1);

  std::optional<uint16_t> instruction_length = r.read_u16();
  if (!instruction_length) return kPastLoca;
  std::optional<std::span<const uint8_t>> instructions = r.read_bytes(*instruction_length);
  if (!instructions) return kPastLoca;

  s.flags.resize(total_points);
  for (uint32_t i = 0; i < total_points;) {
    std::optional<uint8_t> f = r.read_u8();
    if (!f) return kPastLoca;
    uint32_t repeat = 0;
    if (*f & kRepeatFlag) {
      std::optional<uint8_t> n = r.read_u8();
      if (!n) return kPastLoca;
      repeat = *n;
    }
    // A repeat that runs past the last point describes points the glyph
    // does not have: whatever reads it must guess, so it is refused.
    if (repeat >= total_points - i) return Fail{Error::FlagRepeatPastLastPoint};
    for (uint32_t j = 0; j <= repeat; ++j) s.flags[i++] = *f;
  }
  s.dx.resize(total_points);
  s.dy.resize(total_points);
  if (!read_deltas(r, s.flags, X_SHORT_VECTOR, X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR, s.dx)) return kPastLoca;
  if (!read_deltas(r, s.flags, Y_SHORT_VECTOR, Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR, s.dy)) return kPastLoca;

  // The box a decoder computes: coordinates summed as int16, wrapping as
  // the rebuilt glyph's would.
  GlyphBox computed;
  uint16_t x = 0, y = 0;
  uint64_t coordinate_bytes = 0;
  for (uint32_t i = 0; i < total_points; ++i) {
    put_triplet(w, s.dx[i], s.dy[i], (s.flags[i] & ON_CURVE_POINT) != 0);
    coordinate_bytes += rebuilt_coordinate_size(s.dx[i]) + rebuilt_coordinate_size(s.dy[i]);
    x = static_cast<uint16_t>(x + s.dx[i]);
    y = static_cast<uint16_t>(y + s.dy[i]);
    const auto xs = static_cast<int16_t>(x), ys = static_cast<int16_t>(y);
    if (i == 0) {
      computed = {xs, ys, xs, ys};
    } else {
      computed.x_min = std::min(computed.x_min, xs);
      computed.y_min = std::min(computed.y_min, ys);
      computed.x_max = std::max(computed.x_max, xs);
      computed.y_max = std::max(computed.y_max, ys);
    }
  }
  put_255_uint16(w.glyph_stream, *instruction_length);
  w.instruction_stream.append(*instructions);
  if (!(computed == box)) {
    set_bit_msb_first(w.bbox_bitmap, glyph);
    put_box(w.bbox_values, box);
  }
  if (total_points != 0 && (s.flags[0] & OVERLAP_SIMPLE)) {
    set_bit_msb_first(w.overlap_bitmap, glyph);
    w.any_overlap = true;
  }
  // Header, end points, instruction length and instructions, a flag a
  // point, then the coordinates.
  return kGlyphHeaderSize + 2 * uint64_t(n_contours) + 2 + instructions->size() + total_points + coordinate_bytes;
}

// A composite glyph: its component records as they stand, its box always
// stored, and its instructions when a component says they follow.
Result<uint64_t, Error> encode_composite_glyph(ByteReader& r, uint32_t glyph, const GlyphBox& box,
                                                     GlyfStreamWriter& w) {
  using namespace composite_flags;
  set_bit_msb_first(w.bbox_bitmap, glyph);
  put_box(w.bbox_values, box);
  uint64_t size = kGlyphHeaderSize;
  bool have_instructions = false;
  for (;;) {
    std::optional<uint16_t> flags = r.read_u16();
    if (!flags) return kPastLoca;
    uint64_t rest = component_size_after_flags(*flags);
    std::optional<std::span<const uint8_t>> component = r.read_bytes(rest);
    if (!component) return kPastLoca;
    put_u16(w.composite_stream, *flags);
    w.composite_stream.append(*component);
    size += 2 + rest;
    if (*flags & WE_HAVE_INSTRUCTIONS) have_instructions = true;
    if (!(*flags & MORE_COMPONENTS)) break;
  }
  if (have_instructions) {
    std::optional<uint16_t> length = r.read_u16();
    if (!length) return kPastLoca;
    std::optional<std::span<const uint8_t>> instructions = r.read_bytes(*length);
    if (!instructions) return kPastLoca;
    put_255_uint16(w.glyph_stream, *length);
    w.instruction_stream.append(*instructions);
    size += 2 + *length;
  }
  return size;
}

// Appends a stream and frees it: the streams of a font with many points
// are large, and need not be held twice.
void append_stream(ByteBuffer& out, ByteBuffer& stream) {
  out.append(stream.bytes());
  stream = ByteBuffer();
}

}  // namespace

Result<GlyfSummary, Error> transform_glyf(std::span<const uint8_t> glyf, std::span<const uint8_t> loca,
                                          int16_t index_to_loc_format, uint16_t num_glyphs, ByteBuffer& out) {
  if (index_to_loc_format != 0 && index_to_loc_format != 1) return Fail{Error::InvalidIndexToLocFormat};
  const bool short_loca = index_to_loc_format == 0;
  const uint64_t entry_size = short_loca ? 2 : 4;
  const uint64_t loca_needed = entry_size * (uint64_t{num_glyphs} + 1);
  if (loca.size() < loca_needed) return Fail{Error::LocaDoesNotFitGlyf};

  GlyfSummary summary;
  // A longer loca lists glyphs past numGlyphs, which a transformed table
  // would drop.
  summary.transformable = loca.size() == loca_needed;
  summary.x_mins.assign(num_glyphs, 0);

  auto loca_at = [&](uint32_t i) -> uint64_t {
    return short_loca ? 2 * uint64_t{load_u16_unchecked(loca.data() + 2 * size_t{i})}
                      : uint64_t{load_u32_unchecked(loca.data() + 4 * size_t{i})};
  };

  GlyfStreamWriter w;
  w.bbox_bitmap.assign(4 * ((size_t{num_glyphs} + 31) / 32), 0);
  w.overlap_bitmap.assign((size_t{num_glyphs} + 7) / 8, 0);
  PointScratch scratch;

  for (uint32_t glyph = 0; glyph < num_glyphs; ++glyph) {
    const uint64_t start = loca_at(glyph), end = loca_at(glyph + 1);
    if (start > end || end > glyf.size()) return Fail{Error::LocaDoesNotFitGlyf};
    if (start == end) {  // empty glyph: a zero contour count and nothing else
      put_u16(w.n_contour_stream, 0);
      continue;
    }
    ByteReader r(glyf.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    if (r.remaining() < kGlyphHeaderSize) return kPastLoca;
    const auto n_contours = static_cast<int16_t>(*r.read_u16());
    GlyphBox box;
    box.x_min = static_cast<int16_t>(*r.read_u16());
    box.y_min = static_cast<int16_t>(*r.read_u16());
    box.x_max = static_cast<int16_t>(*r.read_u16());
    box.y_max = static_cast<int16_t>(*r.read_u16());

    if (n_contours == 0) {
      // Stored as an empty glyph, which has no box to give back, nor
      // instructions: a glyph that has some keeps the table untransformed.
      if (!box.zero()) return Fail{Error::EmptyGlyphWithBbox};
      std::optional<uint16_t> instruction_length = r.read_u16();
      if (instruction_length && *instruction_length != 0) summary.transformable = false;
      put_u16(w.n_contour_stream, 0);
      continue;
    }
    summary.x_mins[glyph] = box.x_min;
    // Any negative count is a composite glyph, which the format stores as -1.
    put_u16(w.n_contour_stream, static_cast<uint16_t>(n_contours > 0 ? n_contours : -1));
    Result<uint64_t, Error> size = n_contours > 0
                                             ? encode_simple_glyph(r, glyph, n_contours, box, w, scratch)
                                             : encode_composite_glyph(r, glyph, box, w);
    if (!size) return Fail{size.error()};
    summary.rebuilt_size += (*size + 3) & ~uint64_t{3};
  }
  // Short offsets count in 2-byte units up to 65535: a glyf rebuilt past
  // 131,070 bytes gets long ones, which head's flag bit 11 announces as a
  // lossless change. Long offsets reach 4 GiB; a glyf rebuilt past that is
  // kept as it is.
  summary.long_loca = short_loca && summary.rebuilt_size > kShortLocaReach;
  if (summary.rebuilt_size > UINT32_MAX) summary.transformable = false;
  if (!summary.transformable) return summary;

  const uint64_t bbox_stream_size = w.bbox_bitmap.size() + w.bbox_values.size();
  const uint64_t total = TransformedGlyfHeader::kSize + w.n_contour_stream.size() + w.n_points_stream.size() +
                         w.flag_stream.size() + w.glyph_stream.size() + w.composite_stream.size() +
                         bbox_stream_size + w.instruction_stream.size() +
                         (w.any_overlap ? w.overlap_bitmap.size() : 0);
  if (total > UINT32_MAX) return Fail{Error::EncodedTooLarge};

  out.reserve(out.size() + static_cast<size_t>(total));
  put_u16(out, 0);  // reserved
  put_u16(out, w.any_overlap ? TransformedGlyfHeader::kOverlapSimpleBitmap : 0);  // optionFlags
  put_u16(out, num_glyphs);
  put_u16(out, short_loca && !summary.long_loca ? 0 : 1);  // indexFormat
  put_u32(out, static_cast<uint32_t>(w.n_contour_stream.size()));
  put_u32(out, static_cast<uint32_t>(w.n_points_stream.size()));
  put_u32(out, static_cast<uint32_t>(w.flag_stream.size()));
  put_u32(out, static_cast<uint32_t>(w.glyph_stream.size()));
  put_u32(out, static_cast<uint32_t>(w.composite_stream.size()));
  put_u32(out, static_cast<uint32_t>(bbox_stream_size));
  put_u32(out, static_cast<uint32_t>(w.instruction_stream.size()));
  append_stream(out, w.n_contour_stream);
  append_stream(out, w.n_points_stream);
  append_stream(out, w.flag_stream);
  append_stream(out, w.glyph_stream);
  append_stream(out, w.composite_stream);
  out.append(w.bbox_bitmap.data(), w.bbox_bitmap.size());
  append_stream(out, w.bbox_values);
  append_stream(out, w.instruction_stream);
  if (w.any_overlap) out.append(w.overlap_bitmap.data(), w.overlap_bitmap.size());
  return summary;
}

}  // namespace unwoff2
