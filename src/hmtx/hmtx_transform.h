// The transformed hmtx table (transform version 1): left side bearings that
// equal their glyph's xMin are left out of the stored table and rebuilt from
// the glyf table as output.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"

namespace unwoff2 {

// The xMin of each of the first num_glyphs glyphs of an output glyf table
// (bytes 2 and 3 of its header; 0 for an empty glyph), found through loca.
Result<std::vector<int16_t>, Error> glyph_x_mins(std::span<const uint8_t> glyf, std::span<const uint8_t> loca,
                                                     bool long_loca, uint16_t num_glyphs);

// The size of the rebuilt table: numberOfHMetrics (advance, lsb) pairs and a
// left side bearing for each remaining glyph.
constexpr uint64_t hmtx_size(uint16_t number_of_h_metrics, uint16_t num_glyphs) {
  return 4 * uint64_t{number_of_h_metrics} + 2 * (uint64_t{num_glyphs} - number_of_h_metrics);
}

// Checks the stored table's flags and length against the counts.
Status<Error> check_transformed_hmtx(std::span<const uint8_t> stored, uint16_t number_of_h_metrics,
                                         uint16_t num_glyphs);

// Appends the rebuilt hmtx table; the stored table has passed
// check_transformed_hmtx and x_mins holds num_glyphs values.
void rebuild_hmtx(std::span<const uint8_t> stored, uint16_t number_of_h_metrics, uint16_t num_glyphs,
                  std::span<const int16_t> x_mins, ByteBuffer& out);

}  // namespace unwoff2
