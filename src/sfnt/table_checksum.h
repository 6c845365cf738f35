// The OpenType table checksum: the sum modulo 2^32 of the bytes read as
// big-endian 32-bit words, a last partial word filled with zeros on its right.
#pragma once

#include <cstdint>
#include <span>

namespace unwoff2 {

// The fastest loop this CPU runs.
uint32_t table_checksum(std::span<const uint8_t> bytes);

// The same sum a portable way, and in AVX-512 (only where cpu_has_avx512();
// where the AVX-512 loops are not built, it is the portable one).
uint32_t table_checksum_portable(std::span<const uint8_t> bytes);
uint32_t table_checksum_avx512(std::span<const uint8_t> bytes);

}  // namespace unwoff2
