// The point loop in AVX2, eight points a round, one 32-bit lane each.
//
// A round reads the eight flags as one 64-bit word and works out each
// point's data size and start from them there (a running sum of bytes by
// one multiplication). The (at most 32) bytes of the round's data are read
// as two 16-byte halves, the second from the fifth point's start, so that
// one byte shuffle within each half moves every point's four bytes into its
// lane. Per-row constants come from a table indexed by the flag byte, a
// point at a time. The deltas, x in the low and y in the high 16 bits of
// each lane, are summed into coordinates (for the bounds); the bytes each
// keeps (none, one or two) are packed four points at a time by a shuffle
// looked up from which bytes are kept. A round's deltas are worked out
// while the round before is still writing. The points past a multiple of
// eight go first, in a round of fewer that reads its flags without passing
// the last and whose lanes past its last point come out as deltas of 0; it
// stores eight flags, the rest stored over by what follows. Nothing is read
// past the flags or the glyph stream (a round near the stream's end reads
// a copy), and nothing written past the flags.
#include "glyf/point_loop.h"

#include "base/cpu.h"

#if UNWOFF2_HAVE_AVX2_LOOPS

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
#include "glyf/point_bytes.h"
#include "glyf/triplet_table.h"
#include "sfnt/table_fields.h"

namespace unwoff2 {

namespace {

using namespace point_bytes;

// Per triplet row, one 32-bit word of shifts and signs: bits 0-7 the shift
// that brings x down from the top of the point's 32-bit word (32 less its
// bits: 32 for none, which gives 0), bits 16-23 the one that brings y, once
// at the top, down into the word's upper 16 bits (16 less its bits); bit 15
// set for a negative x and bit 31 for a negative y, and bit 24 always, so
// that each 16-bit half is negative for a negative delta and above 0 for
// any other (the sign that a 16-bit sign operation takes).
// And one word of bases, x in the low and y in the high 16 bits, which
// carry the row's sign (a negative delta is -(bits + base), that is -base
// less the bits), as 16-bit two's complement.
// Both words of a row in one 64-bit entry, the shifts in the low half;
// indexed by the whole flag byte, so that the flags index it as they are.
constexpr std::array<uint64_t, 256> make_row_codes() {
  std::array<uint64_t, 256> t{};
  for (size_t f = 0; f < 256; ++f) {
    const Triplet& row = kTripletTable[f & 0x7F];
    const uint32_t shifts = static_cast<uint32_t>(32 - row.x_bits) |
                            static_cast<uint32_t>(16 - row.y_bits) << 16 |
                            (row.x_negative ? 0x8000u : 0u) | (row.y_negative ? 0x80000000u : 0u) | 0x01000000u;
    const auto x_base = static_cast<uint16_t>(row.x_negative ? -row.delta_x : row.delta_x);
    const auto y_base = static_cast<uint16_t>(row.y_negative ? -row.delta_y : row.delta_y);
    t[f] = shifts | uint64_t{x_base} << 32 | uint64_t{y_base} << 48;
  }
  return t;
}

alignas(64) constexpr std::array<uint64_t, 256> kRowCodes = make_row_codes();
// The lanes past a glyph's last point take flag 0 and zero bits, and need
// its bases to be 0 for their deltas to be.
static_assert(kRowCodes[0] >> 32 == 0);



// Entries a and b of a table of 64-bit words, in the low and high half.
UNWOFF2_TARGET_AVX2 inline __m128i load_pair(const std::array<uint64_t, 256>& t, size_t a, size_t b) {
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t[a]))),
                                       reinterpret_cast<const double*>(&t[b])));
}

