// What the CPU can run beyond the build's baseline, decided once at load.
//
// Some loops also come in AVX-512 (with VBMI2: Ice Lake, Zen 4 and later),
// built for it whatever the target of the rest, and chosen at run time.
// The features they are built for and the features checked at run time
// come from the one list below.
#pragma once

// Where those loops are built at all: x86-64 with GCC or Clang.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define UNWOFF2_HAVE_AVX512_LOOPS 1
#else
#define UNWOFF2_HAVE_AVX512_LOOPS 0
#endif

// X(feature) for every feature the AVX-512 loops use, SEP between two.
#define UNWOFF2_AVX512_FEATURES(X, SEP) \
  X(avx512f) SEP X(avx512bw) SEP X(avx512dq) SEP X(avx512vl) SEP X(avx512vbmi) SEP X(avx512vbmi2) SEP X(bmi) SEP X(bmi2) SEP X(popcnt)

#define UNWOFF2_FEATURE_NAME(feature) #feature
// "avx512f,avx512bw,...": the target string of the AVX-512 loops.
#define UNWOFF2_AVX512_TARGET_STRING UNWOFF2_AVX512_FEATURES(UNWOFF2_FEATURE_NAME, ",")

#if UNWOFF2_HAVE_AVX512_LOOPS
// One function built for the AVX-512 loops' features.
#define UNWOFF2_TARGET_AVX512 __attribute__((target(UNWOFF2_AVX512_TARGET_STRING)))
// Everything between the two, built for them (for code included from a header).
#define UNWOFF2_PRAGMA_STRING(...) _Pragma(#__VA_ARGS__)
#define UNWOFF2_PRAGMA(...) UNWOFF2_PRAGMA_STRING(__VA_ARGS__)  // expands the macros in it first
#define UNWOFF2_COMMA ,
#if defined(__clang__)
#define UNWOFF2_BEGIN_AVX512_CODE \
  UNWOFF2_PRAGMA(clang attribute push(__attribute__((target(UNWOFF2_AVX512_TARGET_STRING))), apply_to = function))
#define UNWOFF2_END_AVX512_CODE UNWOFF2_PRAGMA(clang attribute pop)
#else
// (GCC's pragma takes the features as separate strings.)
#define UNWOFF2_BEGIN_AVX512_CODE \
  UNWOFF2_PRAGMA(GCC push_options)  \
  UNWOFF2_PRAGMA(GCC target(UNWOFF2_AVX512_FEATURES(UNWOFF2_FEATURE_NAME, UNWOFF2_COMMA)))
#define UNWOFF2_END_AVX512_CODE UNWOFF2_PRAGMA(GCC pop_options)
#endif
#endif

namespace unwoff2 {

// True when this CPU (and the system, which must save the vector state)
// runs the AVX-512 loops.
extern const bool kCpuHasAvx512;
inline bool cpu_has_avx512() { return kCpuHasAvx512; }

}  // namespace unwoff2
