// The point loop in AVX-512, sixteen points a round, one 32-bit lane each.
//
// A round loads the sixteen flags and the (at most 64) bytes of their data,
// works out where each point's data start from the running sum of their
// sizes, and moves each point's four bytes into its lane in one byte
// permutation. Per-row constants come from 128-byte tables, one permutation
// each: the signs with the data sizes, and the shifts and the bases by pair
// of rows, both bytes of a pair's at once. The deltas are summed into
// coordinates across the lanes (for the bounds), and each delta is written
// in its form (none, one byte, two bytes) by compressing the bytes that the
// forms keep. A round's deltas are worked out while the round before is
// still writing. The points past a multiple of sixteen go first, in a round
// of fewer whose flag load is masked to its points and whose lanes past
// them come out as deltas of 0. The data loads are masked to the bytes that
// exist, so nothing is read past the flags or the glyph stream, and nothing
// written past the flags.
#include "glyf/point_loop.h"

#if UNWOFF2_HAVE_AVX512_LOOPS

#include <array>
#include <cstdint>

#include <cstring>
#include <optional>
#include <span>

#include "base/avx512_intrinsics.h"
#include "base/big_endian.h"
#include "base/byte_buffer.h"
#include "base/result.h"
#include "glyf/glyf_streams.h"
#include "glyf/glyph.h"
#include "glyf/triplet_table.h"

namespace unwoff2 {

namespace {

// The rows' constants, in 128-byte tables that a round looks up with one
// byte permutation each. The rows come in pairs (2k, 2k + 1) that differ
// only in their signs, so that the tables of what a pair shares hold two
// bytes for each pair, at 2k and 2k + 1, both looked up at once: 32 less the
// bits of x and of y (0, 4, 8, 12 or 16), the shifts that bring them down
// from the top of a 32-bit word; and the bases of x and of y, without the
// sign (a negative delta is -(base + bits)), low byte first. The signs are
// read by row, with the data size, as its byte's top two bits.
inline constexpr uint8_t kDataBytes = 0x0F, kXNegative = 0x40, kYNegative = 0x80;

struct RowTables {
  alignas(64) std::array<uint8_t, 128> data_bytes_and_signs;  // by row
  alignas(64) std::array<uint8_t, 128> shifts, x_bases, y_bases;  // by pair
};

constexpr bool rows_pair_up() {
  for (size_t r = 0; r < 128; r += 2) {
    const Triplet &even = kTripletTable[r], &odd = kTripletTable[r + 1];
    if (even.data_bytes != odd.data_bytes || even.x_bits != odd.x_bits || even.y_bits != odd.y_bits ||
        even.delta_x != odd.delta_x || even.delta_y != odd.delta_y) {
      return false;
    }
  }
  return true;
}
static_assert(rows_pair_up());

constexpr RowTables make_row_tables() {
  RowTables t{};
  for (size_t r = 0; r < 128; ++r) {
    const Triplet& row = kTripletTable[r];
    t.data_bytes_and_signs[r] = static_cast<uint8_t>(row.data_bytes | (row.x_negative ? kXNegative : 0) |
                                                      (row.y_negative ? kYNegative : 0));
  }
  for (size_t r = 0; r < 128; r += 2) {
    const Triplet& pair = kTripletTable[r];
    t.shifts[r] = static_cast<uint8_t>(32 - pair.x_bits);
    t.shifts[r + 1] = static_cast<uint8_t>(32 - pair.y_bits);
    t.x_bases[r] = static_cast<uint8_t>(pair.delta_x);
    t.x_bases[r + 1] = static_cast<uint8_t>(pair.delta_x >> 8);
    t.y_bases[r] = static_cast<uint8_t>(pair.delta_y);
    t.y_bases[r + 1] = static_cast<uint8_t>(pair.delta_y >> 8);
  }
  return t;
}

constexpr RowTables kRowTables = make_row_tables();

// The constants of a round, each a whole vector (or mask) in memory. GCC
// builds a constant vector from an immediate once for each glyph and, with
// too many of them to keep in registers, stores most on the stack, for
// every glyph again. Read through a pointer it cannot follow (see
// point_loop), each is an operand in memory instead, read where it is used,
// and the masks are loaded rather than built again each round. The row
// tables stay plain constants: GCC keeps them in registers through a
// glyph, and read through the pointer they would be loaded each round.
template <class T>
constexpr std::array<uint8_t, 64> splat(T value) {
  std::array<uint8_t, 64> v{};
  for (size_t i = 0; i < 64; ++i) v[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * (i % sizeof(T))));
  return v;
}

struct RoundConstants {
  alignas(64) std::array<uint8_t, 64> row_bits = splat<uint8_t>(0x7F);
  alignas(64) std::array<uint8_t, 64> even_row_bits = splat<uint8_t>(0x7E);
  alignas(64) std::array<uint8_t, 64> data_bytes = splat<uint8_t>(kDataBytes);
  alignas(64) std::array<uint8_t, 64> off_curve = splat<uint8_t>(0x80);
  alignas(64) std::array<uint8_t, 64> byte_ones = splat<uint8_t>(1);
  // Byte 7 in the upper 8 bytes, 0 in the lower ones (index bit 7 clears).
  alignas(64) std::array<uint8_t, 64> first_total = [] {
    std::array<uint8_t, 64> v{};
    for (size_t i = 0; i < 64; ++i) v[i] = i % 16 < 8 ? 0x80 : 7;
    return v;
  }();
  alignas(64) std::array<uint8_t, 64> second_of_pair = splat<uint32_t>(0x0100);
  alignas(64) std::array<uint8_t, 64> low_byte = splat<uint32_t>(0xFF);
  alignas(64) std::array<uint8_t, 64> thirty_two = splat<uint32_t>(32);
  alignas(64) std::array<uint8_t, 64> big_endian = splat<uint32_t>(0x00010203);
  alignas(64) std::array<uint8_t, 64> x_short_vector = splat<uint16_t>(simple_flags::X_SHORT_VECTOR);
  alignas(64) std::array<uint8_t, 64> x_same_or_positive =
      splat<uint16_t>(simple_flags::X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR);
  alignas(64) std::array<uint8_t, 64> int16_max = splat<uint16_t>(INT16_MAX);
  alignas(64) std::array<uint8_t, 64> int16_min = splat<uint16_t>(static_cast<uint16_t>(INT16_MIN));
  __mmask64 pair_bytes = 0x3333333333333333;  // the low two bytes of each 32-bit lane
  __mmask32 second_blocks = 0xFF00FF00;       // the 16-bit lanes of the second and fourth 128-bit blocks
};

constexpr RoundConstants kRoundConstants{};

// p, which the compiler may no longer take for the constant it is.
template <class T>
inline const T* unfolded(const T* p) {
  asm("" : "+r"(p));
  return p;
}

UNWOFF2_TARGET_AVX512 inline __m512i load512(const std::array<uint8_t, 64>& v) { return _mm512_load_si512(v.data()); }
UNWOFF2_TARGET_AVX512 inline __m128i load128(const std::array<uint8_t, 64>& v) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(v.data()));
}

