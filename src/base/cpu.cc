#include "base/cpu.h"

#include <cstdlib>
#include <cstring>

namespace unwoff2 {

#if UNWOFF2_HAVE_AVX512_LOOPS
#define UNWOFF2_CPU_SUPPORTS(feature) __builtin_cpu_supports(#feature)
// These run among the static constructors, hence __builtin_cpu_init.
extern const bool kCpuHasAvx512 = [] {
  __builtin_cpu_init();
  return UNWOFF2_AVX512_FEATURES(UNWOFF2_CPU_SUPPORTS, &&);
}();
extern const bool kCpuHasAvx2 = [] {
  __builtin_cpu_init();
  return UNWOFF2_AVX2_FEATURES(UNWOFF2_CPU_SUPPORTS, &&);
}();
#undef UNWOFF2_CPU_SUPPORTS
#else
extern const bool kCpuHasAvx512 = false;
extern const bool kCpuHasAvx2 = false;
#endif

namespace {

SimdLevel fastest() {
  if (UNWOFF2_HAVE_NEON_LOOPS) return SimdLevel::Neon;
  if (UNWOFF2_HAVE_WASM_SIMD_LOOPS) return SimdLevel::Simd128;
  if (kCpuHasAvx512) return SimdLevel::Avx512;
  if (kCpuHasAvx2) return SimdLevel::Avx2;
  return SimdLevel::Portable;
}

}  // namespace

// Defined after the CPU checks above, in the same file: constants of one
// file are initialized in order.
// A build without x86 or NEON loops reads no environment at all: without
// vector loops there is nothing to turn off, and a WebAssembly build (whose
// SIMD128 loop stays on) runs where there may be no environment to read.
extern const SimdLevel kSimdLevel = [] {
  const SimdLevel best = fastest();
#if UNWOFF2_HAVE_AVX2_LOOPS || UNWOFF2_HAVE_NEON_LOOPS
  const char* wanted = std::getenv("UNWOFF2_SIMD");
  if (wanted == nullptr) return best;
  if (std::strcmp(wanted, "portable") == 0) return SimdLevel::Portable;
  if (std::strcmp(wanted, "avx2") == 0 && best == SimdLevel::Avx512) return SimdLevel::Avx2;
#endif
  return best;
}();

const char* simd_level_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::Avx2:
      return "avx2";
    case SimdLevel::Avx512:
      return "avx512";
    case SimdLevel::Neon:
      return "neon";
    case SimdLevel::Simd128:
      return "simd128";
    case SimdLevel::Portable:
      break;
  }
  return "portable";
}

}  // namespace unwoff2
