// The point loop in WebAssembly's 128-bit vectors (SIMD128), eight points a
// round: a 16-bit lane a point for its x and for its y delta, in a vector
// each.
//
// SIMD128 has no per-lane shifts and no table lookup wider than sixteen
// bytes, so this loop takes another road than the NEON one. Each point's
// row gives, from one 16-bit entry of a 128-row table (looked up a point at
// a time), a code for x and one for y: the coordinate's sign, its base (an
// index into the sixteen distinct bases) and its form (where its bits lie
// in the point's data). Every form ends on a byte boundary or four bits
// before one, so each delta's bits are two bytes of the data picked by one
// byte shuffle over the round's (at most 32) data bytes, then for y masked
// and for x shifted down by four where its form says. The deltas are summed
// into coordinates (for the bounds), and the bytes each keeps (none, one or
// two) are packed four points at a time by a shuffle whose indices come
// from which bytes are kept. Nothing is read past the flags or the glyph
// stream: a round near either end reads a copy. The decoding of the deltas
// and the writing of their bytes run as two passes over blocks of up to 256
// points, which suits the engines' register allocation (see kBlockPoints).
#include "glyf/point_loop.h"

#include "base/cpu.h"

#if UNWOFF2_HAVE_WASM_SIMD_LOOPS

#include <wasm_simd128.h>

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

// Where a coordinate's bits lie in its point's data (x first, then y), as
// the two data bytes that hold them, the high one first, and what is done
// with those two bytes: shifted down by four, or masked to the bits.
// kNone picks no byte (a zero).
constexpr uint8_t kNone = 0x80;
struct Form {
  uint8_t high, low;  // offsets into the point's data, or kNone
  uint16_t mask;
  bool shift;  // the bits end four bits before the low byte's end
};

// The form of `bits` bits that start `from` bits into the data; every row
// of the triplet table has its x and y on one of these.
constexpr Form form_of(unsigned from, unsigned bits) {
  if (bits == 0) return Form{kNone, kNone, 0, false};
  const unsigned end = from + bits;  // in bits: 4, 8, 12, 16, 24 or 32
  const unsigned last = (end + 7) / 8 - 1;
  const bool shift = end % 8 != 0;
  const bool two_bytes = bits + (shift ? 4 : 0) > 8;
  return Form{two_bytes ? static_cast<uint8_t>(last - 1) : kNone, static_cast<uint8_t>(last),
              static_cast<uint16_t>((1u << bits) - 1), shift};
}

constexpr bool same_form(Form a, Form b) {
  return a.high == b.high && a.low == b.low && a.mask == b.mask && a.shift == b.shift;
}

// The distinct forms of the triplet table's x values and of its y values,
// its distinct bases, and each row's code for x (low byte) and for y (high
// byte): bit 7 the sign, bits 4-6 the form, bits 0-3 the base.
struct RowTables {
  std::array<Form, 8> x_forms{}, y_forms{};
  size_t x_form_count = 0, y_form_count = 0;
  std::array<uint16_t, 16> bases{};
  size_t base_count = 0;
  std::array<uint16_t, 128> codes{};
};

constexpr RowTables make_row_tables() {
  RowTables t{};
  auto form_index = [](std::array<Form, 8>& forms, size_t& n, Form f) {
    for (size_t k = 0; k < n; ++k) {
      if (same_form(forms[k], f)) return k;
    }
    forms[n] = f;
    return n++;
  };
  auto base_index = [&t](uint16_t base) {
    for (size_t k = 0; k < t.base_count; ++k) {
      if (t.bases[k] == base) return k;
    }
    t.bases[t.base_count] = base;
    return t.base_count++;
  };
  for (size_t r = 0; r < 128; ++r) {
    const Triplet& row = kTripletTable[r];
    const size_t x = (row.x_negative ? 0x80 : 0) | form_index(t.x_forms, t.x_form_count, form_of(0, row.x_bits)) << 4 |
                     base_index(row.delta_x);
    const size_t y = (row.y_negative ? 0x80 : 0) |
                     form_index(t.y_forms, t.y_form_count, form_of(row.x_bits, row.y_bits)) << 4 |
                     base_index(row.delta_y);
    t.codes[r] = static_cast<uint16_t>(x | y << 8);
  }
  return t;
}

constexpr RowTables kRowTables = make_row_tables();
static_assert(kRowTables.x_form_count <= 8 && kRowTables.y_form_count <= 8 && kRowTables.base_count <= 16);