UNWOFF2_TARGET_AVX2 inline __m128i load_128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The smallest of the 16-bit lanes of v at even and at odd positions, or
// with kMax the largest.
template <bool kMax>
UNWOFF2_TARGET_AVX2 inline std::array<int16_t, 2> reduce(__m256i v) {
  auto pick = [](__m128i a, __m128i b) { return kMax ? _mm_max_epi16(a, b) : _mm_min_epi16(a, b); };
  __m128i m = pick(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = pick(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = pick(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  return {static_cast<int16_t>(_mm_extract_epi16(m, 0)), static_cast<int16_t>(_mm_extract_epi16(m, 1))};
}

// Flags i to i + 7 of count as a word, the bytes past the last flag 0; never
// read past the last flag: a last round of fewer than eight takes the
// eight that end with it, and a glyph of fewer than eight points is read
// in two overlapping pieces.
inline uint64_t load_flags(const uint8_t* flags, size_t count, size_t i) {
  const size_t n = count - i;
  uint64_t word;
  if (n >= 8) {
    std::memcpy(&word, flags + i, 8);
    return word;
  }
  if (count >= 8) {
    std::memcpy(&word, flags + count - 8, 8);
    return word >> (64 - 8 * n);
  }
  // i is 0 here.
  if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, flags, 4);
    std::memcpy(&last, flags + n - 4, 4);
    return first | uint64_t{last} << (8 * (n - 4));
  }
  return flags[0] | uint64_t{flags[n / 2]} << (8 * (n / 2)) | uint64_t{flags[n - 1]} << (8 * (n - 1));
}

// Stores the low bytes of `out` as the flags of a glyph of n (1 to 7)
// points, without writing past the last: in two overlapping pieces.
inline void store_few_flags(uint8_t* flags, size_t n, uint64_t out) {
  if (n >= 4) {
    const auto first = static_cast<uint32_t>(out), last = static_cast<uint32_t>(out >> (8 * (n - 4)));
    std::memcpy(flags, &first, 4);
    std::memcpy(flags + n - 4, &last, 4);
    return;
  }
  flags[0] = static_cast<uint8_t>(out);
  flags[n / 2] = static_cast<uint8_t>(out >> (8 * (n / 2)));
  flags[n - 1] = static_cast<uint8_t>(out >> (8 * (n - 1)));
}

// The data bytes past its first that each of the flags in `flags` takes, a
// byte each. A row's count changes only at multiples of 4 (84, 120, 124),
// all of them from row 64 on: row / 4 less 16 (0 below row 64) indexes a
// 16-byte table.
alignas(16) constexpr std::array<uint8_t, 16> kExtraDataBytesFromRow64 = [] {
  std::array<uint8_t, 16> t{};
  for (uint32_t k = 0; k < 16; ++k) t[k] = static_cast<uint8_t>(data_bytes_of_row(64 + 4 * k) - 1);
  return t;
}();
static_assert([] {
  for (uint32_t row = 0; row < 128; ++row) {
    const uint32_t k = row / 4 < 16 ? 0 : row / 4 - 16;
    if (kExtraDataBytesFromRow64[k] + 1u != data_bytes_of_row(row)) return false;
  }
  return true;
}());

UNWOFF2_TARGET_AVX2 inline __m256i extra_of_32(__m256i flags) {
  const __m256i table =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kExtraDataBytesFromRow64.data())));
  const __m256i quarter_rows = _mm256_and_si256(_mm256_srli_epi16(flags, 2), _mm256_set1_epi8(0x1F));
  return _mm256_shuffle_epi8(table, _mm256_subs_epu8(quarter_rows, _mm256_set1_epi8(16)));
}
UNWOFF2_TARGET_AVX2 inline __m128i extra_of_16(__m128i flags) {
  const __m128i table = _mm_load_si128(reinterpret_cast<const __m128i*>(kExtraDataBytesFromRow64.data()));
  const __m128i quarter_rows = _mm_and_si128(_mm_srli_epi16(flags, 2), _mm_set1_epi8(0x1F));
  return _mm_shuffle_epi8(table, _mm_subs_epu8(quarter_rows, _mm_set1_epi8(16)));
}

// 32 bytes of 0 then 32 of 0xFF: the 32 from offset k (up to 32) keep the
// last k bytes of a 32-byte vector, and the 16 from offset k (16 to 31) the
// last k - 16 of a 16-byte one.
alignas(64) constexpr std::array<uint8_t, 64> kLastBytes = [] {
  std::array<uint8_t, 64> t{};
  for (size_t k = 32; k < 64; ++k) t[k] = 0xFF;
  return t;
}();

