// decode_glyf: rebuilds the glyf and loca tables from a transformed glyf table.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "glyf/glyf_streams.h"
#include "glyf/point_loop.h"

namespace unwoff2 {

// Appends the rebuilt glyf table to `glyf`, whose size must be a multiple of
// 4 on entry, and returns the loca table. Glyph offsets in loca count from
// where the glyf table starts in `glyf`. Fails with OutputTooLarge when the
// glyf table would grow past max_glyf_size bytes. The glyphs are rebuilt
// by `loop`: the point loop in use, or (for tests that compare them) any
// other of point_loops() whose level the CPU has. Every one writes the same
// bytes.
Result<ByteBuffer, Error> decode_glyf(std::span<const uint8_t> table, ByteBuffer& glyf, uint64_t max_glyf_size,
                                      const PointLoopEntry& loop = point_loop_in_use());

// An upper bound of the size of the glyf table that decode_glyf rebuilds from
// `table`, from its stream sizes alone; 0 when the header cannot be read or
// the streams do not fit the table.
uint64_t glyf_size_bound(std::span<const uint8_t> table);

}  // namespace unwoff2
