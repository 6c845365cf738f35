// bench_core.node, for the benchmark only (never shipped): the module's own
// binding (src/node/, linked in) with its operations, and one more
// function, decodeCore(buffer, n), which decodes the buffer n times with
// decode_woff2 alone and returns the nanoseconds that took, timed around the
// decodes alone. bench/run.js times this addon's decode and decodeCore call
// by call in turns, so that the difference is what the call from JavaScript
// adds. Both run on one copy of the core: a second copy (in a second addon)
// would keep its own Brotli memory, and the two copies' memory and code
// would push each other out of the caches, which costs more than the call.
//
// decodeCore puts every output into the same memory, kept from call to call,
// as a C++ caller that decodes into one buffer would; the fresh Buffer that
// decode makes for every result is part of what the call adds.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/decode_woff2.h"
#include "node/binding.h"

namespace unwoff2 {
namespace {

// One block of memory, provided for every output.
class ReusedMemory final : public OutputMemory {
 public:
  std::span<uint8_t> provide(size_t bound) override {
    if (bytes_.size() < bound) bytes_.resize(bound);
    return {bytes_.data(), bound};
  }

 private:
  std::vector<uint8_t> bytes_;
};

napi_value decode_core_fail(napi_env env, const char* message) {
  napi_throw_error(env, nullptr, message);
  return nullptr;
}

napi_value decode_core(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 2) {
    return decode_core_fail(env, "decodeCore(buffer, n)");
  }
  void* data = nullptr;
  size_t length = 0;
  uint32_t n = 0;
  if (napi_get_buffer_info(env, argv[0], &data, &length) != napi_ok ||
      napi_get_value_uint32(env, argv[1], &n) != napi_ok) {
    return decode_core_fail(env, "decodeCore(buffer, n)");
  }
  const std::span<const uint8_t> input(static_cast<const uint8_t*>(data), length);
  static ReusedMemory memory;
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < n; ++i) {
    auto out = decode_woff2(input, memory);
    if (!out) return decode_core_fail(env, "the input does not decode");
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  napi_value result;
  napi_create_double(env, ns, &result);
  return result;
}

}  // namespace
}  // namespace unwoff2

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  if (!unwoff2::define_operations(env, exports)) return exports;
  unwoff2::define_function(env, exports, "decodeCore", unwoff2::decode_core);
  return exports;
}

extern "C" NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() { return NAPI_VERSION; }
