// bench_core.node: the core decoder inside a Node.js process, for the
// benchmark only (never shipped). decodeCore(buffer, n) decodes the buffer n
// times with decode_woff2, into the same memory each time, and returns the
// nanoseconds that took. bench/run.js times it
// in turns with the module's decode in the same process, so that the
// difference is what the call from JavaScript adds: the same machine state,
// caches and allocator on both sides.
#include <node_api.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "decode/decode_woff2.h"

namespace {

// One block of memory, provided for every output.
class ReusedMemory final : public unwoff2::OutputMemory {
 public:
  std::span<uint8_t> provide(size_t bound) override {
    if (bytes_.size() < bound) bytes_.resize(bound);
    return {bytes_.data(), bound};
  }

 private:
  std::vector<uint8_t> bytes_;
};

napi_value fail(napi_env env, const char* message) {
  napi_throw_error(env, nullptr, message);
  return nullptr;
}

napi_value decode_core(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  if (napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr) != napi_ok || argc < 2) {
    return fail(env, "decodeCore(buffer, n)");
  }
  void* data = nullptr;
  size_t length = 0;
  uint32_t n = 0;
  if (napi_get_buffer_info(env, argv[0], &data, &length) != napi_ok ||
      napi_get_value_uint32(env, argv[1], &n) != napi_ok) {
    return fail(env, "decodeCore(buffer, n)");
  }
  const std::span<const uint8_t> input(static_cast<const uint8_t*>(data), length);
  ReusedMemory memory;
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < n; ++i) {
    auto out = unwoff2::decode_woff2(input, memory);
    if (!out) return fail(env, "the input does not decode");
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  napi_value result;
  napi_create_double(env, ns, &result);
  return result;
}

napi_value init(napi_env env, napi_value exports) {
  napi_value fn;
  napi_create_function(env, "decodeCore", NAPI_AUTO_LENGTH, decode_core, nullptr, &fn);
  napi_set_named_property(env, exports, "decodeCore", fn);
  return exports;
}

}  // namespace

NAPI_MODULE(NODE_GYP_MODULE_NAME, init)