UNWOFF2_TARGET_AVX2 inline __attribute__((always_inline)) uint64_t count_point_data(const uint8_t* flags,
                                                                                     size_t count) {
  // One byte a point and the extra ones, summed by vpsadbw: 32 flags at a
  // time, the last fewer than 32 from the 32 that end with the last flag,
  // those counted before masked off; a glyph of fewer points 16 at a time
  // likewise, or 8 at a time in a 64-bit word.
  uint64_t extra = 0;
  if (count >= 32) {
    __m256i sums = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
      const __m256i bytes = extra_of_32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(flags + i)));
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
    }
    if (i < count) {
      const __m256i bytes = extra_of_32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(flags + count - 32)));
      const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLastBytes.data() + (count - i)));
      sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_and_si256(bytes, keep), _mm256_setzero_si256()));
    }
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    extra = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
  } else if (count >= 16) {
    const __m128i first = extra_of_16(load_128(flags));
    const __m128i keep = load_128(kLastBytes.data() + count);
    const __m128i last = _mm_and_si128(extra_of_16(load_128(flags + count - 16)), keep);
    const __m128i sums = _mm_sad_epu8(_mm_add_epi8(first, last), _mm_setzero_si128());
    extra = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums))));
  } else {
    // Row 0, past the last flag, takes no extra byte.
    for (size_t i = 0; i < count; i += 8) extra += (extra_data_bytes(load_flags(flags, count, i) & kLow7) * kOnes) >> 56;
  }
  return count + extra;
}

