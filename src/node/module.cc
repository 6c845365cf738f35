// The module's entry point: exports every operation of operations.h, each
// as name and name + "Async" (binding.h), and simd, the name of the point
// loop in use (glyf/point_loop.h), so that benchmarks and tests can tell which
// path they measure.
#include "base/cpu.h"
#include "glyf/point_loop.h"
#include "node/binding.h"

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace unwoff2;
  if (!define_operations(env, exports)) return exports;
  define_string(env, exports, "simd", simd_level_name(point_loop_in_use().level));
  return exports;
}

extern "C" NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() { return NAPI_VERSION; }
