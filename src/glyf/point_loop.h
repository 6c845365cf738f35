// The point loop of a simple glyph: from the points' flags and their data in
// the glyph stream to the glyf format's flags, x bytes and y bytes, and the
// bounds of the points' coordinates.
//
// The loops give the same bytes: a portable one, a point at a time, and
// vector ones that run where the CPU has them (see base/cpu.h): AVX-512,
// sixteen points at a time, and AVX2, NEON and WebAssembly's SIMD128, eight
// at a time. Each file of a point loop contributes one PointLoopEntry (see
// the end of this file), which decode_glyf (glyf_decoder.h) runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/cpu.h"
#include "base/result.h"
#include "glyf/glyf_streams.h"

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

  void set_bounds(int16_t lowest_x, int16_t lowest_y, int16_t highest_x, int16_t highest_y) {
    x_min = lowest_x;
    y_min = lowest_y;
    x_max = highest_x;
    y_max = highest_y;
  }
};

// The bytes that count points with these flags take in the glyph stream,
// counted a point at a time (the vector loops count the points past their
// last whole round with it).
uint64_t point_data_size_portable(const uint8_t* flags, size_t count);

// One point loop: its instruction set, which gives its name
// (simd_level_name) and the CPU check it needs (cpu_has, simd_on), and its
// entry points. Every entry writes the same bytes, and fails in the same
// way, as every other.
struct PointLoopEntry {
  SimdLevel level;
  // The bytes that count points with these flags take in the glyph stream.
  uint64_t (*point_data_size)(const uint8_t* flags, size_t count);
  // Decodes p.count points (see PointLoop).
  void (*decode_points)(PointLoop& p);
  // The glyph loop (glyph_loop.h) built around this point loop: appends
  // glyphs 0 to num_glyphs - 1 to `glyf`, each padded to 4 bytes, and
  // writes their offsets and the one past the last to loca_out (room for
  // num_glyphs + 1, in the short or long format).
  Status<Error> (*decode_glyphs)(GlyfStreams& s, uint32_t num_glyphs, bool short_loca, ByteBuffer& glyf,
                                 uint8_t* loca_out, uint64_t max_glyf_size);
};

// The entries, one in each point-loop file, declared only where the build
// has the loop.
extern const PointLoopEntry kPortablePointLoop;
#if UNWOFF2_HAVE_AVX512_LOOPS
extern const PointLoopEntry kAvx512PointLoop;
#endif
#if UNWOFF2_HAVE_AVX2_LOOPS
extern const PointLoopEntry kAvx2PointLoop;
#endif
#if UNWOFF2_HAVE_NEON_LOOPS
extern const PointLoopEntry kNeonPointLoop;
#endif
#if UNWOFF2_HAVE_WASM_SIMD_LOOPS
extern const PointLoopEntry kSimd128PointLoop;
#endif

// Every point loop that this build has, fastest first, the portable one
// last; only those for which cpu_has(level) may be called.
std::span<const PointLoopEntry* const> point_loops();

// The point loop in use: the first of point_loops() that is on (simd_on).
// Its level is simd_level().
const PointLoopEntry& point_loop_in_use();

}  // namespace unwoff2