UNWOFF2_TARGET_AVX2 inline __attribute__((always_inline)) void point_loop(PointLoop& p) {
  using namespace simple_flags;
  // Lane k's four bytes are point k's data, big-endian: from its start
  // (spread to the lane's bytes), bytes +3, +2, +1, +0. The upper half's
  // starts count from the fifth point's.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                          4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
  const __m256i big_endian = _mm256_set1_epi32(0x00010203);
  // Byte 2 of each 32-bit lane, the others cleared.
  const __m256i third_byte = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1,  //
                                              2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
  // Within each half, the x deltas of its four points, then the y ones,
  // each delta's two bytes swapped.
  const __m256i x_then_y = _mm256_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14,  //
                                            1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14);
  // Within each half of the zero tests' bytes (its eight deltas, x and y in
  // turn) followed by the narrow tests' bytes: the two tests of its four x
  // deltas, then of the y ones, in the order of the deltas' bytes.
  const __m256i tests_x_then_y = _mm256_setr_epi8(0, 8, 2, 10, 4, 12, 6, 14, 1, 9, 3, 11, 5, 13, 7, 15,  //
                                                  0, 8, 2, 10, 4, 12, 6, 14, 1, 9, 3, 11, 5, 13, 7, 15);
  // The low byte of each lane, to the front of its half.
  const __m256i low_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                             0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i short_bits = _mm256_set1_epi32(X_SHORT_VECTOR | Y_SHORT_VECTOR << 16);
  const __m256i same_bits =
      _mm256_set1_epi32(X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR | Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR << 16);
  // 8 added to the pack shuffles of the y bytes, which are the upper eight
  // of each half.
  const __m256i upper_eight = _mm256_setr_epi64x(0, 0x0808080808080808, 0, 0x0808080808080808);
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
  // The last point's coordinates so far, in every lane; and their bounds
  // so far (x in the even 16-bit lanes, y in the odd ones).
  __m256i previous = _mm256_setzero_si256();
  __m256i lowest = _mm256_set1_epi16(INT16_MAX), highest = _mm256_set1_epi16(INT16_MIN);
  // The round before's y bytes, the first four points' and the last four's,
  // and its kept bytes, which count them (none before the first round).
  __m128i y_first = _mm_setzero_si128(), y_second = _mm_setzero_si128();
  uint32_t kept_before = 0;
  // A round of points i to i + n - 1: n is 8 but in a first round of
  // fewer (the points past a multiple of 8), where the flags past the n-th
  // are 0 and their lanes are cleared. Each part below is inlined for the
  // full rounds, where every test of n folds away, and for that first one.
  //
  // A round is taken in two parts, its deltas and then what it writes, and
  // the next round's deltas are worked out before this round's writes: the
  // two do not wait for each other, so that the CPU can run them side by
  // side rather than holding a whole round's long chain (from the flags to
  // the stores) in flight before the next can start.
  struct Deltas {
    __m256i d;
    uint64_t flags;
  };
  auto deltas_of = [&](uint32_t i, uint32_t n) __attribute__((target(UNWOFF2_AVX2_TARGET_STRING), always_inline)) {
    // A full round's flags in one load, and a first round's of a glyph of
    // 8 points or more too, the flags past the n-th cleared.
    uint64_t flags;
    if (n == 8) {
      std::memcpy(&flags, flag_bytes + i, 8);
    } else if (count >= 8) {
      std::memcpy(&flags, flag_bytes, 8);
      flags = _bzhi_u64(flags, 8 * n);
    } else {
      flags = load_flags(flag_bytes, count, 0);
    }
    // The flag bytes that index the rows' table: the flags themselves, or
    // in a first round of fewer than eight, a copy of the word.
    alignas(8) uint8_t flags_copy[8];
    const uint8_t* row_of = flag_bytes + i;
    if (n < 8) {
      std::memcpy(flags_copy, &flags, 8);
      row_of = flags_copy;
    }
    const uint64_t rows = flags & kLow7;
    // The points' data sizes, 0 past the last point; their running sum
    // gives the ends, and the starts.
    const uint64_t points = n == 8 ? ~uint64_t{0} : _bzhi_u64(~uint64_t{0}, 8 * n);
    const uint64_t sizes = (kOnes + extra_data_bytes(rows)) & points;
    const uint64_t ends = sizes * kOnes;
    const uint64_t starts = ends - sizes;
    const auto fifth = static_cast<uint32_t>(starts >> 32) & 0xFF;

    const uint8_t* from = data;
    alignas(16) uint8_t last[32];
    if (data_end - data < 32) {
      std::memset(last, 0, sizeof(last));
      std::memcpy(last, data, static_cast<size_t>(data_end - data));
      from = last;
    }
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(load_128(from)), load_128(from + fifth), 1);
    // Lanes past the last point read 0x80, which the byte shuffle reads as
    // a zero byte: with their flags 0 (row 0, whose only base is 0), their
    // deltas are 0. They repeat the last point's coordinates (which leaves
    // the bounds as they are) and keep no bytes; their flags are not
    // stored.
    const uint64_t half_starts =
        (starts - (uint64_t{fifth} * 0x01010101u << 32)) | (~points & 0x8080808080808080u);
    const __m256i index =
        _mm256_add_epi8(_mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<int64_t>(half_starts)), spread), big_endian);
    const __m256i word = _mm256_shuffle_epi8(bytes, index);
    data += ends >> 56;

    // x takes the word's top bits, shifted down by 32 less their count; y
    // the bits right below, shifted up past x's and then down by 16 less
    // their count, into the upper 16 bits (what lies below them there is
    // the next points' data, which the blend of the two halves drops). The
    // delta is the signed base plus those bits, or less them for a negative
    // row (one sign operation, which the row's shifts word steers): x in the
    // low 16 bits of each lane, y in the high ones.
    // Each row's shifts and bases, loaded one row at a time straight into
    // vector registers (cheaper than a gather on most CPUs, and than moving
    // them over from general registers): rows 0, 1, 4, 5 in one vector and
    // 2, 3, 6, 7 in the other, so that one shuffle of the two gives the
    // shifts in point order and one the bases.
    const __m256i rows_0145 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(load_pair(kRowCodes, row_of[0], row_of[1])), load_pair(kRowCodes, row_of[4], row_of[5]), 1);
    const __m256i rows_2367 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(load_pair(kRowCodes, row_of[2], row_of[3])), load_pair(kRowCodes, row_of[6], row_of[7]), 1);
    const __m256i code = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(rows_0145), _mm256_castsi256_ps(rows_2367), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i base = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(rows_0145), _mm256_castsi256_ps(rows_2367), _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i x_shift = _mm256_and_si256(code, _mm256_set1_epi32(0xFF));
    const __m256i past_x = _mm256_sub_epi32(_mm256_set1_epi32(32), x_shift);
    const __m256i y_shift = _mm256_shuffle_epi8(code, third_byte);
    const __m256i x_bits = _mm256_srlv_epi32(word, x_shift);
    const __m256i y_bits = _mm256_srlv_epi32(_mm256_sllv_epi32(word, past_x), y_shift);
    const __m256i bits = _mm256_blend_epi16(x_bits, y_bits, 0xAA);
    return Deltas{_mm256_add_epi16(base, _mm256_sign_epi16(bits, code)), flags};
  };
  // The rest of round i: from its deltas to its bytes and flags.
  auto finish = [&](uint32_t i, uint32_t n, Deltas deltas)
                    __attribute__((target(UNWOFF2_AVX2_TARGET_STRING), always_inline)) {
    const __m256i d = deltas.d;
    const uint64_t flags = deltas.flags;

    // The coordinates: the running sum of the deltas within each half,
    // then the lower half's last added to the upper half, and the last
    // point of the round before to all.
    // The round's total, the sum of both halves' last, is added to the last
    // point's in every lane for the next round, apart from the sums.
    __m256i sum = _mm256_add_epi16(d, _mm256_slli_si256(d, 4));
    sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 8));
    const __m256i carry = _mm256_shuffle_epi32(sum, _MM_SHUFFLE(3, 3, 3, 3));
    sum = _mm256_add_epi16(sum, _mm256_permute2x128_si256(carry, carry, 0x08));
    const __m256i coordinates = _mm256_add_epi16(sum, previous);
    lowest = _mm256_min_epi16(lowest, coordinates);
    highest = _mm256_max_epi16(highest, coordinates);
    previous = _mm256_add_epi16(previous, _mm256_add_epi16(carry, _mm256_permute2x128_si256(carry, carry, 0x01)));

    // A delta of -255 to 255 keeps its magnitude's byte (none for 0), any
    // other its two bytes, high byte first: each lane's two bytes, swapped,
    // in memory order. -32768's magnitude stays 0x8000, which is long.
    const __m256i magnitude = _mm256_abs_epi16(d);
    const __m256i zero = _mm256_cmpeq_epi16(d, _mm256_setzero_si256());
    const __m256i narrow = _mm256_cmpeq_epi16(_mm256_srli_epi16(magnitude, 8), _mm256_setzero_si256());
    const __m256i pairs = _mm256_shuffle_epi8(_mm256_blendv_epi8(d, _mm256_slli_epi16(magnitude, 8), narrow), x_then_y);
    // The dropped bytes: the first when the delta is 0, the second when it
    // is narrow; bit k of `kept` says whether byte k is kept, for x0-3, y0-3,
    // x4-7, y4-7, eight bits each.
    const auto kept = ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_shuffle_epi8(_mm256_packs_epi16(zero, narrow), tests_x_then_y)));
    const __m256i pack = _mm256_or_si256(
        _mm256_inserti128_si256(_mm256_castsi128_si256(load_pair(kPack, kept & 0xFF, kept >> 8 & 0xFF)),
                                load_pair(kPack, kept >> 16 & 0xFF, kept >> 24), 1),
        upper_eight);
    const __m256i packed = _mm256_shuffle_epi8(pairs, pack);
    const __m128i first = _mm256_castsi256_si128(packed), second = _mm256_extracti128_si256(packed, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x_out), first);
    x_out += _mm_popcnt_u32(kept & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x_out), second);
    x_out += _mm_popcnt_u32(kept >> 16 & 0xFF);
    // The y bytes wait in scratch, but those of the round before only: the
    // last round's go straight behind the x bytes at the end, and are not
    // read back right after being stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y_out), y_first);
    y_out += _mm_popcnt_u32(kept_before >> 8 & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y_out), y_second);
    y_out += _mm_popcnt_u32(kept_before >> 24);
    y_first = _mm_unpackhi_epi64(first, first);
    y_second = _mm_unpackhi_epi64(second, second);
    kept_before = kept;

    // Each point's flag byte: the bits of its x and y forms (x's in the low
    // half of the lane, y's in the high one, folded into the low byte), the
    // on-curve bit (the inverse of the stream's bit 7) and the overlap flag.
    __m256i form_bits = _mm256_and_si256(
        _mm256_or_si256(_mm256_andnot_si256(zero, short_bits), _mm256_andnot_si256(_mm256_srai_epi16(d, 15), same_bits)),
        narrow);
    form_bits = _mm256_shuffle_epi8(_mm256_or_si256(form_bits, _mm256_srli_epi32(form_bits, 16)), low_bytes);
    const __m128i both_halves =
        _mm_unpacklo_epi32(_mm256_castsi256_si128(form_bits), _mm256_extracti128_si256(form_bits, 1));
    const uint64_t out =
        static_cast<uint64_t>(_mm_cvtsi128_si64(both_halves)) | (~flags >> 7 & kOnes) | overlap;
    // All eight stored but in a glyph of fewer than eight points: in a
    // first round of fewer, the flags past the n-th are stored over by the
    // next round's.
    if (n == 8 || count >= 8) {
      std::memcpy(flags_out + i, &out, 8);
    } else {
      store_few_flags(flags_out, count, out);
    }
  };
  uint32_t i = count % 8;
  Deltas current{};
  if (i != 0) {
    const Deltas first = deltas_of(0, i);
    if (i < count) current = deltas_of(i, 8);
    finish(0, i, first);
  } else if (count != 0) {
    current = deltas_of(0, 8);
  }
  if (i < count) {
    for (; i + 8 < count; i += 8) {
      const Deltas next = deltas_of(i + 8, 8);
      finish(i, 8, current);
      current = next;
    }
    finish(i, 8, current);
  }
  // The y bytes behind the x bytes, 32 at a time into the slack, then the
  // last round's.
  const size_t y_size = static_cast<size_t>(y_out - y_scratch);
  for (size_t k = 0; k < y_size; k += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x_out + k),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y_scratch + k)));
  }
  uint8_t* end = x_out + y_size;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(end), y_first);
  end += _mm_popcnt_u32(kept_before >> 8 & 0xFF);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(end), y_second);
  p.end = end + _mm_popcnt_u32(kept_before >> 24);
  if (count != 0) {
    const std::array<int16_t, 2> low = reduce<false>(lowest), high = reduce<true>(highest);
    p.set_bounds(low[0], low[1], high[0], high[1]);
  }
}
}  // namespace

}  // namespace unwoff2

