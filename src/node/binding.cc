// The module's whole face to Node.js: one function, decode(buffer).
//
// The argument's bytes are borrowed for the call and decoded by the core
// straight into a Buffer of Node.js's own, which is handed back. Node-API
// failures are thrown as Errors whose code is the Node-API status name;
// decode failures as Errors whose code and message are the failure's entry
// in the one list of errors (base/errors.h).
#include "node/binding.h"

#include <array>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "decode/decode_woff2.h"

namespace unwoff2 {
namespace {

// Node-API's own status numbers, 0 (success) to 22 (external buffers refused).
constexpr std::array<std::string_view, 23> kStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};
static_assert(kStatusNames[napi_pending_exception] == "PendingException");
static_assert(kStatusNames[napi_no_external_buffers_allowed] == "NoExternalBuffersAllowed");

std::string_view status_name(napi_status status) {
  auto n = static_cast<size_t>(status);
  return n >= 1 && n < kStatusNames.size() ? kStatusNames[n] : "Unknown";
}

// Throws an Error with the given code and message. If Node-API refuses one
// of the steps, nothing is thrown: there is no better way left to report it.
void throw_error(napi_env env, std::string_view code, std::string_view message) {
  napi_value code_value, message_value, error;
  if (napi_create_string_utf8(env, code.data(), code.size(), &code_value) != napi_ok) return;
  if (napi_create_string_utf8(env, message.data(), message.size(), &message_value) != napi_ok) return;
  if (napi_create_error(env, code_value, message_value, &error) != napi_ok) return;
  napi_throw(env, error);
}

// A binding error: nothing is thrown when a JavaScript exception is already
// pending, since that exception is the one the caller must see.
void throw_binding_error(napi_env env, napi_status status, std::string_view reason) {
  if (status == napi_pending_exception) return;
  throw_error(env, status_name(status), reason);
}

void throw_decode_error(napi_env env, const DecodeError& e) { throw_error(env, e.code_name(), text(e.error())); }

// Owns the output bytes of an external Buffer until it is collected.
void finalize_output(napi_env, void* data, void*) { std::free(data); }

// The output is built straight in a Buffer of Node.js's own, allocated at
// the output's upper bound once the decoder knows it; the result is the
// part of it that the output fills. Node.js runs the finalizers of external
// Buffers only when the event loop turns, so with those a synchronous loop
// of decodes would hold every output it made until it ends (gigabytes for
// a batch of fonts); a Buffer of Node.js's own is freed by its collector as
// it goes, and needs no copy.
class NodeBufferMemory final : public OutputMemory {
 public:
  explicit NodeBufferMemory(napi_env env) : env_(env) {}

  std::span<uint8_t> provide(size_t bound) override {
    void* data = nullptr;
    if (napi_create_buffer(env_, bound, &data, &buffer_) != napi_ok) {
      // Too large for a Buffer, or no memory: the decoder allocates its
      // own, and the result is handed over from there.
      bool pending = false;
      napi_is_exception_pending(env_, &pending);
      if (pending) {
        napi_value ignored;
        napi_get_and_clear_last_exception(env_, &ignored);
      }
      buffer_ = nullptr;
      return {};
    }
    data_ = static_cast<uint8_t*>(data);
    return {data_, bound};
  }

  // The Buffer that holds `output`, when it lies in the memory provided.
  napi_value holder_of(const ByteBuffer& output) const {
    return !output.owns_memory() && buffer_ != nullptr && output.data() == data_ ? buffer_ : nullptr;
  }

 private:
  napi_env env_;
  napi_value buffer_ = nullptr;
  uint8_t* data_ = nullptr;
};

// Owns the argument's reference for one call. The normal path releases it
// step by step so that each failing status is reported; the destructor is
// the backstop on early returns.
class ScopedRef {
 public:
  ScopedRef(napi_env env, napi_ref ref) : env_(env), ref_(ref) {}
  ScopedRef(const ScopedRef&) = delete;
  ScopedRef& operator=(const ScopedRef&) = delete;
  ~ScopedRef() {
    if (ref_ != nullptr) napi_delete_reference(env_, ref_);
  }
  // Unref, then delete; reports the first failure and throws it.
  void release() {
    napi_status s = napi_reference_unref(env_, ref_, nullptr);
    if (s != napi_ok) throw_binding_error(env_, s, "Failed to unref Buffer reference in drop");
    s = napi_delete_reference(env_, std::exchange(ref_, nullptr));
    if (s != napi_ok) throw_binding_error(env_, s, "Failed to delete Buffer reference in drop");
  }

