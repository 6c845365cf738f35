#include "base/cpu.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace unwoff2 {

namespace {

constexpr unsigned bit(SimdLevel level) { return 1u << static_cast<unsigned>(level); }

// The levels this CPU runs. They run among the static constructors, hence
// __builtin_cpu_init.
unsigned cpu_levels() {
  unsigned levels = bit(SimdLevel::Portable);
#if UNWOFF2_HAVE_AVX512_LOOPS
#define UNWOFF2_CPU_SUPPORTS(feature) __builtin_cpu_supports(#feature)
  __builtin_cpu_init();
  if (UNWOFF2_AVX512_FEATURES(UNWOFF2_CPU_SUPPORTS, &&)) levels |= bit(SimdLevel::Avx512);
  if (UNWOFF2_AVX2_FEATURES(UNWOFF2_CPU_SUPPORTS, &&)) levels |= bit(SimdLevel::Avx2);
#undef UNWOFF2_CPU_SUPPORTS
#endif
  if (UNWOFF2_HAVE_NEON_LOOPS) levels |= bit(SimdLevel::Neon);
  if (UNWOFF2_HAVE_WASM_SIMD_LOOPS) levels |= bit(SimdLevel::Simd128);
  return levels;
}

}  // namespace

// The constants below are defined in this order in one file, so that each
// is initialized before the next reads it.
extern const unsigned kCpuLevels = cpu_levels();

// A build without x86 or NEON loops reads no environment at all: without
// vector loops there is nothing to turn off, and a WebAssembly build (whose
// SIMD128 loop stays on) runs where there may be no environment to read.
extern const unsigned kLevelsOn = [] {
#if UNWOFF2_HAVE_AVX2_LOOPS || UNWOFF2_HAVE_NEON_LOOPS
  const char* wanted = std::getenv("UNWOFF2_SIMD");
  if (wanted != nullptr && std::strcmp(wanted, "portable") == 0) return bit(SimdLevel::Portable);
  if (wanted != nullptr && std::strcmp(wanted, "avx2") == 0) return kCpuLevels & ~bit(SimdLevel::Avx512);
#endif
  return kCpuLevels;
}();

// Fastest first; a build has the levels of one architecture at most.
extern const SimdLevel kSimdLevel = [] {
  for (SimdLevel level : {SimdLevel::Neon, SimdLevel::Simd128, SimdLevel::Avx512, SimdLevel::Avx2}) {
    if ((kLevelsOn & bit(level)) != 0) return level;
  }
  return SimdLevel::Portable;
}();

const char* simd_level_name(SimdLevel level) {
  switch (level) {  // no default: -Wswitch reports a level added without a name
    case SimdLevel::Portable:
      return "portable";
    case SimdLevel::Avx2:
      return "avx2";
    case SimdLevel::Avx512:
      return "avx512";
    case SimdLevel::Neon:
      return "neon";
    case SimdLevel::Simd128:
      return "simd128";
  }
  return "portable";
}

}  // namespace unwoff2
