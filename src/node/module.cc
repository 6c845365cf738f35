// The module's entry point: exports decode and encode.
#include "node/binding.h"

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  if (unwoff2::define_function(env, exports, "decode", unwoff2::decode) == nullptr) return exports;
  unwoff2::define_function(env, exports, "encode", unwoff2::encode);
  return exports;
}

extern "C" NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() { return NAPI_VERSION; }
