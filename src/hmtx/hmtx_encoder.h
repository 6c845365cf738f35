// The forward hmtx transform (version 1): the left side bearings that equal
// their glyph's xMin are left out, as a whole array at a time. The decoding
// side is woff2/table_directory/hmtx_transform.h.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"

namespace unwoff2 {

// Appends the transformed table to `out` and returns true when at least
// one non-empty array of bearings (lsb[] of the numberOfHMetrics pairs, or
// leftSideBearing[] of the glyphs after them) can be left out; appends
// nothing and returns false when the transform does not apply: counts out
// of range, a table of another length than they give, or no such array.
// Every list in x_mins_of_each_glyf (one per glyf that the table serves,
// each of num_glyphs values) must match.
bool transform_hmtx(std::span<const uint8_t> hmtx, uint16_t number_of_h_metrics, uint16_t num_glyphs,
                    std::span<const std::span<const int16_t>> x_mins_of_each_glyf, ByteBuffer& out);

}  // namespace unwoff2
