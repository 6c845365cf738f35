// The 128-row triplet encoding of simple-glyph points in a transformed glyf
// table, generated from the rule that defines it rather than typed out.
//
// A point's flag byte f selects row f & 0x7F; the row says how many data
// bytes follow in the glyph stream, how many bits of them hold x and y, what
// base value is added to each, and which sign each delta takes.
#pragma once

#include <array>
#include <cstdint>

namespace unwoff2 {

struct Triplet {
  uint8_t data_bytes;  // bytes read from the glyph stream: 1 to 4
  uint8_t x_bits;      // bits of the data that hold x, taken first
  uint8_t y_bits;      // bits that hold y, right after x
  uint16_t delta_x;    // added to the x bits before the sign
  uint16_t delta_y;
  bool x_negative;
  bool y_negative;
};

namespace detail {

// Bands of 4 sign rows: 0 gives x -, y -; 1 x +, y -; 2 x -, y +; 3 x +, y +.
constexpr Triplet signed_row(uint8_t bytes, uint8_t xb, uint8_t yb, uint16_t dx, uint16_t dy, int r) {
  return Triplet{bytes, xb, yb, dx, dy, (r & 1) == 0, (r & 2) == 0};
}

constexpr Triplet make_triplet(int i) {
  if (i < 10) {  // y only, 8 bits, in steps of 256
    return Triplet{1, 0, 8, 0, static_cast<uint16_t>(256 * (i / 2)), false, i % 2 == 0};
  }
  if (i < 20) {  // x only, 8 bits, in steps of 256
    return Triplet{1, 8, 0, static_cast<uint16_t>(256 * ((i - 10) / 2)), 0, i % 2 == 0, false};
  }
  if (i < 84) {  // 4 + 4 bits
    int j = i - 20;
    return signed_row(1, 4, 4, static_cast<uint16_t>(1 + 16 * (j / 16)),
                      static_cast<uint16_t>(1 + 16 * ((j / 4) % 4)), j % 4);
  }
  if (i < 120) {  // 8 + 8 bits
    int j = i - 84;
    return signed_row(2, 8, 8, static_cast<uint16_t>(1 + 256 * (j / 12)),
                      static_cast<uint16_t>(1 + 256 * ((j % 12) / 4)), j % 4);
  }
  if (i < 124) return signed_row(3, 12, 12, 0, 0, i - 120);
  return signed_row(4, 16, 16, 0, 0, i - 124);
}

constexpr std::array<Triplet, 128> make_triplet_table() {
  std::array<Triplet, 128> t{};
  for (int i = 0; i < 128; ++i) t[i] = make_triplet(i);
  return t;
}

}  // namespace detail

inline constexpr std::array<Triplet, 128> kTripletTable = detail::make_triplet_table();

// The bytes that a point of triplet row `row` takes in the glyph stream, as
// thresholds that can be counted many points at a time.
constexpr uint32_t data_bytes_of_row(uint32_t row) { return 1 + (row >= 84) + (row >= 120) + (row >= 124); }

static_assert([] {
  for (uint32_t r = 0; r < 128; ++r) {
    if (kTripletTable[r].data_bytes != data_bytes_of_row(r)) return false;
  }
  return true;
}());
static_assert(kTripletTable[0].y_negative && !kTripletTable[1].y_negative);
static_assert(kTripletTable[127].data_bytes == 4 && !kTripletTable[127].x_negative);

}  // namespace unwoff2
