// The point loop in NEON (aarch64), eight points a round: a 32-bit lane a
// point for its data word, then a 16-bit lane a point for its x and for its
// y delta, in a vector each.
//
// A round reads the eight flags as one 64-bit word and works out each
// point's data size and start from them there (a running sum of bytes by
// one multiplication). One table lookup over the (at most 32) bytes of the
// round's data moves each point's four bytes into its lane; the per-row
// constants come from 128-byte tables, two lookups each. The deltas are
// summed into coordinates (for the bounds), and the bytes each keeps (none,
// one or two) are packed four points at a time by a lookup whose indices
// come from which bytes are kept. Nothing is read past the flags or the
// glyph stream: a round near either end reads a copy.
#include "glyf/point_loop.h"

#include "base/cpu.h"

#if UNWOFF2_HAVE_NEON_LOOPS

#include <arm_neon.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "glyf/glyph.h"
#include "glyf/point_bytes.h"
#include "glyf/glyph_loop.h"
#include "glyf/triplet_table.h"

namespace unwoff2 {

namespace {

using namespace point_bytes;

// One byte per triplet row for each constant a point needs: its code (bits
// 0-2 the bits of x in fours, bit 3 set for a negative x, bits 4-6 and 7
// the same for y), and the low and high bytes of the x and y bases.
struct RowTables {
  alignas(16) std::array<uint8_t, 128> code;
  alignas(16) std::array<uint8_t, 128> x_base_low, x_base_high, y_base_low, y_base_high;
};

constexpr RowTables make_row_tables() {
  RowTables t{};
  for (size_t r = 0; r < 128; ++r) {
    const Triplet& row = kTripletTable[r];
    t.code[r] = static_cast<uint8_t>(row.x_bits / 4 | (row.x_negative ? 0x08 : 0) | (row.y_bits / 4) << 4 |
                                     (row.y_negative ? 0x80 : 0));
    t.x_base_low[r] = static_cast<uint8_t>(row.delta_x);
    t.x_base_high[r] = static_cast<uint8_t>(row.delta_x >> 8);
    t.y_base_low[r] = static_cast<uint8_t>(row.delta_y);
    t.y_base_high[r] = static_cast<uint8_t>(row.delta_y >> 8);
  }
  return t;
}

constexpr RowTables kRowTables = make_row_tables();


constexpr std::array<uint8_t, 256> kPackedLength = [] {
  std::array<uint8_t, 256> t{};
  for (size_t mask = 0; mask < 256; ++mask) t[mask] = static_cast<uint8_t>(__builtin_popcount(static_cast<unsigned>(mask)));
  return t;
}();


struct Table128 {
  uint8x16x4_t low, high;
};

inline Table128 load_table(const std::array<uint8_t, 128>& t) {
  return {vld1q_u8_x4(t.data()), vld1q_u8_x4(t.data() + 64)};
}

// The table's byte for each of eight rows (0 to 127).
inline uint8x8_t look_up(const Table128& t, uint8x8_t rows) {
  return vqtbx4_u8(vqtbl4_u8(t.low, rows), t.high, vsub_u8(rows, vdup_n_u8(64)));
}

// The 16-bit lanes of x (0-7) or y (8-15) as a 16-bit value per point from
// a table's low and high bytes.
inline uint16x8_t widen(uint8x8_t low, uint8x8_t high) { return vorrq_u16(vmovl_u8(low), vshll_n_u8(high, 8)); }

// Each lane's delta d written in its form, the bytes kept packed: the x
// bytes of eight points to `out`, which moves past them.
struct Forms {
  uint16x8_t short_vector, same_or_positive;  // all ones where the form is
};

inline Forms write_deltas(int16x8_t d, uint8_t*& out) {
  const uint16x8_t magnitude = vreinterpretq_u16_s16(vabsq_s16(d));  // -32768 stays 0x8000
  const uint16x8_t zero = vceqzq_s16(d);
  const uint16x8_t narrow = vcleq_u16(magnitude, vdupq_n_u16(255));
  // A narrow delta keeps its magnitude's byte (none for 0), any other its
  // two bytes, high byte first: each lane's two bytes in memory order.
  const uint8x16_t pairs =
      vbslq_u8(vreinterpretq_u8_u16(narrow), vreinterpretq_u8_u16(magnitude), vrev16q_u8(vreinterpretq_u8_s16(d)));
  // Bit k of the masks says whether byte k of a half (four points) is kept:
  // the first byte of a pair unless the delta is 0, the second unless it is
  // narrow.
  const uint8x16_t kept = vreinterpretq_u8_u16(vorrq_u16(vandq_u16(vmvnq_u16(zero), vdupq_n_u16(0x00FF)),
                                                         vandq_u16(vmvnq_u16(narrow), vdupq_n_u16(0xFF00))));
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weighted = vandq_u8(kept, weights);
  const unsigned first = vaddv_u8(vget_low_u8(weighted)), second = vaddv_u8(vget_high_u8(weighted));
  const uint8x16_t indices = vcombine_u8(vcreate_u8(kPack[first]), vcreate_u8(kPack[second] | 0x0808080808080808));
  const uint8x16_t packed = vqtbl1q_u8(pairs, indices);
  vst1_u8(out, vget_low_u8(packed));
  out += kPackedLength[first];
  vst1_u8(out, vget_high_u8(packed));
  out += kPackedLength[second];
  return {vbicq_u16(narrow, zero), vbicq_u16(narrow, vcltzq_s16(d))};
}

inline __attribute__((always_inline)) uint64_t count_point_data(const uint8_t* flags, size_t count) {
  // One byte a point, and one more from row 84 on, from 120 on and from 124
  // on: counted 16 flags at a time (each compare gives 0xFF, -1, per byte),
  // the rest by the portable count.
  uint64_t extra = 0;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint8x16_t rows = vandq_u8(vld1q_u8(flags + i), vdupq_n_u8(0x7F));
    const uint8x16_t steps = vaddq_u8(vaddq_u8(vshrq_n_u8(vcgtq_u8(rows, vdupq_n_u8(83)), 7),
                                               vshrq_n_u8(vcgtq_u8(rows, vdupq_n_u8(119)), 7)),
                                      vshrq_n_u8(vcgtq_u8(rows, vdupq_n_u8(123)), 7));
    extra += vaddvq_u8(steps);
  }
  return i + extra + point_data_size_portable(flags + i, count - i);
}

inline __attribute__((always_inline)) void point_loop(PointLoop& p) {
  using namespace simple_flags;
  const Table128 codes = load_table(kRowTables.code);
  const Table128 x_base_low = load_table(kRowTables.x_base_low), x_base_high = load_table(kRowTables.x_base_high);
  const Table128 y_base_low = load_table(kRowTables.y_base_low), y_base_high = load_table(kRowTables.y_base_high);
  // Lane k's four bytes are point k's data, big-endian: from its start
  // (spread to the lane's bytes), bytes +3, +2, +1, +0.
  const uint8x16_t spread_low = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
  const uint8x16_t spread_high = {4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7};
  const uint8x16_t big_endian = {3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0};
  const uint16x8_t lane_index = {0, 1, 2, 3, 4, 5, 6, 7};
  const uint64_t overlap = p.overlap * kOnes;

  // Locals, not p's fields: the stores below could alias those.
  const uint8_t* const flag_bytes = p.flags;
  const uint32_t count = p.count;
  uint8_t* const flags_out = p.flags_out;
  const uint8_t* data = p.data;
  const uint8_t* const data_end = p.data_end;
  uint8_t* x_out = p.x_out;
  uint8_t* const y_scratch = p.y_scratch;
  uint8_t* y_out = y_scratch;
  // The last point's coordinates so far, in every lane; and their bounds.
  int16x8_t x_previous = vdupq_n_s16(0), y_previous = vdupq_n_s16(0);
  int16x8_t x_lowest = vdupq_n_s16(INT16_MAX), x_highest = vdupq_n_s16(INT16_MIN);
  int16x8_t y_lowest = vdupq_n_s16(INT16_MAX), y_highest = vdupq_n_s16(INT16_MIN);
  for (uint32_t i = 0; i < count; i += 8) {
    const uint32_t n = count - i < 8 ? count - i : 8;
    uint64_t flags = 0;
    if (n == 8) {
      std::memcpy(&flags, flag_bytes + i, 8);
    } else {
      std::memcpy(&flags, flag_bytes + i, n);
    }
    const uint64_t rows = flags & kLow7;
    // The points' data sizes, 0 past the last point, and where each one's
    // data ends and starts.
    const auto [sizes, ends, starts] = point_data(rows, n);

    const uint8_t* from = data;
    alignas(16) uint8_t last[32];
    if (data_end - data < 32) {
      std::memset(last, 0, sizeof(last));
      std::memcpy(last, data, static_cast<size_t>(data_end - data));
      from = last;
    }
    const uint8x16x2_t bytes = {vld1q_u8(from), vld1q_u8(from + 16)};
    const uint8x16_t start = vcombine_u8(vcreate_u8(starts), vdup_n_u8(0));
    const uint32x4_t word_low =
        vreinterpretq_u32_u8(vqtbl2q_u8(bytes, vaddq_u8(vqtbl1q_u8(start, spread_low), big_endian)));
    const uint32x4_t word_high =
        vreinterpretq_u32_u8(vqtbl2q_u8(bytes, vaddq_u8(vqtbl1q_u8(start, spread_high), big_endian)));
    data += ends >> 56;

    // x takes the word's top bits, y the bits right below: shifted down by
    // 32 less their count (by 32, which gives 0, for none); the delta is the
    // base plus those bits, negated for a negative row.
    const uint8x8_t row = vcreate_u8(rows);
    const uint16x8_t code = vmovl_u8(look_up(codes, row));
    const uint16x8_t x_count = vshlq_n_u16(vandq_u16(code, vdupq_n_u16(0x07)), 2);
    const uint16x8_t y_count = vshlq_n_u16(vandq_u16(vshrq_n_u16(code, 4), vdupq_n_u16(0x07)), 2);
    const int32x4_t x_shift_low = vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(x_count)));
    const int32x4_t x_shift_high = vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(x_count)));
    const int32x4_t y_shift_low = vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(y_count)));
    const int32x4_t y_shift_high = vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(y_count)));
    const int32x4_t thirty_two = vdupq_n_s32(32);
    const uint16x8_t x_bits = vcombine_u16(vmovn_u32(vshlq_u32(word_low, vsubq_s32(x_shift_low, thirty_two))),
                                           vmovn_u32(vshlq_u32(word_high, vsubq_s32(x_shift_high, thirty_two))));
    const uint16x8_t y_bits = vcombine_u16(
        vmovn_u32(vshlq_u32(vshlq_u32(word_low, x_shift_low), vsubq_s32(y_shift_low, thirty_two))),
        vmovn_u32(vshlq_u32(vshlq_u32(word_high, x_shift_high), vsubq_s32(y_shift_high, thirty_two))));
    const uint16x8_t x_negative = vtstq_u16(code, vdupq_n_u16(0x08));
    const uint16x8_t y_negative = vtstq_u16(code, vdupq_n_u16(0x80));
    // Lanes past the last point get a delta of 0: they repeat the last
    // point's coordinates (which leaves the bounds as they are) and keep no
    // bytes; their flags are not stored.
    const uint16x8_t in_glyph = vcltq_u16(lane_index, vdupq_n_u16(static_cast<uint16_t>(n)));
    const uint16x8_t x_magnitude = vaddq_u16(x_bits, widen(look_up(x_base_low, row), look_up(x_base_high, row)));
    const uint16x8_t y_magnitude = vaddq_u16(y_bits, widen(look_up(y_base_low, row), look_up(y_base_high, row)));
    const int16x8_t dx = vreinterpretq_s16_u16(
        vandq_u16(vsubq_u16(veorq_u16(x_magnitude, x_negative), x_negative), in_glyph));
    const int16x8_t dy = vreinterpretq_s16_u16(
        vandq_u16(vsubq_u16(veorq_u16(y_magnitude, y_negative), y_negative), in_glyph));

    // The coordinates: running sums of the deltas, in three steps, and the
    // last point of the round before added to all.
    const int16x8_t none = vdupq_n_s16(0);
    int16x8_t x = vaddq_s16(dx, vextq_s16(none, dx, 7));
    int16x8_t y = vaddq_s16(dy, vextq_s16(none, dy, 7));
    x = vaddq_s16(x, vextq_s16(none, x, 6));
    y = vaddq_s16(y, vextq_s16(none, y, 6));
    x = vaddq_s16(vaddq_s16(x, vextq_s16(none, x, 4)), x_previous);
    y = vaddq_s16(vaddq_s16(y, vextq_s16(none, y, 4)), y_previous);
    x_lowest = vminq_s16(x_lowest, x);
    x_highest = vmaxq_s16(x_highest, x);
    y_lowest = vminq_s16(y_lowest, y);
    y_highest = vmaxq_s16(y_highest, y);
    x_previous = vdupq_laneq_s16(x, 7);
    y_previous = vdupq_laneq_s16(y, 7);

    const Forms x_forms = write_deltas(dx, x_out);
    const Forms y_forms = write_deltas(dy, y_out);
    // Each point's flag byte: the bits of its x and y forms, the on-curve
    // bit (the inverse of the stream's bit 7) and the overlap flag.
    const uint16x8_t form_bits = vorrq_u16(
        vorrq_u16(vandq_u16(x_forms.short_vector, vdupq_n_u16(X_SHORT_VECTOR)),
                  vandq_u16(x_forms.same_or_positive, vdupq_n_u16(X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR))),
        vorrq_u16(vandq_u16(y_forms.short_vector, vdupq_n_u16(Y_SHORT_VECTOR)),
                  vandq_u16(y_forms.same_or_positive, vdupq_n_u16(Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR))));
    const uint64_t out = vget_lane_u64(vreinterpret_u64_u8(vmovn_u16(form_bits)), 0) | (~flags >> 7 & kOnes) | overlap;
    if (n == 8) {
      std::memcpy(flags_out + i, &out, 8);
    } else {
      std::memcpy(flags_out + i, &out, n);
    }
  }
  const size_t y_size = static_cast<size_t>(y_out - y_scratch);
  if (y_size != 0) std::memcpy(x_out, y_scratch, y_size);
  p.end = x_out + y_size;
  if (count != 0) p.set_bounds(vminvq_s16(x_lowest), vminvq_s16(y_lowest), vmaxvq_s16(x_highest), vmaxvq_s16(y_highest));
}

}  // namespace

extern const PointLoopEntry kNeonPointLoop = point_loop_entry<PointLoopParts<count_point_data, point_loop>>(SimdLevel::Neon);

}  // namespace unwoff2

#endif  // UNWOFF2_HAVE_NEON_LOOPS
