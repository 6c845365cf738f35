/*
 * Asks the CPU once, during static initialization, whether it can run the AVX-512 loops.
 */
#include "common/cpu.h"

namespace unwoff2 {

#if UNWOFF2_HAVE_AVX512_LOOPS
// Holds false until this initializer runs, so another file's static constructor that runs earlier
// reads false.
extern const bool kCpuHasAvx512 = [] {
  __builtin_cpu_init();  // this runs among the static constructors
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}();
#else
extern const bool kCpuHasAvx512 = false;
#endif

}  // namespace unwoff2
