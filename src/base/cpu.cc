#include "base/cpu.h"

namespace unwoff2 {

#if UNWOFF2_HAVE_AVX512_LOOPS
#define UNWOFF2_CPU_SUPPORTS(feature) __builtin_cpu_supports(#feature)
extern const bool kCpuHasAvx512 = [] {
  __builtin_cpu_init();  // this runs among the static constructors
  return UNWOFF2_AVX512_FEATURES(UNWOFF2_CPU_SUPPORTS, &&);
}();
#undef UNWOFF2_CPU_SUPPORTS
#else
extern const bool kCpuHasAvx512 = false;
#endif

}  // namespace unwoff2