struct Table128 {
  __m512i low, high;
};

UNWOFF2_TARGET_AVX512 inline Table128 load_table(const std::array<uint8_t, 128>& t) {
  return {_mm512_load_si512(t.data()), _mm512_load_si512(t.data() + 64)};
}

// The table's two bytes for the pair in the low two bytes of each 32-bit
// lane (2k and 2k + 1 for pair k), the other two cleared.
UNWOFF2_TARGET_AVX512 inline __m512i look_up(const Table128& t, __m512i pairs, const RoundConstants& c) {
  return _mm512_maskz_permutex2var_epi8(c.pair_bytes, t.low, pairs, t.high);
}

// Within each half of 16-bit lanes (x in 0-15, y in 16-31), the sum of
// every lane up to this one: first within the 128-bit blocks, then each
// second block adds the last lane of the first.
UNWOFF2_TARGET_AVX512 inline __m512i running_sums(__m512i v, __m512i last_of_first_block, const RoundConstants& c) {
  v = _mm512_add_epi16(v, _mm512_bslli_epi128(v, 2));
  v = _mm512_add_epi16(v, _mm512_bslli_epi128(v, 4));
  v = _mm512_add_epi16(v, _mm512_bslli_epi128(v, 8));
  return _mm512_mask_add_epi16(v, c.second_blocks, v, _mm512_permutexvar_epi16(last_of_first_block, v));
}

