// The OpenType table checksum: the sum modulo 2^32 of the bytes read as
// big-endian 32-bit words, a last partial word filled with zeros on its right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/cpu.h"

namespace unwoff2 {

// With the first of table_checksums() that is on (base/cpu.h).
uint32_t table_checksum(std::span<const uint8_t> bytes);

// Copies n bytes from `from` to `to` and returns their table_checksum. The
// two may overlap where `to` comes first (bytes moved down in one buffer).
// In WebAssembly the sum is taken as the bytes are copied, in one pass over
// them instead of two; elsewhere it is table_checksum and memmove, a piece
// of kChecksumPiece at a time, so that the second pass finds the bytes in
// the cache.
uint32_t copy_with_checksum(uint8_t* to, const uint8_t* from, size_t n);

// A table that is copied and summed goes this many bytes at a time (a
// multiple of 4, so that every piece but the last holds whole words): each
// piece is summed while it is in the L1 cache, not read back from memory
// once the whole table is written.
inline constexpr size_t kChecksumPiece = 16 * 1024;

// What `bytes` add to the checksum of a table in which they start at
// `offset`: the sums of a table's pieces, in any order, make its checksum.
uint32_t table_checksum_part(std::span<const uint8_t> bytes, uint64_t offset);

// One way of taking table_checksum: its instruction set (base/cpu.h) and
// the sum. Every one gives the same sums.
struct TableChecksumEntry {
  SimdLevel level;
  uint32_t (*sum)(std::span<const uint8_t> bytes);
};

// The portable sum (the SIMD128 one adds what is left past its last whole
// vector with it).
uint32_t table_checksum_portable(std::span<const uint8_t> bytes);

// Every way this build has, fastest first, the portable one last; only
// those for which cpu_has(level) may be called. table_checksum uses the
// first that is on (simd_on).
std::span<const TableChecksumEntry* const> table_checksums();

// The entries, one in each file of a sum, declared only where the build
// has it.
extern const TableChecksumEntry kPortableTableChecksum;
#if UNWOFF2_HAVE_AVX512_LOOPS
extern const TableChecksumEntry kAvx512TableChecksum;
#endif
#if UNWOFF2_HAVE_AVX2_LOOPS
extern const TableChecksumEntry kAvx2TableChecksum;
#endif
#if UNWOFF2_HAVE_WASM_SIMD_LOOPS
extern const TableChecksumEntry kSimd128TableChecksum;
#endif

}  // namespace unwoff2