 private:
  napi_env env_;
  napi_ref ref_;
};

// The result: the first output.size() bytes of the Buffer that the output
// was built in (Buffer.prototype.subarray, which shares the memory), or,
// for an output that moved to memory of its own, that memory as an
// external Buffer (a copy only where Node.js refuses external Buffers).
napi_value result_buffer(napi_env env, const NodeBufferMemory& memory, ByteBuffer output) {
  napi_value buffer = nullptr;
  const size_t length = output.size();
  if (napi_value holder = memory.holder_of(output)) {
    napi_value subarray = nullptr, args[2] = {nullptr, nullptr};
    napi_status s = napi_get_named_property(env, holder, "subarray", &subarray);
    if (s == napi_ok) s = napi_create_uint32(env, 0, &args[0]);
    if (s == napi_ok) s = napi_create_double(env, static_cast<double>(length), &args[1]);
    if (s == napi_ok) s = napi_call_function(env, holder, subarray, 2, args, &buffer);
    if (s != napi_ok) {
      throw_binding_error(env, s, "Failed to create napi buffer");
      return nullptr;
    }
    return buffer;
  }
  uint8_t* bytes = output.release();
  napi_status s = napi_create_external_buffer(env, length, bytes, finalize_output, nullptr, &buffer);
  if (s == napi_ok) return buffer;
  if (s == napi_no_external_buffers_allowed) {
    s = napi_create_buffer_copy(env, length, bytes, nullptr, &buffer);
    std::free(bytes);
    if (s == napi_ok) return buffer;
  } else {
    std::free(bytes);
  }
  throw_binding_error(env, s, "Failed to create napi buffer");
  return nullptr;
}

napi_value decode_call_unguarded(napi_env env, napi_callback_info info) {
  // One argument; further arguments and `this` are not used.
  size_t argc = 1;
  napi_value argument = nullptr;
  napi_status s = napi_get_cb_info(env, info, &argc, &argument, nullptr, nullptr);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to initialize napi function call.");
    return nullptr;
  }
  // A missing argument reads as undefined, which Node-API refuses below.

  napi_ref ref = nullptr;
  s = napi_create_reference(env, argument, 1, &ref);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create reference from Buffer");
    return nullptr;
  }
  ScopedRef input_ref(env, ref);

  void* data = nullptr;
  size_t length = 0;
  s = napi_get_buffer_info(env, argument, &data, &length);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to get Buffer pointer and length");
    return nullptr;
  }

  std::span<const uint8_t> input;
  if (length != 0) input = {static_cast<const uint8_t*>(data), length};
  NodeBufferMemory memory(env);
  Result<ByteBuffer, DecodeError> decoded = decode_woff2(input, memory);

  input_ref.release();
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (pending) return nullptr;

  if (!decoded) {
    throw_decode_error(env, decoded.error());
    return nullptr;
  }
  return result_buffer(env, memory, std::move(*decoded));
}

napi_value define_function_unguarded(napi_env env, napi_value exports, const char* name, napi_callback callback) {
  const std::string_view name_view(name);
  napi_value fn;
  napi_status s = napi_create_function(env, name, name_view.size(), callback, nullptr, &fn);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to register function `" + std::string(name_view) + "`");
    return nullptr;
  }
  s = napi_set_named_property(env, exports, name, fn);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to register export `" + std::string(name_view) + "`");
    return nullptr;
  }
  return fn;
}

}  // namespace

napi_value decode(napi_env env, napi_callback_info info) {
  // Nothing may unwind into Node.js: running out of memory outside the core
  // (which reports it itself) becomes the same Error as inside it.
  try {
    return decode_call_unguarded(env, info);
  } catch (const std::bad_alloc&) {
    throw_decode_error(env, Error::OutOfMemory);
  } catch (...) {
    throw_error(env, "GenericFailure", "Internal error");
  }
  return nullptr;
}

napi_value define_function(napi_env env, napi_value exports, const char* name, napi_callback callback) noexcept {
  try {
    return define_function_unguarded(env, exports, name, callback);
  } catch (const std::bad_alloc&) {
    throw_decode_error(env, Error::OutOfMemory);
  }
  return nullptr;
}

}  // namespace unwoff2
