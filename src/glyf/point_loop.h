// The point loop of a simple glyph: from the points' flags and their data in
// the glyph stream to the glyf format's flags, x bytes and y bytes, and the
// bounds of the points' coordinates.
//
// The loops give the same bytes: a portable one, a point at a time, and
// vector ones that run where the CPU has them (see base/cpu.h): AVX-512,
// sixteen points at a time, and AVX2, NEON and WebAssembly's SIMD128, eight
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu.h"

namespace unwoff2 {

// The vector loop stores whole vectors: it may write up to this many bytes
// past the end of the coordinate bytes and past the y bytes in y_scratch.
// Callers leave that room.
inline constexpr size_t kPointLoopSlack = 32;

struct PointLoop {
  // The points' flag bytes, one a point.
  const uint8_t* flags = nullptr;
  uint32_t count = 0;
  // Their data: data_size bytes from data, which the caller has proven to
  // be there; data_end is where the stream they are read from ends (reads
  // never pass it).
  const uint8_t* data = nullptr;
  uint64_t data_size = 0;
  const uint8_t* data_end = nullptr;
  uint8_t overlap = 0;  // OVERLAP_SIMPLE or 0, for every flag

  uint8_t* flags_out = nullptr;  // count bytes
  uint8_t* x_out = nullptr;      // the x bytes, then the y bytes
  uint8_t* y_scratch = nullptr;  // where the y bytes wait, 2 * count bytes
  // Where the portable loop keeps the coordinates for their bounds: room for
  // 2 * count (the vector loop needs none).
  int16_t* coordinates = nullptr;

  // Set by the loop: the end of the y bytes, and the smallest and largest
  // coordinates (when count > 0).
  uint8_t* end = nullptr;
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

void decode_points_portable(PointLoop& p);

// The bytes that count points with these flags take in the glyph stream.
uint64_t point_data_size_portable(const uint8_t* flags, size_t count);

// Only where cpu_has_avx512(), cpu_has_avx2(), cpu_has_neon(),
// cpu_has_simd128(). Where a
// vector loop is not built, its name runs the portable one.
void decode_points_avx512(PointLoop& p);
uint64_t point_data_size_avx512(const uint8_t* flags, size_t count);
void decode_points_avx2(PointLoop& p);
uint64_t point_data_size_avx2(const uint8_t* flags, size_t count);
void decode_points_neon(PointLoop& p);
uint64_t point_data_size_neon(const uint8_t* flags, size_t count);
void decode_points_simd128(PointLoop& p);
uint64_t point_data_size_simd128(const uint8_t* flags, size_t count);

}  // namespace unwoff2
