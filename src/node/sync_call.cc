#include "node/sync_call.h"

#include <new>
#include <utility>

#include "node/binding.h"
#include "node/operations.h"
#include "node/sync_output.h"

namespace unwoff2 {
namespace {

// The call's value: an output in the memory provided is copied out of it
// into a Buffer of its size, one in memory of its own becomes the Buffer's
// memory or is copied, as the operation's kind says.
napi_value sync_value(napi_env env, ResultKind kind, SyncOutput& memory, ByteBuffer output) {
  if (kind == ResultKind::kJson) return utf8_string(env, output.bytes());
  if (!memory.holds(output)) {
    if (kind == ResultKind::kCopiedBuffer) return copied_buffer(env, output.bytes());
    return owned_buffer(env, std::move(output));
  }
  napi_value buffer = nullptr;
  void* to = nullptr;
  const napi_status s = napi_create_buffer(env, output.size(), &to, &buffer);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create napi buffer");
    return nullptr;
  }
  memory.copy_out(output, static_cast<uint8_t*>(to));
  return buffer;
}

napi_value sync_call_unguarded(napi_env env, napi_callback_info info) {
  // The bytes and the options; further arguments and `this` are not used.
  size_t argc = 2;
  napi_value args[2] = {nullptr, nullptr};
  void* data = nullptr;
  napi_status s = napi_get_cb_info(env, info, &argc, args, nullptr, &data);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to initialize napi function call.");
    return nullptr;
  }
  const Operation& operation = *static_cast<const Operation*>(data);
  CallOptions options;
  if (!operation.read_options(env, args[1], options)) return nullptr;

  // A missing argument reads as undefined, which Node-API refuses here.
  InputBytes input(env);
  if (!input.read(args[0])) return nullptr;
  SyncOutput memory;
  Result<ByteBuffer, CallError> output = operation.run(input.bytes(), options, memory);
  if (!input.release()) return nullptr;

  if (!output) {
    throw_call_error(env, output.error());
    return nullptr;
  }
  return sync_value(env, operation.result, memory, std::move(*output));
}

}  // namespace

// Nothing may unwind into Node.js: running out of memory outside the core
// (which reports it itself) becomes the same Error as inside it.
napi_value sync_call(napi_env env, napi_callback_info info) {
  try {
    return sync_call_unguarded(env, info);
  } catch (const std::bad_alloc&) {
    throw_core_error(env, Error::OutOfMemory);
  } catch (...) {
    throw_error(env, "GenericFailure", "Internal error");
  }
  return nullptr;
}

}  // namespace unwoff2
