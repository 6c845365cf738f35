// What the CPU can run beyond the build's baseline, decided once at load,
// and which instruction sets the vector loops may use.
//
// Loops written for an instruction set come as entries of a table, one
// table for each kind of loop (the point loops of glyf/point_loop.h, the
// table checksums of sfnt/table_checksum.h): listed fastest first, ending
// with the portable loop, and holding only the loops this build has. The
// loop in use is the first entry whose instruction set is on (simd_on).
//
// The x86 loops come in AVX-512 (with VBMI2: Ice Lake, Zen 4 and later)
// and in AVX2 (with BMI2: Haswell, Zen 1 and later), built for them
// whatever the target of the rest, and chosen at run time; on aarch64 the
// point loop comes in NEON, which every aarch64 CPU has, and a WebAssembly
// build made with SIMD128 (-msimd128) has it in SIMD128. The features the
// x86 loops are built for and the features checked at run time come from
// the lists below.
//
// The environment variable UNWOFF2_SIMD, read once at load, can turn vector
// loops off (never on): "portable" turns off all of them, "avx2" the AVX-512
// ones; "avx512" and "neon" turn nothing off. Any other value is ignored.
// The WebAssembly build reads no environment: its SIMD128 loop stays on.
#pragma once

#include <cstddef>

// Where the x86 loops are built at all: x86-64 with GCC or Clang.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define UNWOFF2_HAVE_AVX512_LOOPS 1
#define UNWOFF2_HAVE_AVX2_LOOPS 1
#else
#define UNWOFF2_HAVE_AVX512_LOOPS 0
#define UNWOFF2_HAVE_AVX2_LOOPS 0
#endif

// The NEON loop: every aarch64 CPU has NEON, so it needs no check.
#if defined(__aarch64__) && defined(__ARM_NEON)
#define UNWOFF2_HAVE_NEON_LOOPS 1
#else
#define UNWOFF2_HAVE_NEON_LOOPS 0
#endif

// The WebAssembly SIMD128 loop: a module built with SIMD128 runs only on
// engines that have it, so it needs no check either.
#if defined(__wasm_simd128__)
#define UNWOFF2_HAVE_WASM_SIMD_LOOPS 1
#else
#define UNWOFF2_HAVE_WASM_SIMD_LOOPS 0
#endif

// X(feature) for every feature the AVX-512 loops use, SEP between two; and
// the same for the AVX2 loops.
#define UNWOFF2_AVX512_FEATURES(X, SEP) \
  X(avx512f) SEP X(avx512bw) SEP X(avx512dq) SEP X(avx512vl) SEP X(avx512vbmi) SEP X(avx512vbmi2) SEP X(bmi) SEP X(bmi2) SEP X(popcnt)
#define UNWOFF2_AVX2_FEATURES(X, SEP) X(avx2) SEP X(bmi) SEP X(bmi2) SEP X(popcnt)

#define UNWOFF2_FEATURE_NAME(feature) #feature
// "avx512f,avx512bw,...": the target string of the AVX-512 loops; and of
// the AVX2 ones.
#define UNWOFF2_AVX512_TARGET_STRING UNWOFF2_AVX512_FEATURES(UNWOFF2_FEATURE_NAME, ",")
#define UNWOFF2_AVX2_TARGET_STRING UNWOFF2_AVX2_FEATURES(UNWOFF2_FEATURE_NAME, ",")

#if UNWOFF2_HAVE_AVX512_LOOPS
// One function built for the AVX-512 loops' features, or the AVX2 ones'.
#define UNWOFF2_TARGET_AVX512 __attribute__((target(UNWOFF2_AVX512_TARGET_STRING)))
#define UNWOFF2_TARGET_AVX2 __attribute__((target(UNWOFF2_AVX2_TARGET_STRING)))
// Everything between the two, built for them (for code included from a header).
#define UNWOFF2_PRAGMA_STRING(...) _Pragma(#__VA_ARGS__)
#define UNWOFF2_PRAGMA(...) UNWOFF2_PRAGMA_STRING(__VA_ARGS__)  // expands the macros in it first
#define UNWOFF2_COMMA ,
#if defined(__clang__)
#define UNWOFF2_BEGIN_AVX512_CODE \
  UNWOFF2_PRAGMA(clang attribute push(__attribute__((target(UNWOFF2_AVX512_TARGET_STRING))), apply_to = function))
#define UNWOFF2_END_AVX512_CODE UNWOFF2_PRAGMA(clang attribute pop)
#define UNWOFF2_BEGIN_AVX2_CODE \
  UNWOFF2_PRAGMA(clang attribute push(__attribute__((target(UNWOFF2_AVX2_TARGET_STRING))), apply_to = function))
#define UNWOFF2_END_AVX2_CODE UNWOFF2_PRAGMA(clang attribute pop)
#else
// (GCC's pragma takes the features as separate strings.)
#define UNWOFF2_BEGIN_AVX512_CODE \
  UNWOFF2_PRAGMA(GCC push_options)  \
  UNWOFF2_PRAGMA(GCC target(UNWOFF2_AVX512_FEATURES(UNWOFF2_FEATURE_NAME, UNWOFF2_COMMA)))
#define UNWOFF2_END_AVX512_CODE UNWOFF2_PRAGMA(GCC pop_options)
#define UNWOFF2_BEGIN_AVX2_CODE \
  UNWOFF2_PRAGMA(GCC push_options)  \
  UNWOFF2_PRAGMA(GCC target(UNWOFF2_AVX2_FEATURES(UNWOFF2_FEATURE_NAME, UNWOFF2_COMMA)))
#define UNWOFF2_END_AVX2_CODE UNWOFF2_PRAGMA(GCC pop_options)
#endif
#endif

namespace unwoff2 {

// The instruction sets that loops are written for.
enum class SimdLevel : unsigned char { Portable, Avx2, Avx512, Neon, Simd128 };

// "portable", "avx2", "avx512", "neon" or "simd128": the names that
// UNWOFF2_SIMD takes and that `simd` reports.
const char* simd_level_name(SimdLevel level);

// One bit for each level (1 << level): those this CPU (and the system,
// which must save the vector state) runs, whatever UNWOFF2_SIMD says; and
// those of them that UNWOFF2_SIMD leaves on.
extern const unsigned kCpuLevels;
extern const unsigned kLevelsOn;

// Whether this CPU runs loops of `level`: for tests that compare every loop
// it has. Always true of the portable level.
inline bool cpu_has(SimdLevel level) { return (kCpuLevels >> static_cast<unsigned>(level) & 1) != 0; }

// Whether loops of `level` may be used: the CPU has it and UNWOFF2_SIMD
// leaves it on.
inline bool simd_on(SimdLevel level) { return (kLevelsOn >> static_cast<unsigned>(level) & 1) != 0; }

// The fastest level that is on: the level of the point loop in use, which
// `simd` reports.
extern const SimdLevel kSimdLevel;
inline SimdLevel simd_level() { return kSimdLevel; }

// Of a table of entries that each hold their `level`, listed fastest first
// and ending with one of the portable level: the first that is on.
template <class Entry, size_t N>
const Entry& first_on(const Entry* const (&entries)[N]) {
  static_assert(N > 0);
  for (const Entry* entry : entries) {
    if (simd_on(entry->level)) return *entry;
  }
  return *entries[N - 1];
}

}  // namespace unwoff2
