/*
 * Carries values between JavaScript and C++ for the module's calls and registers its functions and
 * strings on the exports object. Input comes in through a referenced Buffer and through option
 * readers that fill optionals; output goes back as a copied Buffer, an external Buffer that takes
 * over the memory, or a string. Failures share one convention: an exception is left pending in the
 * environment and the function returns false or null, so a caller must stop there and make no
 * further value. The promise path then lifts that pending exception out again to use it as the
 * rejection value.
 */
#include "node/binding.h"

#include <array>
#include <cstdlib>
#include <new>
#include <utility>

#include "node/async_call.h"
#include "node/background_free.h"
#include "node/operations.h"
#include "node/sync_call.h"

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
// The table is indexed by status number, so an entry added or dropped in the middle would shift
// the names after it. These two checks pin positions 10 and 22 at compile time.
static_assert(kStatusNames[napi_pending_exception] == "PendingException");
static_assert(kStatusNames[napi_no_external_buffers_allowed] == "NoExternalBuffersAllowed");

// Status 0 is no failure, so it gives "Unknown" like a number past the table. A negative status
// becomes a huge size_t in the cast and fails the upper bound too.
std::string_view status_name(napi_status status) {
  auto n = static_cast<size_t>(status);
  return n >= 1 && n < kStatusNames.size() ? kStatusNames[n] : "Unknown";
}

// The property `name` of `options` when `options` is an object and the
// property's type is `type`; null otherwise. False, with an Error thrown,
// when Node-API refuses a step.
bool option_value(napi_env env, napi_value options, const char* name, napi_valuetype type, napi_value& value) {
  value = nullptr;
  napi_valuetype found = napi_undefined;
  // Options that are missing, or are not an object, count as no options at all: the result is true
  // with a null value, not an error.
  if (options == nullptr || napi_typeof(env, options, &found) != napi_ok || found != napi_object) return true;
  napi_value property = nullptr;
  // Reading a property can run a getter written in JavaScript. If that getter throws, its own
  // exception stays pending, because throw_binding_error adds nothing to napi_pending_exception.
  napi_status s = napi_get_named_property(env, options, name, &property);
  if (s == napi_ok) s = napi_typeof(env, property, &found);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to read an option");
    return false;
  }
  // A property of another type is treated as if it were absent; { name: "5" } read as a number
  // leaves the value null and throws nothing.
  if (found == type) value = property;
  return true;
}

napi_value define_function_unguarded(napi_env env, napi_value exports, const char* name, napi_callback callback,
                                     void* data) {
  const std::string_view name_view(name);
  napi_value fn;
  napi_status s = napi_create_function(env, name, name_view.size(), callback, data, &fn);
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

napi_value define_string_unguarded(napi_env env, napi_value exports, const char* name, const char* value) {
  const std::string_view value_view(value);
  napi_value string;
  napi_status s = napi_create_string_utf8(env, value, value_view.size(), &string);
  if (s == napi_ok) s = napi_set_named_property(env, exports, name, string);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to register export `" + std::string(name) + "`");
    return nullptr;
  }
  return string;
}

}  // namespace

// Gives up silently when a step fails, so a caller can't be sure that this very error is pending
// afterwards; take_exception covers that case for promises.
void throw_error(napi_env env, std::string_view code, std::string_view message) {
  napi_value code_value, message_value, error;
  if (napi_create_string_utf8(env, code.data(), code.size(), &code_value) != napi_ok) return;
  if (napi_create_string_utf8(env, message.data(), message.size(), &message_value) != napi_ok) return;
  if (napi_create_error(env, code_value, message_value, &error) != napi_ok) return;
  napi_throw(env, error);
}

// An exception that is already pending says more than the status does, so it is kept rather than
// replaced.
void throw_binding_error(napi_env env, napi_status status, std::string_view reason) {
  if (status == napi_pending_exception) return;
  throw_error(env, status_name(status), reason);
}

void throw_core_error(napi_env env, const DecodeError& e) { throw_error(env, e.code_name(), text(e.error())); }

