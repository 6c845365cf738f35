// table_checksum in AVX2: eight big-endian words a round, each put in host
// order by a byte shuffle and added in its own 32-bit lane; the sum modulo
// 2^32 does not care in which lane a word was added.
#include "sfnt/table_checksum.h"

#include "base/cpu.h"

#if UNWOFF2_HAVE_AVX2_LOOPS

#include <cstring>

#include "base/avx512_intrinsics.h"

namespace unwoff2 {

namespace {

UNWOFF2_TARGET_AVX2 uint32_t table_checksum_avx2(std::span<const uint8_t> bytes) {
  const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                        3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  for (; n >= 64; p += 64, n -= 64) {
    a = _mm256_add_epi32(a, _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), swap));
    b = _mm256_add_epi32(b, _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), swap));
  }
  // The rest, up to 63 bytes, from a copy padded with zeros: a last partial
  // word is padded with zeros, as the format pads it.
  if (n != 0) {
    alignas(32) uint8_t last[64] = {};
    std::memcpy(last, p, n);
    a = _mm256_add_epi32(a, _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)), swap));
    b = _mm256_add_epi32(b, _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(last + 32)), swap));
  }
  // Summed as unsigned words: the sum wraps by design.
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi32(a, b));
  uint32_t sum = 0;
  for (uint32_t lane : lanes) sum += lane;
  return sum;
}

}  // namespace

extern const TableChecksumEntry kAvx2TableChecksum = {SimdLevel::Avx2, table_checksum_avx2};

}  // namespace unwoff2

#endif  // UNWOFF2_HAVE_AVX2_LOOPS
