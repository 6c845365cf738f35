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
  // them back exactly (a loca longer than numGlyphs + 1 entries, a glyph of
  // no contours with instructions, or a rebuilt glyf past what long loca
  // offsets reach): the tables are then stored as they are.
  bool transformable = true;
  // The exact size of the glyf table that the decoder rebuilds from the
  // transformed one: each glyph as the decoder writes it (a flag byte a
  // point, each coordinate in its shortest form), padded to 4 bytes.
  uint64_t rebuilt_size = 0;
  // True when the input's loca is short and rebuilt_size is past what short
  // offsets reach (131,070 bytes): the transformed table then says long
  // offsets (indexFormat 1), and head's indexToLocFormat must say so too.
  bool long_loca = false;
  // Each glyph's xMin as its header states it; 0 for an empty glyph.
  std::vector<int16_t> x_mins;
};

// The largest glyf table that short loca offsets (in 2-byte units) reach.
inline constexpr uint64_t kShortLocaReach = 2 * uint64_t{0xFFFF};

// Reads every glyph of `glyf` through `loca` (index_to_loc_format 0: short
// offsets, 1: long) and appends the transformed table to `out` when the
// summary says transformable; its indexFormat is 1 when the input's is or
// when the summary says long_loca, else 0. Fails on glyphs that are not
// well-formed.
Result<GlyfSummary, Error> transform_glyf(std::span<const uint8_t> glyf, std::span<const uint8_t> loca,
                                          int16_t index_to_loc_format, uint16_t num_glyphs, ByteBuffer& out);

// The offset of indexFormat in a transformed glyf table, for a caller that
// must turn a short one long (head shared with a glyf that needs long
// offsets).
inline constexpr size_t kTransformedIndexFormatOffset = 6;

}  // namespace unwoff2
