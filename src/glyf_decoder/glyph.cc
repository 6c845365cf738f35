#include "glyf_decoder/glyph.h"

#include <cstring>

#include "common/big_endian.h"
#include "glyf_decoder/triplet_table.h"

namespace unwoff2 {

namespace {

constexpr Fail<GlyfDecodeError> kTruncated{GlyfDecodeError::StreamTruncated};

struct BoundingBox {
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// Coordinates wrap modulo 2^16, as int16 arithmetic in the glyf format does.
inline int16_t wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// One coordinate delta into the flag bits and 0, 1 or 2 bytes.
template <uint8_t kShort, uint8_t kSameOrPositive>
inline uint8_t encode_delta(int16_t d, uint8_t*& out) {
  if (d == 0) return kSameOrPositive;
  if (d > 0 && d <= 255) {
    *out++ = static_cast<uint8_t>(d);
    return kShort | kSameOrPositive;
  }
  if (d < 0 && d >= -255) {
    *out++ = static_cast<uint8_t>(-d);
    return kShort;
  }
  store_u16(out, static_cast<uint16_t>(d));
  out += 2;
  return 0;
}

}  // namespace

Status<GlyfDecodeError> decode_simple_glyph(GlyfStreams& s, uint32_t glyph, int16_t n_contours,
                                            ByteBuffer& glyf, SimpleGlyphScratch& scratch) {
  const uint8_t overlap =
      s.overlap_bitmap.present() && s.overlap_bitmap.test(glyph) ? simple_flags::OVERLAP_SIMPLE : 0;

  scratch.end_points.truncate(0);
  scratch.flags.truncate(0);
  scratch.x_bytes.truncate(0);
  scratch.y_bytes.truncate(0);
  uint8_t* end_points = scratch.end_points.grow_uninitialized(2 * static_cast<size_t>(n_contours));

  uint32_t total_points = 0;
  int16_t x = 0, y = 0;
  BoundingBox box;
  for (int k = 0; k < n_contours; ++k) {
    std::optional<uint16_t> points = s.n_points_stream.read_255_uint16();
    if (!points) return kTruncated;
    uint32_t p = *points;
    // A contour of 0 points repeats the previous end point (65535 for the first).
    store_u16(end_points + 2 * k, static_cast<uint16_t>(total_points + p - 1));
    if (p == 0) continue;

    std::optional<std::span<const uint8_t>> flag_bytes = s.flag_stream.read_bytes(p);
    if (!flag_bytes) return kTruncated;
    uint8_t* flags_out = scratch.flags.grow_uninitialized(p);
    // Room for the longest encoding; trimmed to what was written below.
    size_t x_start = scratch.x_bytes.size(), y_start = scratch.y_bytes.size();
    uint8_t* x_out = scratch.x_bytes.grow_uninitialized(2 * size_t{p});
    uint8_t* y_out = scratch.y_bytes.grow_uninitialized(2 * size_t{p});
    uint8_t* const x_begin = x_out;
    uint8_t* const y_begin = y_out;

    for (uint32_t i = 0; i < p; ++i) {
      const uint8_t f = (*flag_bytes)[i];
      const Triplet& t = kTripletTable[f & 0x7F];
      std::optional<std::span<const uint8_t>> data = s.glyph_stream.read_bytes(t.data_bytes);
      if (!data) return kTruncated;
      uint32_t v = 0;
      for (uint8_t b : *data) v = v << 8 | b;
      const uint32_t bits = 8u * t.data_bytes;
      uint32_t dx = t.x_bits ? (v >> (bits - t.x_bits)) & ((1u << t.x_bits) - 1) : 0;
      uint32_t dy = t.y_bits ? (v >> (bits - t.x_bits - t.y_bits)) & ((1u << t.y_bits) - 1) : 0;
      dx += t.delta_x;
      dy += t.delta_y;
      const int16_t sdx = wrap16(t.x_negative ? -static_cast<int32_t>(dx) : static_cast<int32_t>(dx));
      const int16_t sdy = wrap16(t.y_negative ? -static_cast<int32_t>(dy) : static_cast<int32_t>(dy));

      x = wrap16(int32_t{x} + sdx);
      y = wrap16(int32_t{y} + sdy);
      if (total_points == 0 && i == 0) {
        box = {x, y, x, y};
      } else {
        if (x < box.x_min) box.x_min = x;
        if (x > box.x_max) box.x_max = x;
        if (y < box.y_min) box.y_min = y;
        if (y > box.y_max) box.y_max = y;
      }

      uint8_t flag = (f & 0x80) ? 0 : simple_flags::ON_CURVE_POINT;
      flag |= encode_delta<simple_flags::X_SHORT_VECTOR, simple_flags::X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR>(sdx, x_out);
      flag |= encode_delta<simple_flags::Y_SHORT_VECTOR, simple_flags::Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR>(sdy, y_out);
      flags_out[i] = flag | overlap;
    }
    scratch.x_bytes.truncate(x_start + static_cast<size_t>(x_out - x_begin));
    scratch.y_bytes.truncate(y_start + static_cast<size_t>(y_out - y_begin));
    total_points += p;
  }

  std::optional<uint16_t> instruction_length = s.glyph_stream.read_255_uint16();
  if (!instruction_length) return kTruncated;
  std::optional<std::span<const uint8_t>> instructions = s.instruction_stream.read_bytes(*instruction_length);
  if (!instructions) return kTruncated;

  if (s.bbox_bitmap.test(glyph)) {
    std::optional<std::span<const uint8_t>> stored = s.bbox_stream.read_bytes(8);
    if (!stored) return kTruncated;
    const uint8_t* b = stored->data();
    box = {static_cast<int16_t>(load_u16_unchecked(b)), static_cast<int16_t>(load_u16_unchecked(b + 2)),
           static_cast<int16_t>(load_u16_unchecked(b + 4)), static_cast<int16_t>(load_u16_unchecked(b + 6))};
  }

  const size_t size = 10 + scratch.end_points.size() + 2 + instructions->size() + scratch.flags.size() +
                      scratch.x_bytes.size() + scratch.y_bytes.size();
  uint8_t* out = glyf.grow_uninitialized(size);
  store_u16(out, static_cast<uint16_t>(n_contours));
  store_u16(out + 2, static_cast<uint16_t>(box.x_min));
  store_u16(out + 4, static_cast<uint16_t>(box.y_min));
  store_u16(out + 6, static_cast<uint16_t>(box.x_max));
  store_u16(out + 8, static_cast<uint16_t>(box.y_max));
  out += 10;
  auto put = [&out](std::span<const uint8_t> part) {
    if (!part.empty()) std::memcpy(out, part.data(), part.size());
    out += part.size();
  };
  put(scratch.end_points.bytes());
  store_u16(out, *instruction_length);
  out += 2;
  put(*instructions);
  put(scratch.flags.bytes());
  put(scratch.x_bytes.bytes());
  put(scratch.y_bytes.bytes());
  return Ok{};
}

Status<GlyfDecodeError> decode_composite_glyph(GlyfStreams& s, uint32_t glyph, ByteBuffer& glyf) {
  using namespace composite_flags;
  if (!s.bbox_bitmap.test(glyph)) return Fail{GlyfDecodeError::CompositeWithoutBbox};
  std::optional<std::span<const uint8_t>> box = s.bbox_stream.read_bytes(8);
  if (!box) return kTruncated;
  uint8_t* head = glyf.grow_uninitialized(10);
  head[0] = 0xFF;  // always written with -1 contours, whatever negative count was read
  head[1] = 0xFF;
  std::memcpy(head + 2, box->data(), 8);

  bool have_instructions = false;
  for (;;) {
    std::optional<uint16_t> flags = s.composite_stream.read_u16();
    if (!flags) return kTruncated;
    // Glyph index and two byte arguments, wider arguments, then at most one
    // of the three transform forms: the first one set counts.
    uint64_t rest = 4;
    if (*flags & ARG_1_AND_2_ARE_WORDS) rest += 2;
    if (*flags & WE_HAVE_A_SCALE) {
      rest += 2;
    } else if (*flags & WE_HAVE_AN_X_AND_Y_SCALE) {
      rest += 4;
    } else if (*flags & WE_HAVE_A_TWO_BY_TWO) {
      rest += 8;
    }
    std::optional<std::span<const uint8_t>> component = s.composite_stream.read_bytes(rest);
    if (!component) return kTruncated;
    uint8_t* out = glyf.grow_uninitialized(2 + component->size());
    store_u16(out, *flags);
    std::memcpy(out + 2, component->data(), component->size());
    if (*flags & WE_HAVE_INSTRUCTIONS) have_instructions = true;
    if (!(*flags & MORE_COMPONENTS)) break;
  }

  if (have_instructions) {
    std::optional<uint16_t> length = s.glyph_stream.read_255_uint16();
    if (!length) return kTruncated;
    std::optional<std::span<const uint8_t>> instructions = s.instruction_stream.read_bytes(*length);
    if (!instructions) return kTruncated;
    uint8_t* out = glyf.grow_uninitialized(2 + instructions->size());
    store_u16(out, *length);
    if (!instructions->empty()) std::memcpy(out + 2, instructions->data(), instructions->size());
  }
  return Ok{};
}

}  // namespace unwoff2