void throw_call_error(napi_env env, const CallError& e) {
  if (const DecodeError* error = std::get_if<DecodeError>(&e)) {
    throw_core_error(env, *error);
    return;
  }
  // The other alternative of the variant: the JavaScript code is the fixed "Invalid", while the
  // problem's own code travels in the error's "conformance" property.
  const Problem& problem = std::get<Problem>(e);
  napi_value code_value, message_value, conformance, error;
  if (napi_create_string_utf8(env, "Invalid", NAPI_AUTO_LENGTH, &code_value) != napi_ok) return;
  if (napi_create_string_utf8(env, problem.message.data(), problem.message.size(), &message_value) != napi_ok) return;
  if (napi_create_string_utf8(env, problem.code.data(), problem.code.size(), &conformance) != napi_ok) return;
  if (napi_create_error(env, code_value, message_value, &error) != napi_ok) return;
  if (napi_set_named_property(env, error, "conformance", conformance) != napi_ok) return;
  napi_throw(env, error);
}

napi_value take_exception(napi_env env) {
  bool pending = false;
  napi_value error = nullptr;
  // Called with nothing pending, this first throws a generic error so that there is one to take.
  // If even that can't be made, the result falls back to undefined, and the promise can still be
  // rejected.
  if (napi_is_exception_pending(env, &pending) == napi_ok && !pending) throw_error(env, "GenericFailure", "Internal error");
  if (napi_get_and_clear_last_exception(env, &error) != napi_ok || error == nullptr) napi_get_undefined(env, &error);
  return error;
}

// Covers the paths that leave before release(), such as a failed read(); release() nulls ref_, so
// the reference isn't deleted twice.
InputBytes::~InputBytes() {
  if (ref_ != nullptr) napi_delete_reference(env_, ref_);
}

// The reference is taken before the pointer, so the Buffer stays alive while its bytes are in use.
// Call this once per object: a second call would overwrite ref_ and lose the first reference.
bool InputBytes::read(napi_value value) {
  napi_status s = napi_create_reference(env_, value, 1, &ref_);
  if (s != napi_ok) {
    ref_ = nullptr;
    throw_binding_error(env_, s, "Failed to create reference from Buffer");
    return false;
  }
  void* data = nullptr;
  size_t length = 0;
  s = napi_get_buffer_info(env_, value, &data, &length);
  if (s != napi_ok) {
    throw_binding_error(env_, s, "Failed to get Buffer pointer and length");
    return false;
  }
  bytes_ = {};
  if (length != 0) bytes_ = {static_cast<const uint8_t*>(data), length};
  return true;
}

// Needs a successful read() before it. Deletion is attempted even when the unref fails, and the
// result depends on whether an exception is pending, not on the last status.
bool InputBytes::release() {
  napi_status s = napi_reference_unref(env_, ref_, nullptr);
  if (s != napi_ok) throw_binding_error(env_, s, "Failed to unref Buffer reference in drop");
  s = napi_delete_reference(env_, std::exchange(ref_, nullptr));
  if (s != napi_ok) throw_binding_error(env_, s, "Failed to delete Buffer reference in drop");
  bool pending = false;
  napi_is_exception_pending(env_, &pending);
  return !pending;
}

// True means only that nothing was thrown; `out` is left untouched when the option is absent or of
// another type. NaN and the infinities are JavaScript numbers too and pass through, so range
// checks are up to the caller.
bool read_number_option(napi_env env, napi_value options, const char* name, std::optional<double>& out) {
  napi_value value;
  if (!option_value(env, options, name, napi_number, value)) return false;
  double number = 0;
  if (value != nullptr && napi_get_value_double(env, value, &number) == napi_ok) out = number;
  return true;
}

bool read_boolean_option(napi_env env, napi_value options, const char* name, std::optional<bool>& out) {
  napi_value value;
  if (!option_value(env, options, name, napi_boolean, value)) return false;
  bool flag = false;
  if (value != nullptr && napi_get_value_bool(env, value, &flag) == napi_ok) out = flag;
  return true;
}

bool read_string_option(napi_env env, napi_value options, const char* name, std::optional<std::string>& out) {
  napi_value value;
  if (!option_value(env, options, name, napi_string, value)) return false;
  if (value == nullptr) return true;
  size_t length = 0;
  // The first call only measures, in UTF-8 bytes without the terminator. For "abc" it gives 3, and
  // the second call is told of 4 bytes of room; told of 3, it would cut the text to "ab".
  napi_status s = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  std::string text(length, '\0');
  // The terminating zero goes into the string's own, past its size.
  if (s == napi_ok) s = napi_get_value_string_utf8(env, value, text.data(), length + 1, &length);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to read an option");
    return false;
  }
  out = std::move(text);
  return true;
}