// x_min, y_min, x_max, y_max from the 16-bit lanes of the bounds so far
// (x the low 16 lanes, y the high 16). The highest are complemented, which
// turns their maximum into a minimum, so that one reduction serves all
// four: first to 8 lanes of each in a 128-bit block of its own, then within
// the blocks.
UNWOFF2_TARGET_AVX512 inline std::array<int16_t, 4> bounds(__m512i lowest, __m512i highest) {
  const __m512i flipped = _mm512_ternarylogic_epi32(highest, highest, highest, 0x55);  // ~highest
  __m512i m = _mm512_min_epi16(_mm512_shuffle_i64x2(lowest, flipped, _MM_SHUFFLE(2, 0, 2, 0)),
                               _mm512_shuffle_i64x2(lowest, flipped, _MM_SHUFFLE(3, 1, 3, 1)));
  m = _mm512_min_epi16(m, _mm512_shuffle_epi32(m, _MM_PERM_BADC));
  m = _mm512_min_epi16(m, _mm512_shuffle_epi32(m, _MM_PERM_CDAB));
  m = _mm512_min_epi16(m, _mm512_ror_epi32(m, 16));
  alignas(64) int16_t lanes[32];
  _mm512_store_si512(lanes, m);
  return {lanes[0], lanes[8], static_cast<int16_t>(~lanes[16]), static_cast<int16_t>(~lanes[24])};
}

// The flag bits of the delta forms: y's are x's one place up, so that the
// bits of both come from x's, the y lanes' shifted.
static_assert(simple_flags::Y_SHORT_VECTOR == 2 * simple_flags::X_SHORT_VECTOR &&
              simple_flags::Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR ==
                  2 * simple_flags::X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR);

// The glyf flags of sixteen points' deltas (x in the 16-bit lanes 0-15, y
// in 16-31, 0 past the last point, which keeps no bytes), as masks of
// the same lanes, and their bytes: the x bytes written at x_out, which
// moves past them, the y bytes returned with their count.
struct Deltas {
  __mmask32 short_vector;
  __mmask32 same_or_positive;
  __m256i y_bytes;
  uint32_t y_count;
};

UNWOFF2_TARGET_AVX512 inline Deltas write_deltas(__m512i d, uint8_t*& x_out) {
  const __m512i magnitude = _mm512_abs_epi16(d);  // -32768 stays 0x8000, unsigned 32768
  const __mmask32 nonzero = _mm512_test_epi16_mask(magnitude, magnitude);
  const __m512i high_bytes = _mm512_srli_epi16(magnitude, 8);
  const __mmask32 is_long = _mm512_test_epi16_mask(high_bytes, high_bytes);
  const __mmask32 negative = _mm512_movepi16_mask(d);

  // A short delta's byte is its magnitude; a long one's two bytes are the
  // delta, high byte first: each lane's two bytes in memory order.
  const __m512i pairs = _mm512_mask_mov_epi16(magnitude, is_long, _mm512_shldi_epi16(d, d, 8));
  // Byte 2i is kept when delta i is not 0 (either byte of its magnitude is
  // not), byte 2i + 1 when it is long (the high byte is not 0).
  const __m512i either = _mm512_or_si512(magnitude, high_bytes);
  const __mmask64 keep = _mm512_test_epi8_mask(either, either);
  const auto x_keep = static_cast<__mmask32>(keep), y_keep = static_cast<__mmask32>(keep >> 32);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(x_out),
                      _mm256_maskz_compress_epi8(x_keep, _mm512_castsi512_si256(pairs)));
  x_out += _mm_popcnt_u32(x_keep);
  return {static_cast<__mmask32>(nonzero & ~is_long), static_cast<__mmask32>(~is_long & ~negative),
          _mm256_maskz_compress_epi8(y_keep, _mm512_extracti64x4_epi64(pairs, 1)),
          static_cast<uint32_t>(_mm_popcnt_u32(y_keep))};
}

// One byte a point, and one more from row 84 on, from 120 on and from 124
// on: counted 64 flags at a time.
UNWOFF2_TARGET_AVX512 inline __attribute__((always_inline)) uint64_t count_point_data(const uint8_t* flags,
                                                                                       size_t count) {
  uint64_t size = count;
  for (size_t i = 0; i < count; i += 64) {
    const size_t n = count - i < 64 ? count - i : 64;
    const __mmask64 lanes = _bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(n));
    const __m512i rows = _mm512_and_si512(_mm512_maskz_loadu_epi8(lanes, flags + i), _mm512_set1_epi8(0x7F));
    size += static_cast<uint64_t>(_mm_popcnt_u64(_mm512_cmpgt_epi8_mask(rows, _mm512_set1_epi8(83))) +
                                  _mm_popcnt_u64(_mm512_cmpgt_epi8_mask(rows, _mm512_set1_epi8(119))) +
                                  _mm_popcnt_u64(_mm512_cmpgt_epi8_mask(rows, _mm512_set1_epi8(123))));
  }
  return size;
}