// The glyph loop around the vector point loop, compiled for AVX2 as a
// whole. Everything it uses from other headers was included above, outside
// the target.
UNWOFF2_BEGIN_AVX2_CODE

#include "glyf/glyph_loop.h"

namespace unwoff2 {

namespace {

// n bytes, sizeof(Word) to 2 * sizeof(Word) of them, as two words that may
// overlap, both loaded before either is stored.
template <class Word>
inline void copy_ends(uint8_t* to, const uint8_t* from, size_t n) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// A glyph's instructions, 32 bytes at a time, the last 1 to 32 in two
// pieces that may overlap: no call for the few dozen bytes.
inline void copy_instructions(uint8_t* to, const uint8_t* from, size_t n) {
  for (; n > 32; n -= 32, to += 32, from += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
  }
  if (n >= 16) {
    const __m128i head = load_128(from), tail = load_128(from + n - 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), tail);
  } else if (n >= 8) {
    copy_ends<uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_ends<uint32_t>(to, from, n);
  } else if (n != 0) {
    const uint8_t head = from[0], middle = from[n / 2], tail = from[n - 1];
    to[0] = head;
    to[n / 2] = middle;
    to[n - 1] = tail;
  }
}

}  // namespace

extern const PointLoopEntry kAvx2PointLoop =
    point_loop_entry<PointLoopParts<count_point_data, point_loop, copy_instructions>>(SimdLevel::Avx2);

}  // namespace unwoff2

UNWOFF2_END_AVX2_CODE

#endif  // UNWOFF2_HAVE_AVX2_LOOPS