// An x value is the only one in its bytes but for the four bits of y that
// may follow it, and it is shifted past those: it needs no mask. A y value
// ends on a byte boundary: it needs no shift.
constexpr bool x_needs_no_mask(const RowTables& t) {
  for (size_t k = 0; k < t.x_form_count; ++k) {
    const Form f = t.x_forms[k];
    const unsigned kept = (f.high == kNone ? 8u : 16u) - (f.shift ? 4u : 0u);
    if (f.low != kNone && (1u << kept) - 1 != f.mask) return false;
  }
  return true;
}
constexpr bool y_needs_no_shift(const RowTables& t) {
  for (size_t k = 0; k < t.y_form_count; ++k) {
    if (t.y_forms[k].shift) return false;
  }
  return true;
}
static_assert(x_needs_no_mask(kRowTables) && y_needs_no_shift(kRowTables));

// Sixteen bytes for a byte shuffle: for each form k, bytes 2k and 2k+1
// describe the low and the high byte of a 16-bit lane in that form.
struct FormTable {
  alignas(16) std::array<uint8_t, 16> offsets;  // into the point's data, or kNone
  alignas(16) std::array<uint8_t, 16> masks;    // for y
  alignas(16) std::array<uint8_t, 16> shifts;   // for x: 0xFF where the lane shifts by four
};

constexpr FormTable make_form_table(const std::array<Form, 8>& forms, size_t n) {
  FormTable t{};
  for (size_t k = 0; k < 8; ++k) {
    const Form f = k < n ? forms[k] : Form{kNone, kNone, 0, false};
    t.offsets[2 * k] = f.low;
    t.offsets[2 * k + 1] = f.high;
    t.masks[2 * k] = static_cast<uint8_t>(f.mask);
    t.masks[2 * k + 1] = static_cast<uint8_t>(f.mask >> 8);
    t.shifts[2 * k] = t.shifts[2 * k + 1] = f.shift ? 0xFF : 0;
  }
  return t;
}

constexpr FormTable kXForms = make_form_table(kRowTables.x_forms, kRowTables.x_form_count);
constexpr FormTable kYForms = make_form_table(kRowTables.y_forms, kRowTables.y_form_count);

struct BaseTable {
  alignas(16) std::array<uint8_t, 16> low, high;
};

constexpr BaseTable kBases = [] {
  BaseTable t{};
  for (size_t k = 0; k < 16; ++k) {
    t.low[k] = static_cast<uint8_t>(kRowTables.bases[k]);
    t.high[k] = static_cast<uint8_t>(kRowTables.bases[k] >> 8);
  }
  return t;
}();



// kPack's table for four 16-bit lanes in little-endian order, which keep
// their low byte (bit 2k of the mask) or both bytes (bits 2k and 2k + 1):
// the kept bytes packed to the front in the glyf format's order, high byte
// first, so that no shuffle has to swap each lane's bytes beforehand.
constexpr std::array<uint64_t, 256> kPackHighFirst = [] {
  std::array<uint64_t, 256> t{};
  for (size_t mask = 0; mask < 256; ++mask) {
    uint64_t indices = 0;
    int at = 0;
    for (int k = 0; k < 4; ++k) {
      const bool low = mask & (size_t{1} << (2 * k)), high = mask & (size_t{1} << (2 * k + 1));
      if (high) indices |= uint64_t(2 * k + 1) << (8 * at++);
      if (low || high) indices |= uint64_t(2 * k) << (8 * at++);
    }
    for (; at < 8; ++at) indices |= uint64_t{0x80} << (8 * at);
    t[mask] = indices;
  }
  return t;
}();

