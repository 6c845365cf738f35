#include "sfnt/table_checksum.h"

#include <algorithm>
#include <cstring>

#include "base/big_endian.h"
#include "base/cpu.h"

#if UNWOFF2_HAVE_WASM_SIMD_LOOPS
#include <wasm_simd128.h>
#endif

namespace unwoff2 {

namespace {

#if UNWOFF2_HAVE_WASM_SIMD_LOOPS
// The sum of big-endian words in WebAssembly's 128-bit vectors, which the
// compiler does not find there by itself (it loads the portable loop's
// lanes byte by byte): sixteen bytes a load, each word's bytes put in
// little-endian order by one shuffle and added in four 32-bit lanes, which
// wrap as the sum does. What is left after the last whole vector starts
// 4-aligned, so the portable loop adds it.
uint32_t table_checksum_wasm_simd(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  v128_t sums = wasm_i32x4_splat(0);
  for (; n >= 16; n -= 16, p += 16) {
    const v128_t v = wasm_v128_load(p);
    sums = wasm_i32x4_add(sums, wasm_i8x16_shuffle(v, v, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
  }
  const uint32_t sum = static_cast<uint32_t>(wasm_i32x4_extract_lane(sums, 0)) +
                       static_cast<uint32_t>(wasm_i32x4_extract_lane(sums, 1)) +
                       static_cast<uint32_t>(wasm_i32x4_extract_lane(sums, 2)) +
                       static_cast<uint32_t>(wasm_i32x4_extract_lane(sums, 3));
  return sum + table_checksum_portable({p, n});
}
#endif

// Fastest first: a build has the vector sums of one architecture at most.
constexpr const TableChecksumEntry* kTableChecksums[] = {
#if UNWOFF2_HAVE_WASM_SIMD_LOOPS
    &kSimd128TableChecksum,
#endif
#if UNWOFF2_HAVE_AVX512_LOOPS
    &kAvx512TableChecksum,
#endif
#if UNWOFF2_HAVE_AVX2_LOOPS
    &kAvx2TableChecksum,
#endif
    &kPortableTableChecksum,
};

}  // namespace

#if UNWOFF2_HAVE_WASM_SIMD_LOOPS
extern const TableChecksumEntry kSimd128TableChecksum = {SimdLevel::Simd128, table_checksum_wasm_simd};
#endif
extern const TableChecksumEntry kPortableTableChecksum = {SimdLevel::Portable, table_checksum_portable};

std::span<const TableChecksumEntry* const> table_checksums() { return kTableChecksums; }

uint32_t copy_with_checksum(uint8_t* to, const uint8_t* from, size_t n) {
#if UNWOFF2_HAVE_WASM_SIMD_LOOPS
  // Sixteen bytes a round, loaded before they are stored: with `to` first,
  // no store reaches bytes not yet loaded.
  v128_t sums = wasm_i32x4_splat(0);
  size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const v128_t v = wasm_v128_load(from + k);
    wasm_v128_store(to + k, v);
    sums = wasm_i32x4_add(sums, wasm_i8x16_shuffle(v, v, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
  }
  std::memmove(to + k, from + k, n - k);
  return static_cast<uint32_t>(wasm_i32x4_extract_lane(sums, 0)) +
         static_cast<uint32_t>(wasm_i32x4_extract_lane(sums, 1)) +
         static_cast<uint32_t>(wasm_i32x4_extract_lane(sums, 2)) +
         static_cast<uint32_t>(wasm_i32x4_extract_lane(sums, 3)) + table_checksum_portable({to + k, n - k});
#else
  // A piece at a time, summed and then moved while it is in the cache; in
  // order, so that moving down never writes over bytes still to be moved.
  uint32_t sum = 0;
  for (size_t done = 0; done < n;) {
    const size_t k = std::min(n - done, kChecksumPiece);
    sum += table_checksum({from + done, k});
    std::memmove(to + done, from + done, k);
    done += k;
  }
  return sum;
#endif
}

uint32_t table_checksum(std::span<const uint8_t> bytes) {
  // Chosen at the first call, once the CPU checks (base/cpu.cc) have run.
  static const TableChecksumEntry& in_use = first_on(kTableChecksums);
  return in_use.sum(bytes);
}

uint32_t table_checksum_part(std::span<const uint8_t> bytes, uint64_t offset) {
  // Up to the next word boundary of the table, byte by byte at their
  // places in the word; from there whole words (the last piece's partial
  // word padded, as the table is).
  uint32_t sum = 0;
  size_t i = 0;
  for (uint64_t at = offset; (at & 3) != 0 && i < bytes.size(); ++at, ++i) {
    sum += uint32_t{bytes[i]} << (8 * (3 - (at & 3)));
  }
  return sum + table_checksum(bytes.subspan(i));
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
