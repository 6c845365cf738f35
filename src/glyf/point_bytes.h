// Eight points' flag bytes in one 64-bit word: what every point loop that
// takes eight points a round reads from them with plain integer
// arithmetic, before its vector part begins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace unwoff2::point_bytes {

inline constexpr uint64_t kOnes = 0x0101010101010101, kLow7 = 0x7F * kOnes;

// 1 in each byte of the row word `rows` (one row a byte) whose row is at
// least t: row + 128 - t sets the byte's top bit exactly then, and no byte
// carries into the next.
constexpr uint64_t at_least(uint64_t rows, uint64_t t) { return ((rows + (128 - t) * kOnes) >> 7) & kOnes; }

// The bytes each point's data takes past its first: one more from row 84
// on, from 120 on and from 124 on, a byte a point.
constexpr uint64_t extra_data_bytes(uint64_t rows) {
  return at_least(rows, 84) + at_least(rows, 120) + at_least(rows, 124);
}

// The data of the first n (1 to 8) of eight points with the row word
// `rows`: each point's size in bytes, 0 past the last point, a byte a
// point; their running sum gives where each point's data ends, and less its
// own size where it starts.
struct PointData {
  uint64_t sizes, ends, starts;
};
constexpr PointData point_data(uint64_t rows, uint32_t n) {
  const uint64_t points = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
  const uint64_t sizes = (kOnes + extra_data_bytes(rows)) & points;
  const uint64_t ends = sizes * kOnes;
  return {sizes, ends, ends - sizes};
}

// For each set of kept bytes among eight (bit k for byte k), the byte
// indices that pack them to the front, in order; the rest are 0x80, which
// every byte shuffle the loops use reads as a zero byte, and which stays so
// when 8 is added to address the upper eight bytes of a 16-byte half.
inline constexpr std::array<uint64_t, 256> kPack = [] {
  std::array<uint64_t, 256> t{};
  for (size_t mask = 0; mask < 256; ++mask) {
    uint64_t indices = 0;
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      if (mask & (size_t{1} << k)) indices |= uint64_t(k) << (8 * at++);
    }
    for (; at < 8; ++at) indices |= uint64_t{0x80} << (8 * at);
    t[mask] = indices;
  }
  return t;
}();

}  // namespace unwoff2::point_bytes
