#include "glyf/point_loop.h"

namespace unwoff2 {

namespace {

// Fastest first: a build has the vector loops of one architecture at most.
constexpr const PointLoopEntry* kPointLoops[] = {
#if UNWOFF2_HAVE_NEON_LOOPS
    &kNeonPointLoop,
#endif
#if UNWOFF2_HAVE_WASM_SIMD_LOOPS
    &kSimd128PointLoop,
#endif
#if UNWOFF2_HAVE_AVX512_LOOPS
    &kAvx512PointLoop,
#endif
#if UNWOFF2_HAVE_AVX2_LOOPS
    &kAvx2PointLoop,
#endif
    &kPortablePointLoop,
};

}  // namespace

std::span<const PointLoopEntry* const> point_loops() { return kPointLoops; }

const PointLoopEntry& point_loop_in_use() {
  // Chosen at the first call, once the CPU checks (base/cpu.cc) have run.
  static const PointLoopEntry& in_use = first_on(kPointLoops);
  return in_use;
}

}  // namespace unwoff2
