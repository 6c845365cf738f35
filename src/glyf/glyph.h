// Rebuilding one glyph of a transformed glyf table into the glyf format.
#pragma once

#include <cstdint>
#include <vector>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "glyf/glyf_streams.h"
#include "glyf/point_loop.h"

namespace unwoff2 {

// Simple-glyph flags as written (OpenType names). The repeat flag 0x08 is
// never written: every point gets a flag byte of its own.
namespace simple_flags {
inline constexpr uint8_t ON_CURVE_POINT = 0x01;
inline constexpr uint8_t X_SHORT_VECTOR = 0x02;
inline constexpr uint8_t Y_SHORT_VECTOR = 0x04;
inline constexpr uint8_t X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR = 0x10;
inline constexpr uint8_t Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR = 0x20;
inline constexpr uint8_t OVERLAP_SIMPLE = 0x40;
}  // namespace simple_flags

// Composite-glyph component flags as read (OpenType names).
namespace composite_flags {
inline constexpr uint16_t ARG_1_AND_2_ARE_WORDS = 0x0001;
inline constexpr uint16_t WE_HAVE_A_SCALE = 0x0008;
inline constexpr uint16_t MORE_COMPONENTS = 0x0020;
inline constexpr uint16_t WE_HAVE_AN_X_AND_Y_SCALE = 0x0040;
inline constexpr uint16_t WE_HAVE_A_TWO_BY_TWO = 0x0080;
inline constexpr uint16_t WE_HAVE_INSTRUCTIONS = 0x0100;

// The bytes of a component after its flags: the glyph index and two byte
// arguments, wider arguments, then the first transform form whose flag is
// set (a component has at most one; should more be set, the first counts).
inline constexpr uint64_t component_size_after_flags(uint16_t flags) {
  uint64_t size = 4;
  if (flags & ARG_1_AND_2_ARE_WORDS) size += 2;
  if (flags & WE_HAVE_A_SCALE) {
    size += 2;
  } else if (flags & WE_HAVE_AN_X_AND_Y_SCALE) {
    size += 4;
  } else if (flags & WE_HAVE_A_TWO_BY_TWO) {
    size += 8;
  }
  return size;
}
}  // namespace composite_flags

// What a simple glyph needs besides its place in the output: the y bytes,
// which go behind x bytes of a length known only at the end, and (for the
// portable point loop) the coordinates. Kept between glyphs, so that the
// loop allocates only when a glyph has more points than every one before it.
struct SimpleGlyphScratch {
  ByteBuffer y_bytes;
  std::vector<int16_t> coordinates;
  PointLoop point_loop;
};

// Appends composite glyph `glyph` to `glyf`, always with -1 contours.
Status<Error> decode_composite_glyph(GlyfStreams& streams, uint32_t glyph, ByteBuffer& glyf);

}  // namespace unwoff2