bool read_bytes_option(napi_env env, napi_value options, const char* name, std::optional<std::vector<uint8_t>>& out) {
  napi_value value;
  if (!option_value(env, options, name, napi_object, value)) return false;
  bool is_typed_array = false;
  if (value == nullptr || napi_is_typedarray(env, value, &is_typed_array) != napi_ok || !is_typed_array) return true;
  napi_typedarray_type type;
  size_t count = 0;
  void* data = nullptr;
  napi_status s = napi_get_typedarray_info(env, value, &type, &count, &data, nullptr, nullptr);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to read an option");
    return false;
  }
  // The count is in elements, which equals bytes only for this type. Other typed arrays are
  // ignored like an absent option, while an empty Uint8Array yields an engaged, empty vector.
  if (type != napi_uint8_array) return true;
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.emplace(bytes, bytes + count);
  return true;
}

napi_value copied_buffer(napi_env env, std::span<const uint8_t> bytes) {
  napi_value buffer = nullptr;
  const napi_status s = napi_create_buffer_copy(env, bytes.size(), bytes.data(), nullptr, &buffer);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create napi buffer");
    return nullptr;
  }
  return buffer;
}

// From release() on, the block belongs to this function until the external Buffer takes it. It
// must come from std::malloc, since both finalize_output and the fallback use std::free. The
// length is passed as the finalizer's hint and picks the thread: 300000 bytes is over the 262144
// limit and goes to the freeing thread, 100000 is freed at once.
napi_value owned_buffer(napi_env env, ByteBuffer output) {
  napi_value buffer = nullptr;
  const size_t length = output.size();
  uint8_t* bytes = output.release();
  napi_status s = napi_create_external_buffer(env, length, bytes, finalize_output,
                                              reinterpret_cast<void*>(static_cast<uintptr_t>(length)), &buffer);
  if (s == napi_ok) return buffer;
  // Some runtimes refuse external memory. The bytes are then copied and the block freed here; `s`
  // now holds the copy's status, which is what a failure reports.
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

napi_value utf8_string(napi_env env, std::span<const uint8_t> text) {
  napi_value string = nullptr;
  const napi_status s =
      napi_create_string_utf8(env, reinterpret_cast<const char*>(text.data()), text.size(), &string);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create napi string");
    return nullptr;
  }
  return string;
}

// Building a failure message can itself run out of memory. The exception is turned into a
// JavaScript one here, because anything escaping a noexcept function ends the process.
napi_value define_function(napi_env env, napi_value exports, const char* name, napi_callback callback,
                           void* data) noexcept {
  try {
    return define_function_unguarded(env, exports, name, callback, data);
  } catch (const std::bad_alloc&) {
    throw_core_error(env, Error::OutOfMemory);
  }
  return nullptr;
}

napi_value define_string(napi_env env, napi_value exports, const char* name, const char* value) noexcept {
  try {
    return define_string_unguarded(env, exports, name, value);
  } catch (const std::bad_alloc&) {
    throw_core_error(env, Error::OutOfMemory);
  }
  return nullptr;
}

bool define_operations(napi_env env, napi_value exports) noexcept {
  try {
    for (const Operation& operation : operations()) {
      // Node-API takes a plain void*, hence the const_cast; start_call reads it back as const. The
      // pointer is used on each later call, so the operation must outlive the function.
      void* data = const_cast<Operation*>(&operation);
      if (define_function(env, exports, operation.name, sync_call, data) == nullptr) return false;
      if (!operation.async) continue;
      // This string may die at the end of the loop pass, since Node-API makes its own JavaScript
      // string from the name.
      const std::string async_name = std::string(operation.name) + "Async";
      if (define_function(env, exports, async_name.c_str(), async_call, data) == nullptr) return false;
    }
  } catch (const std::bad_alloc&) {
    throw_core_error(env, Error::OutOfMemory);
    return false;
  }
  return true;
}

}  // namespace unwoff2
