// The OpenType table checksum: the sum modulo 2^32 of the bytes read as
// big-endian 32-bit words, a last partial word filled with zeros on its right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace unwoff2 {

// The loop in use (base/cpu.h).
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

// The same sum a portable way, in AVX-512 (only where cpu_has_avx512()) and
// in AVX2 (only where cpu_has_avx2()); where the vector loops are not
// built, they are the portable one.
uint32_t table_checksum_portable(std::span<const uint8_t> bytes);
uint32_t table_checksum_avx512(std::span<const uint8_t> bytes);
uint32_t table_checksum_avx2(std::span<const uint8_t> bytes);

}  // namespace unwoff2
