// table_checksum in AVX-512: sixteen big-endian words a round, each put in
// host order by a byte shuffle and added in its own 32-bit lane; the sum
// modulo 2^32 does not care in which lane a word was added.
#include "sfnt/table_checksum.h"

#include "base/cpu.h"

#if UNWOFF2_HAVE_AVX512_LOOPS

#include "base/avx512_intrinsics.h"

namespace unwoff2 {

namespace {

UNWOFF2_TARGET_AVX512 uint32_t table_checksum_avx512(std::span<const uint8_t> bytes) {
  const __m512i swap = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  __m512i a = _mm512_setzero_si512(), b = _mm512_setzero_si512();
  for (; n >= 128; p += 128, n -= 128) {
    a = _mm512_add_epi32(a, _mm512_shuffle_epi8(_mm512_loadu_si512(p), swap));
    b = _mm512_add_epi32(b, _mm512_shuffle_epi8(_mm512_loadu_si512(p + 64), swap));
  }
  // The rest, up to 127 bytes, 64 at a time with the missing bytes read as
  // zeros: a last partial word is padded with zeros, as the format pads it.
  for (; n != 0;) {
    const size_t k = n < 64 ? n : 64;
    const __m512i last = _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(k)), p);
    a = _mm512_add_epi32(a, _mm512_shuffle_epi8(last, swap));
    p += k;
    n -= k;
  }
  // Summed as unsigned words: the sum wraps by design.
  alignas(64) uint32_t lanes[16];
  _mm512_store_si512(lanes, _mm512_add_epi32(a, b));
  uint32_t sum = 0;
  for (uint32_t lane : lanes) sum += lane;
  return sum;
}

}  // namespace

extern const TableChecksumEntry kAvx512TableChecksum = {SimdLevel::Avx512, table_checksum_avx512};

}  // namespace unwoff2

#endif  // UNWOFF2_HAVE_AVX512_LOOPS
