// decode_glyf: rebuilds the glyf and loca tables from a transformed glyf table.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "glyf/glyf_streams.h"

namespace unwoff2 {

// Which glyph loop rebuilds the glyphs: the one in use (base/cpu.h), or
// a given one for tests that compare them: the portable one, the AVX2 one
// (only where cpu_has_avx2()), the AVX-512 one (only where
// cpu_has_avx512()), the NEON one (only where cpu_has_neon()) or the
// WebAssembly SIMD128 one (only where cpu_has_simd128()). Every one writes
// the same bytes.
enum class GlyphLoop : uint8_t { Fastest, Portable, Avx2, Avx512, Neon, Simd128 };

// Appends the rebuilt glyf table to `glyf`, whose size must be a multiple of
// 4 on entry, and returns the loca table. Glyph offsets in loca count from
// where the glyf table starts in `glyf`. Fails with OutputTooLarge when the
// glyf table would grow past max_glyf_size bytes.
Result<ByteBuffer, Error> decode_glyf(std::span<const uint8_t> table, ByteBuffer& glyf,
                                                uint64_t max_glyf_size, GlyphLoop loop = GlyphLoop::Fastest);

// An upper bound of the size of the glyf table that decode_glyf rebuilds from
// `table`, from its stream sizes alone; 0 when the header cannot be read or
// the streams do not fit the table.
uint64_t glyf_size_bound(std::span<const uint8_t> table);

}  // namespace unwoff2