// Fewer than eight bytes, read and written a byte at a time: a memcpy of a
// variable length becomes a call in WebAssembly (memory.copy), around which
// engines spill every vector register that the loop keeps, every round; and
// so would the vector registers that these loops took if the compiler
// vectorized or unrolled them.
inline uint64_t load_partial(const uint8_t* p, uint32_t n) {
  uint64_t v = 0;
#pragma clang loop vectorize(disable) unroll(disable)
  for (uint32_t k = 0; k < n; ++k) v |= uint64_t{p[k]} << (8 * k);
  return v;
}
inline void store_partial(uint8_t* p, uint64_t v, uint32_t n) {
#pragma clang loop vectorize(disable) unroll(disable)
  for (uint32_t k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

inline v128_t load_table(const std::array<uint8_t, 16>& t) { return wasm_v128_load(t.data()); }

// Each lane's delta d written in its form, the bytes kept packed: the x
// bytes of eight points to `out`, which moves past them.
struct Forms {
  v128_t short_vector, same_or_positive;  // all ones where the form is
};

inline __attribute__((always_inline)) Forms write_deltas(v128_t d, uint8_t*& out) {
  const v128_t magnitude = wasm_i16x8_abs(d);  // -32768 stays 0x8000
  const v128_t zero = wasm_i16x8_eq(d, wasm_i16x8_const_splat(0));
  // Bit k of the mask says whether byte k (of sixteen) is kept: the low
  // byte of a lane unless the delta is 0, the high one unless it is narrow
  // (at most 255); that is, where the magnitude's bytes or'ed into the low
  // one, and its high byte, are not 0.
  const v128_t dropped =
      wasm_i8x16_eq(wasm_v128_or(magnitude, wasm_u16x8_shr(magnitude, 8)), wasm_i8x16_const_splat(0));
  const uint32_t mask = wasm_i8x16_bitmask(dropped) ^ 0xFFFF;
  // Narrow where the high byte is dropped. (Taken from those bytes: the
  // compiler makes a compare of the high byte with 0 an unsigned compare
  // of the lane, which V8 lowers to four instructions.)
  const v128_t narrow = wasm_i16x8_shr(dropped, 15);
  // A narrow delta keeps its magnitude's byte (none for 0), any other its
  // two bytes, high byte first (the pack table puts them in that order).
  const v128_t pairs = wasm_v128_bitselect(magnitude, d, narrow);
  const uint32_t first = mask & 0xFF, second = mask >> 8;
  const v128_t indices = wasm_i64x2_make(static_cast<int64_t>(kPackHighFirst[first]),
                                         static_cast<int64_t>(kPackHighFirst[second] | 0x0808080808080808));
  const v128_t packed = wasm_i8x16_swizzle(pairs, indices);
  wasm_v128_store64_lane(out, packed, 0);
  out += __builtin_popcount(first);
  wasm_v128_store64_lane(out, packed, 1);
  out += __builtin_popcount(second);
  return {wasm_v128_andnot(narrow, zero),
          wasm_v128_andnot(narrow, wasm_i16x8_lt(d, wasm_i16x8_const_splat(0)))};
}

// The smallest and largest of eight 16-bit lanes.
inline int16_t lowest(v128_t v) {
  v = wasm_i16x8_min(v, wasm_i8x16_shuffle(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
  v = wasm_i16x8_min(v, wasm_i8x16_shuffle(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3));
  v = wasm_i16x8_min(v, wasm_i8x16_shuffle(v, v, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1));
  return wasm_i16x8_extract_lane(v, 0);
}
inline int16_t highest(v128_t v) {
  v = wasm_i16x8_max(v, wasm_i8x16_shuffle(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
  v = wasm_i16x8_max(v, wasm_i8x16_shuffle(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3));
  v = wasm_i16x8_max(v, wasm_i8x16_shuffle(v, v, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1));
  return wasm_i16x8_extract_lane(v, 0);
}

// Each lane plus the lanes before it (a running sum of eight 16-bit lanes).
inline v128_t running_sum(v128_t d) {
  const v128_t none = wasm_i16x8_const_splat(0);
  d = wasm_i16x8_add(d, wasm_i8x16_shuffle(none, d, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29));
  d = wasm_i16x8_add(d, wasm_i8x16_shuffle(none, d, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27));
  return wasm_i16x8_add(d, wasm_i8x16_shuffle(none, d, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23));
}

inline __attribute__((always_inline)) uint64_t count_point_data(const uint8_t* flags, size_t count) {
  // One byte a point, and one more from row 84 on, from 120 on and from 124
  // on: counted 16 flags at a time (each compare gives 0xFF, -1, per byte,
  // summed in 32-bit lanes), the rest by the portable count.
  v128_t extra = wasm_i32x4_const_splat(0);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const v128_t rows = wasm_v128_and(wasm_v128_load(flags + i), wasm_i8x16_const_splat(0x7F));
    const v128_t steps = wasm_i8x16_add(wasm_i8x16_add(wasm_i8x16_gt(rows, wasm_i8x16_const_splat(83)),
                                                       wasm_i8x16_gt(rows, wasm_i8x16_const_splat(119))),
                                        wasm_i8x16_gt(rows, wasm_i8x16_const_splat(123)));
    extra = wasm_i32x4_add(extra, wasm_i32x4_extadd_pairwise_i16x8(wasm_i16x8_extadd_pairwise_i8x16(steps)));
  }
  const int64_t negative = int64_t{wasm_i32x4_extract_lane(extra, 0)} + wasm_i32x4_extract_lane(extra, 1) +
                           wasm_i32x4_extract_lane(extra, 2) + wasm_i32x4_extract_lane(extra, 3);
  return i + static_cast<uint64_t>(-negative) + point_data_size_portable(flags + i, count - i);
}

// How many points a block decodes (the first pass) before their bytes are
// written (the second): each pass keeps fewer vectors live than one loop
// doing both, which WebAssembly engines, with sixteen vector registers on
// x86-64, would otherwise spill and reload every round. The deltas stay in
// the first level of cache in between.
constexpr uint32_t kBlockPoints = 256;
static_assert(kBlockPoints % 8 == 0);

struct alignas(16) BlockDeltas {
  int16_t x[kBlockPoints];
  int16_t y[kBlockPoints];
};

// The tables of the first pass, in vectors.
struct DeltaTables {
  v128_t x_offsets, x_shifts, y_offsets, y_masks, base_low, base_high, low_or_high;
};

inline DeltaTables load_delta_tables() {
  return {load_table(kXForms.offsets), load_table(kXForms.shifts), load_table(kYForms.offsets),
          load_table(kYForms.masks),   load_table(kBases.low),     load_table(kBases.high),
          wasm_i8x16_make(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1)};
}

// One round of the first pass: the deltas of the m (up to 8) points from
// point first + j on, into d's lanes j on. Inlined with m = 8 for the full
// rounds, where the masks for lanes past the last point fold away.
inline __attribute__((always_inline)) void decode_round(const DeltaTables& t, const uint8_t* flag_bytes,
                                                        uint32_t first, uint32_t j, uint32_t m,
                                                        const uint8_t*& data, const uint8_t* data_end,
                                                        BlockDeltas& d) {
  const v128_t x_offsets = t.x_offsets, x_shifts = t.x_shifts, y_offsets = t.y_offsets, y_masks = t.y_masks;
  const v128_t base_low = t.base_low, base_high = t.base_high, low_or_high = t.low_or_high;
  uint64_t flags;
  if (m == 8) {
    std::memcpy(&flags, flag_bytes + first + j, 8);
  } else {
    flags = load_partial(flag_bytes + first + j, m);
  }
  const uint64_t rows = flags & kLow7;
  // The points' data sizes, 0 past the last point, and where each one's
  // data ends and starts.
  const auto [sizes, ends, starts] = point_data(rows, m);

  const uint8_t* from = data;
  alignas(16) uint8_t last[32];
  if (data_end - data < 32) {
    const size_t left = static_cast<size_t>(data_end - data);
#pragma clang loop vectorize(disable) unroll(disable)
    for (size_t k = 0; k < sizeof(last); ++k) last[k] = k < left ? data[k] : 0;
    from = last;
  }
  const v128_t bytes_low = wasm_v128_load(from), bytes_high = wasm_v128_load(from + 16);
  data += ends >> 56;

  // Each point's codes, x in the low byte of its lane and y in the high.
  const v128_t codes = wasm_u16x8_make(
      kRowTables.codes[rows & 0x7F], kRowTables.codes[(rows >> 8) & 0x7F], kRowTables.codes[(rows >> 16) & 0x7F],
      kRowTables.codes[(rows >> 24) & 0x7F], kRowTables.codes[(rows >> 32) & 0x7F],
      kRowTables.codes[(rows >> 40) & 0x7F], kRowTables.codes[(rows >> 48) & 0x7F], kRowTables.codes[rows >> 56]);
  // For each byte of a 16-bit lane, its form's entry in the form tables
  // (2 form + 0 for the low byte, + 1 for the high), for x and for y.
  // (Shifted in 16-bit lanes, by one place less than the form's so that it
  // comes out doubled: SIMD128 has byte shifts, but engines build them from
  // wider ones and masks. Each doubled form is copied to both bytes of its
  // lane by a multiplication, one instruction where the byte shuffle is
  // several.)
  const v128_t form_twice = wasm_v128_and(wasm_u16x8_shr(codes, 3), wasm_i8x16_const_splat(0x0E));
  const v128_t both_bytes = wasm_i16x8_const_splat(0x0101);
  const v128_t x_entry = wasm_i16x8_add(
      wasm_i16x8_mul(wasm_v128_and(form_twice, wasm_i16x8_const_splat(0x00FF)), both_bytes), low_or_high);
  const v128_t y_entry = wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_shr(form_twice, 8), both_bytes), low_or_high);
  // Where each byte comes from among the round's data bytes: the point's
  // start plus the form's offset (kNone plus a start stays out of range
  // for both halves).
  const v128_t start_bytes = wasm_i64x2_splat(static_cast<int64_t>(starts));
  const v128_t start = wasm_i8x16_shuffle(start_bytes, start_bytes, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const v128_t x_at = wasm_i8x16_add(start, wasm_i8x16_swizzle(x_offsets, x_entry));
  const v128_t y_at = wasm_i8x16_add(start, wasm_i8x16_swizzle(y_offsets, y_entry));
  // A round whose data take at most sixteen bytes (eight points of one
  // byte each, as in pixel fonts, or up to two) picks from those alone.
  v128_t x_pair = wasm_i8x16_swizzle(bytes_low, x_at), y_pair = wasm_i8x16_swizzle(bytes_low, y_at);
  if ((ends >> 56) > 16) {
    const v128_t sixteen = wasm_i8x16_const_splat(16);
    x_pair = wasm_v128_or(x_pair, wasm_i8x16_swizzle(bytes_high, wasm_i8x16_sub(x_at, sixteen)));
    y_pair = wasm_v128_or(y_pair, wasm_i8x16_swizzle(bytes_high, wasm_i8x16_sub(y_at, sixteen)));
  }
  const v128_t x_bits = wasm_v128_bitselect(wasm_u16x8_shr(x_pair, 4), x_pair, wasm_i8x16_swizzle(x_shifts, x_entry));
  const v128_t y_bits = wasm_v128_and(y_pair, wasm_i8x16_swizzle(y_masks, y_entry));

  // The bases (the x codes' in bytes 0-7, the y codes' in bytes 8-15,
  // so that their low and high bytes interleave into 16-bit lanes), and
  // the signs (all ones where negative). (The codes' halves are put apart
  // by a narrowing, one instruction, where V8 builds a byte shuffle's
  // indices afresh every round.)
  const v128_t base = wasm_v128_and(
      wasm_u8x16_narrow_i16x8(wasm_v128_and(codes, wasm_i16x8_const_splat(0x00FF)), wasm_u16x8_shr(codes, 8)),
      wasm_i8x16_const_splat(0x0F));
  const v128_t low = wasm_i8x16_swizzle(base_low, base), high = wasm_i8x16_swizzle(base_high, base);
  const v128_t x_base = wasm_i8x16_shuffle(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const v128_t y_base = wasm_i8x16_shuffle(low, high, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const v128_t x_negative = wasm_i16x8_shr(wasm_i16x8_shl(codes, 8), 15);
  const v128_t y_negative = wasm_i16x8_shr(codes, 15);
  // Lanes past the last point get a delta of 0: they repeat the last
  // point's coordinates (which leaves the bounds as they are) and keep no
  // bytes; their flags are not stored.
  const v128_t in_glyph =
      wasm_u16x8_lt(wasm_i16x8_make(0, 1, 2, 3, 4, 5, 6, 7), wasm_i16x8_splat(static_cast<int16_t>(m)));
  const v128_t x_magnitude = wasm_i16x8_add(x_bits, x_base);
  const v128_t y_magnitude = wasm_i16x8_add(y_bits, y_base);
  wasm_v128_store(d.x + j, wasm_v128_and(wasm_i16x8_sub(wasm_v128_xor(x_magnitude, x_negative), x_negative), in_glyph));
  wasm_v128_store(d.y + j, wasm_v128_and(wasm_i16x8_sub(wasm_v128_xor(y_magnitude, y_negative), y_negative), in_glyph));
}

// The first pass: the deltas of points [first, first + n) (n up to
// kBlockPoints) from their rows and their data at `data`, which moves past
// it; lanes past the last point get a delta of 0.
inline __attribute__((always_inline)) void decode_deltas(const DeltaTables& t, const uint8_t* flag_bytes,
                                                         uint32_t first, uint32_t n, const uint8_t*& data,
                                                         const uint8_t* data_end, BlockDeltas& d) {
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) decode_round(t, flag_bytes, first, j, 8, data, data_end, d);
  if (j < n) decode_round(t, flag_bytes, first, j, n - j, data, data_end, d);
}

inline __attribute__((always_inline)) void point_loop(PointLoop& p) {
  using namespace simple_flags;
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
  v128_t x_previous = wasm_i16x8_const_splat(0), y_previous = wasm_i16x8_const_splat(0);
  v128_t x_lowest = wasm_i16x8_const_splat(INT16_MAX), x_highest = wasm_i16x8_const_splat(INT16_MIN);
  v128_t y_lowest = wasm_i16x8_const_splat(INT16_MAX), y_highest = wasm_i16x8_const_splat(INT16_MIN);
  BlockDeltas d;
  const DeltaTables tables = load_delta_tables();
  for (uint32_t first = 0; first < count; first += kBlockPoints) {
    const uint32_t n = count - first < kBlockPoints ? count - first : kBlockPoints;
    decode_deltas(tables, flag_bytes, first, n, data, data_end, d);
    // The second pass: the coordinates for the bounds, and the bytes.
    for (uint32_t j = 0; j < n; j += 8) {
      const uint32_t i = first + j;
      const uint32_t m = n - j < 8 ? n - j : 8;
      const v128_t dx = wasm_v128_load(d.x + j), dy = wasm_v128_load(d.y + j);
      // The coordinates: running sums of the deltas, and the last point of
      // the round before added to all.
      const v128_t x = wasm_i16x8_add(running_sum(dx), x_previous);
      const v128_t y = wasm_i16x8_add(running_sum(dy), y_previous);
      x_lowest = wasm_i16x8_min(x_lowest, x);
      x_highest = wasm_i16x8_max(x_highest, x);
      y_lowest = wasm_i16x8_min(y_lowest, y);
      y_highest = wasm_i16x8_max(y_highest, y);
      x_previous = wasm_i8x16_shuffle(x, x, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
      y_previous = wasm_i8x16_shuffle(y, y, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);

      const Forms x_forms = write_deltas(dx, x_out);
      const Forms y_forms = write_deltas(dy, y_out);
      // Each point's flag byte: the bits of its x and y forms, the on-curve
      // bit (the inverse of the stream's bit 7) and the overlap flag.
      const v128_t form_bits = wasm_v128_or(
          wasm_v128_or(wasm_v128_and(x_forms.short_vector, wasm_i16x8_const_splat(X_SHORT_VECTOR)),
                       wasm_v128_and(x_forms.same_or_positive, wasm_i16x8_const_splat(X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR))),
          wasm_v128_or(wasm_v128_and(y_forms.short_vector, wasm_i16x8_const_splat(Y_SHORT_VECTOR)),
                       wasm_v128_and(y_forms.same_or_positive, wasm_i16x8_const_splat(Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR))));
      const uint64_t narrowed =
          static_cast<uint64_t>(wasm_i64x2_extract_lane(wasm_u8x16_narrow_i16x8(form_bits, form_bits), 0));
      uint64_t flags;
      if (m == 8) {
        std::memcpy(&flags, flag_bytes + i, 8);
      } else {
        flags = load_partial(flag_bytes + i, m);
      }
      const uint64_t out = narrowed | (~flags >> 7 & kOnes) | overlap;
      if (m == 8) {
        std::memcpy(flags_out + i, &out, 8);
      } else {
        store_partial(flags_out + i, out, m);
      }
    }
  }
  // The y bytes behind the x bytes, sixteen at a time (a glyph's few dozen
  // bytes are not worth memory.copy's call out of the module): the last
  // store may pass their end by up to fifteen bytes, within the slack, and
  // its load stays within y_scratch's.
  const size_t y_size = static_cast<size_t>(y_out - y_scratch);
  for (size_t k = 0; k < y_size; k += 16) wasm_v128_store(x_out + k, wasm_v128_load(y_scratch + k));
  p.end = x_out + y_size;
  if (count != 0) p.set_bounds(lowest(x_lowest), lowest(y_lowest), highest(x_highest), highest(y_highest));
}

}  // namespace

extern const PointLoopEntry kSimd128PointLoop = point_loop_entry<PointLoopParts<count_point_data, point_loop>>(SimdLevel::Simd128);

}  // namespace unwoff2

#endif  // UNWOFF2_HAVE_WASM_SIMD_LOOPS
