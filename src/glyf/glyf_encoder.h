// The forward glyf transform: a glyf table and its loca table in, a
// transformed glyf table (header, seven streams, bbox bitmap and, when a
// glyph asks for it, the overlap bitmap) out. The decoding side is
// glyf_decoder/; both share the triplet table and the glyph flag names.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "base/errors.h"

namespace unwoff2 {

// What reading the glyphs found, besides the transformed table.
struct GlyfSummary {
  // False when the glyphs are valid but a transformed table could not give
  // them back exactly (a loca longer than numGlyphs + 1 entries, or a short
  // loca that the rebuilt glyphs might overflow): the tables are then
  // stored as they are.
  bool transformable = true;
  // Each glyph's xMin as its header states it; 0 for an empty glyph.
  std::vector<int16_t> x_mins;
};

// Reads every glyph of `glyf` through `loca` (index_to_loc_format 0: short
// offsets, 1: long) and appends the transformed table to `out` when the
// summary says transformable. Fails on glyphs that are not well-formed.
Result<GlyfSummary, Error> transform_glyf(std::span<const uint8_t> glyf, std::span<const uint8_t> loca,
                                                int16_t index_to_loc_format, uint16_t num_glyphs, ByteBuffer& out);

}  // namespace unwoff2
