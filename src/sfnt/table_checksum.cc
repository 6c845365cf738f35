#include "sfnt/table_checksum.h"

#include <algorithm>
#include <cstring>

#include "base/big_endian.h"
#include "base/cpu.h"

namespace unwoff2 {

uint32_t table_checksum(std::span<const uint8_t> bytes) {
  return cpu_has_avx512() ? table_checksum_avx512(bytes) : table_checksum_portable(bytes);
}

uint32_t table_checksum_portable(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  // The sum of big-endian words is the sum of the bytes at each position in
  // the word, shifted into place; bytes sum in 16 lanes that the compiler
  // vectorizes, 256 chunks of 16 at a time so that no lane can overflow.
  constexpr size_t kChunk = 16, kChunksPerRound = 256;
  while (n >= kChunk) {
    const size_t chunks = std::min(n / kChunk, kChunksPerRound);
    uint16_t lanes[kChunk] = {};
    for (size_t c = 0; c < chunks; ++c, p += kChunk) {
      for (size_t k = 0; k < kChunk; ++k) lanes[k] = static_cast<uint16_t>(lanes[k] + p[k]);
    }
    n -= chunks * kChunk;
    uint32_t at[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < kChunk; ++k) at[k % 4] += lanes[k];
    sum += (at[0] << 24) + (at[1] << 16) + (at[2] << 8) + at[3];
  }
  for (; n >= 4; p += 4, n -= 4) sum += load_u32_unchecked(p);
  if (n != 0) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, p, n);
    sum += load_u32_unchecked(last);
  }
  return sum;
}

}  // namespace unwoff2
