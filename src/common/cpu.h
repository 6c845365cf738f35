// What the CPU can run beyond the build's baseline, decided once at load.
//
// Some loops also come in AVX-512 (with VBMI2: Ice Lake, Zen 4 and later),
// built for it whatever the target of the rest, and chosen at run time.
#pragma once

// Where those loops are built at all: x86-64 with GCC or Clang.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define UNWOFF2_HAVE_AVX512_LOOPS 1
#define UNWOFF2_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#else
#define UNWOFF2_HAVE_AVX512_LOOPS 0
#endif

namespace unwoff2 {

// True when this CPU (and the system, which must save the vector state)
// runs the AVX-512 loops.
extern const bool kCpuHasAvx512;
inline bool cpu_has_avx512() { return kCpuHasAvx512; }

}  // namespace unwoff2