UNWOFF2_TARGET_AVX512 inline __attribute__((always_inline)) void point_loop(PointLoop& p) {
  using namespace simple_flags;
  const Table128 data_bytes = load_table(kRowTables.data_bytes_and_signs), shifts = load_table(kRowTables.shifts);
  const Table128 x_bases = load_table(kRowTables.x_bases), y_bases = load_table(kRowTables.y_bases);
  // Lane i's four bytes are the point's data, big-endian: from its start
  // offset (spread to the lane's bytes), bytes +3, +2, +1, +0.
  alignas(64) static constexpr std::array<uint8_t, 64> kSpread = [] {
    std::array<uint8_t, 64> s{};
    for (size_t i = 0; i < 64; ++i) s[i] = static_cast<uint8_t>(i / 4);
    return s;
  }();
  const __m512i spread = _mm512_load_si512(kSpread.data());
  const RoundConstants& c = *unfolded(&kRoundConstants);
  const __m128i overlap = _mm_set1_epi8(static_cast<char>(p.overlap));

  // Locals, not p's fields: the stores below could alias those.
  const uint8_t* const flag_bytes = p.flags;
  const uint32_t count = p.count;
  uint8_t* const flags_out = p.flags_out;
  const uint8_t* data = p.data;
  const uint8_t* const data_end = p.data_end;
  uint8_t* x_out = p.x_out;
  uint8_t* const y_scratch = p.y_scratch;
  uint8_t* y_out = y_scratch;
  // The last point's coordinates so far, x in every lane of the low half, y
  // in every lane of the high half.
  __m512i previous = _mm512_setzero_si512();
  __m256i y_last = _mm256_setzero_si256();
  uint32_t y_last_count = 0;
  alignas(64) static constexpr std::array<uint16_t, 32> kLastOfFirstBlock = [] {
    std::array<uint16_t, 32> s{};
    for (size_t i = 0; i < 32; ++i) s[i] = i < 16 ? 7 : 23;
    return s;
  }();
  alignas(64) static constexpr std::array<uint16_t, 32> kLastOfHalf = [] {
    std::array<uint16_t, 32> s{};
    for (size_t i = 0; i < 32; ++i) s[i] = i < 16 ? 15 : 31;
    return s;
  }();
  // The low 16 bits of each 32-bit lane of two vectors, the first's in the
  // low half.
  alignas(64) static constexpr std::array<uint16_t, 32> kLowWords = [] {
    std::array<uint16_t, 32> s{};
    for (size_t i = 0; i < 32; ++i) s[i] = static_cast<uint16_t>(2 * i);
    return s;
  }();
  const __m512i low_words = _mm512_load_si512(kLowWords.data());
  const __m512i last_of_first_block = _mm512_load_si512(kLastOfFirstBlock.data());
  const __m512i last_of_half = _mm512_load_si512(kLastOfHalf.data());
  // The coordinates' bounds so far, as 16-bit lanes: x in the low 16, y in
  // the high 16.
  __m512i lowest = load512(c.int16_max), highest = load512(c.int16_min);
  // A round of points i to i + n - 1: n is 16 but in a first round of
  // fewer (the points past a multiple of 16), whose lanes past the n-th
  // are cleared. Each part below is inlined for the full rounds, where
  // every mask of the lanes folds away, and for that first one.
  //
  // A round is taken in two parts, its deltas and then what it writes, and
  // the next round's deltas are worked out before this round's writes: the
  // two do not wait for each other, so that the CPU can run them side by
  // side rather than holding a whole round's long chain (from the flags to
  // the stores) in flight before the next can start.
  struct RoundDeltas {
    __m512i d;
    __m128i flags;
  };
  auto deltas_of = [&](uint32_t i, uint32_t n) __attribute__((target(UNWOFF2_AVX512_TARGET_STRING), always_inline)) {
    const auto lanes = static_cast<__mmask16>(n == 16 ? 0xFFFF : _bzhi_u32(0xFFFF, n));
    const __m128i flags = n == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(flag_bytes + i))
                                  : _mm_maskz_loadu_epi8(lanes, flag_bytes + i);
    const __m128i rows = _mm_and_si128(flags, load128(c.row_bits));

    // The points' data sizes, whose running sum gives the offsets, and
    // their signs.
    const __m512i rows512 = _mm512_zextsi128_si512(rows);
    const __m128i sizes_and_signs =
        _mm512_castsi512_si128(_mm512_permutex2var_epi8(data_bytes.low, rows512, data_bytes.high));
    const __m128i all_sizes = _mm_and_si128(sizes_and_signs, load128(c.data_bytes));
    const __m128i sizes = n == 16 ? all_sizes : _mm_maskz_mov_epi8(lanes, all_sizes);
    static_assert(kXNegative == 0x40 && kYNegative == 0x80);
    const __mmask16 x_negative = _mm_movepi8_mask(_mm_add_epi8(sizes_and_signs, sizes_and_signs));
    const __mmask16 y_negative = _mm_movepi8_mask(sizes_and_signs);
    // Within each 8 bytes by one multiplication (no byte carries: sizes are
    // at most 4), then the first 8's total added to the second 8.
    __m128i ends = _mm_mullo_epi64(sizes, load128(c.byte_ones));
    ends = _mm_add_epi8(ends, _mm_shuffle_epi8(ends, load128(c.first_total)));
    const __m128i starts = _mm_sub_epi8(ends, sizes);
    const uint32_t used = static_cast<uint32_t>(_mm_extract_epi8(ends, 15));

    const uint64_t left = static_cast<uint64_t>(data_end - data);
    const __mmask64 readable = left >= 64 ? ~uint64_t{0} : _bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(left));
    const __m512i bytes = _mm512_maskz_loadu_epi8(readable, data);
    const __m512i index =
        _mm512_add_epi8(_mm512_permutexvar_epi8(spread, _mm512_zextsi128_si512(starts)), load512(c.big_endian));
    const __m512i word = _mm512_permutexvar_epi8(index, bytes);
    data += used;

    // Each point's pair of rows in the low two bytes of its lane: 2k, 2k + 1.
    // (The upper two hold 2k too: the shifts' look-up clears what they
    // find, and of the bases only the low 16 bits are kept.)
    const __m128i even_rows = _mm_and_si128(flags, load128(c.even_row_bits));
    const __m512i pairs = _mm512_or_si512(_mm512_permutexvar_epi8(spread, _mm512_zextsi128_si512(even_rows)),
                                          load512(c.second_of_pair));
    // x takes the word's top bits, y the bits right below: shifted down by
    // 32 less their count (a shift by 32, for no bits, gives 0). The delta
    // is the base plus those bits, negated for a negative row. Only the low
    // 16 bits of each lane are kept.
    const __m512i both_shifts = look_up(shifts, pairs, c);
    const __m512i x_shift = _mm512_and_si512(both_shifts, load512(c.low_byte));
    const __m512i x_bits = _mm512_srlv_epi32(word, x_shift);
    const __m512i x_bits_count = _mm512_sub_epi32(load512(c.thirty_two), x_shift);
    const __m512i y_bits = _mm512_srlv_epi32(_mm512_sllv_epi32(word, x_bits_count), _mm512_srli_epi32(both_shifts, 8));
    const __m512i x = _mm512_add_epi32(_mm512_permutex2var_epi8(x_bases.low, pairs, x_bases.high), x_bits);
    const __m512i y = _mm512_add_epi32(_mm512_permutex2var_epi8(y_bases.low, pairs, y_bases.high), y_bits);
    const __m512i dx = _mm512_mask_sub_epi32(x, x_negative, _mm512_setzero_si512(), x);
    const __m512i dy = _mm512_mask_sub_epi32(y, y_negative, _mm512_setzero_si512(), y);

    // Lanes past the last point get a delta of 0: they repeat the last
    // point's coordinates (which leaves the bounds as they are) and keep no
    // bytes; their flags are not stored.
    const __mmask32 points = static_cast<__mmask32>(lanes) | static_cast<__mmask32>(lanes) << 16;
    const __m512i d = n == 16 ? _mm512_permutex2var_epi16(dx, low_words, dy)
                              : _mm512_maskz_permutex2var_epi16(points, dx, low_words, dy);
    return RoundDeltas{d, flags};
  };
  // The rest of round i: from its deltas to its bytes and flags.
  auto finish = [&](uint32_t i, uint32_t n, RoundDeltas deltas)
                    __attribute__((target(UNWOFF2_AVX512_TARGET_STRING), always_inline)) {
    const __m512i d = deltas.d;
    const __m128i flags = deltas.flags;
    const __m512i coordinates = _mm512_add_epi16(running_sums(d, last_of_first_block, c), previous);
    lowest = _mm512_min_epi16(lowest, coordinates);
    highest = _mm512_max_epi16(highest, coordinates);
    previous = _mm512_permutexvar_epi16(last_of_half, coordinates);

    const Deltas f = write_deltas(d, x_out);
    // The y bytes wait in scratch, but those of the round before only: the
    // last round's go straight behind the x bytes at the end, and are not
    // read back right after being stored. Before the first round there are
    // none, and their store of 32 zero bytes moves y_out by 0.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y_out), y_last);
    y_out += y_last_count;
    y_last = f.y_bytes;
    y_last_count = f.y_count;
    // Each point's flag byte: the on-curve bit (the inverse of the
    // stream's bit 7) and the overlap flag, and the bits of its x and y
    // forms, set in 16-bit lanes as x's and narrowed to bytes after the y
    // lanes' are shifted up and added to the x lanes' (the bits are
    // distinct, so adding sets them).
    __m128i out = _mm_or_si128(_mm_srli_epi16(_mm_andnot_si128(flags, load128(c.off_curve)), 7),
                               overlap);
    __m512i forms = _mm512_maskz_mov_epi16(f.short_vector, load512(c.x_short_vector));
    forms = _mm512_mask_add_epi16(forms, f.same_or_positive, forms,
                                  load512(c.x_same_or_positive));
    const __m256i both = _mm256_add_epi16(_mm512_castsi512_si256(forms),
                                          _mm256_slli_epi16(_mm512_extracti64x4_epi64(forms, 1), 1));
    out = _mm_or_si128(out, _mm256_cvtepi16_epi8(both));
    // All sixteen stored but in a glyph of fewer than sixteen points: in a
    // first round of fewer, the flags past the n-th are stored over by the
    // next round's.
    if (n == 16 || count >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(flags_out + i), out);
    } else {
      _mm_mask_storeu_epi8(flags_out, static_cast<__mmask16>(_bzhi_u32(0xFFFF, n)), out);
    }
  };
  uint32_t i = count % 16;
  RoundDeltas current{};
  if (i != 0) {
    const RoundDeltas first = deltas_of(0, i);
    if (i < count) current = deltas_of(i, 16);
    finish(0, i, first);
  } else if (count != 0) {
    current = deltas_of(0, 16);
  }
  if (i < count) {
    for (; i + 16 < count; i += 16) {
      const RoundDeltas next = deltas_of(i + 16, 16);
      finish(i, 16, current);
      current = next;
    }
    finish(i, 16, current);
  }
  // The y bytes behind the x bytes, 32 at a time into the slack, then the
  // last round's.
  const size_t y_size = static_cast<size_t>(y_out - y_scratch);
  for (size_t k = 0; k < y_size; k += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x_out + k),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y_scratch + k)));
  }
  if (count != 0) _mm256_storeu_si256(reinterpret_cast<__m256i*>(x_out + y_size), y_last);
  p.end = x_out + y_size + y_last_count;
  if (count != 0) {
    const std::array<int16_t, 4> b = bounds(lowest, highest);
    p.set_bounds(b[0], b[1], b[2], b[3]);
  }
}

}  // namespace

}  // namespace unwoff2

// The glyph loop around the vector point loop, compiled for AVX-512 as a
// whole. Everything it uses from other headers was included above, outside
// the target.
UNWOFF2_BEGIN_AVX512_CODE

#include "glyf/glyph_loop.h"

namespace unwoff2 {

namespace {

// A glyph's instructions, 64 bytes at a time and the last part masked: no
// call for the few dozen bytes.
inline void copy_instructions(uint8_t* to, const uint8_t* from, size_t n) {
  for (; n > 64; n -= 64, to += 64, from += 64) _mm512_storeu_si512(to, _mm512_loadu_si512(from));
  const __mmask64 last = _bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(n));
  _mm512_mask_storeu_epi8(to, last, _mm512_maskz_loadu_epi8(last, from));
}

}  // namespace

extern const PointLoopEntry kAvx512PointLoop =
    point_loop_entry<PointLoopParts<count_point_data, point_loop, copy_instructions>>(SimdLevel::Avx512);

}  // namespace unwoff2

UNWOFF2_END_AVX512_CODE

#endif  // UNWOFF2_HAVE_AVX512_LOOPS
