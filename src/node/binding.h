// The binding's marshalling between Node-API values and the core, shared by
// the synchronous and the asynchronous calls (sync_call.cc, async_call.cc):
// errors thrown with a code, the one reader of a call's bytes, the readers
// of its checked options, the values that outputs become, and the
// registration of the module's exports.
//
// Every value reaches here checked by the package's JavaScript
// (lib/arguments.js): the bytes are a Uint8Array and the options a plain
// object of checked properties, or undefined. Whatever else a caller of the
// bare module passes is refused or ignored as said below, never trusted.
//
// Node-API failures are Errors whose code is the Node-API status name;
// failures of the core Errors whose code and message are the failure's
// entry in the one list of errors (base/errors.h).
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/problem.h"

namespace unwoff2 {

// --- errors ---------------------------------------------------------------

// Throws an Error with the given code and message. If Node-API refuses one
// of the steps, nothing is thrown: there is no better way left to report it.
void throw_error(napi_env env, std::string_view code, std::string_view message);

// A binding error: nothing is thrown when a JavaScript exception is already
// pending, since that exception is the one the caller must see.
void throw_binding_error(napi_env env, napi_status status, std::string_view reason);

// A failure of the core.
void throw_core_error(napi_env env, const DecodeError& e);

// What a call fails with: an error of the list, or the file's problem that
// strict decoding refuses it for, which is thrown as an Error whose code is
// "Invalid", whose message is the problem's and whose `conformance` is the
// problem's code.
using CallError = std::variant<DecodeError, Problem>;
void throw_call_error(napi_env env, const CallError& e);

// The exception that a failed step left pending, taken over so that a
// promise can reject with it; or, if the step failed without throwing, an
// Error of our own (undefined when even that cannot be made).
napi_value take_exception(napi_env env);

// --- the call's bytes -----------------------------------------------------

// The bytes of a call's first argument, borrowed for the call: a reference
// keeps the value alive while they are read. Any typed array or DataView is
// read as the bytes it views; anything else is refused with the binding
// error of the step that refused it.
class InputBytes {
 public:
  explicit InputBytes(napi_env env) : env_(env) {}
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
  ~InputBytes();

  // On failure an Error is thrown and false returned.
  bool read(napi_value value);
  std::span<const uint8_t> bytes() const { return bytes_; }

  // Releases the reference, unref then delete, throwing the first step's
  // failure; false when an exception is pending afterwards.
  bool release();

 private:
  napi_env env_;
  napi_ref ref_ = nullptr;
  std::span<const uint8_t> bytes_;
};

// --- the call's options ---------------------------------------------------
//
// Each reads one property of the checked options: `out` is set when
// `options` is an object whose property `name` is of the reader's kind, and
// left as it is otherwise (an option not given, or a bare caller's value of
// another kind). Strings and bytes are copied, so that the options can go
// to another thread. On failure an Error is thrown and false returned.

bool read_number_option(napi_env env, napi_value options, const char* name, std::optional<double>& out);
bool read_boolean_option(napi_env env, napi_value options, const char* name, std::optional<bool>& out);
// A string, as UTF-8.
bool read_string_option(napi_env env, napi_value options, const char* name, std::optional<std::string>& out);
// A Uint8Array's bytes.
bool read_bytes_option(napi_env env, napi_value options, const char* name, std::optional<std::vector<uint8_t>>& out);

// --- the values of results ------------------------------------------------
//
// Each returns null with an Error thrown on failure.

// A Buffer of Node.js's own holding a copy of the bytes.
napi_value copied_buffer(napi_env env, std::span<const uint8_t> bytes);

// An output in memory of its own, handed over as an external Buffer of the
// output's size whose finalizer frees it (a copy only where Node.js refuses
// external Buffers).
napi_value owned_buffer(napi_env env, ByteBuffer output);

// A string made from UTF-8 text.
napi_value utf8_string(napi_env env, std::span<const uint8_t> text);

// --- registration ---------------------------------------------------------

// Sets exports[name] to a function that calls `callback` with `data`; on
// failure throws and returns null.
napi_value define_function(napi_env env, napi_value exports, const char* name, napi_callback callback,
                           void* data = nullptr) noexcept;

// Sets exports[name] to the string `value`; on failure throws and returns
// null.
napi_value define_string(napi_env env, napi_value exports, const char* name, const char* value) noexcept;

// Sets, for every operation of operations.h, exports[name] to its
// synchronous call and, where it has one, exports[name + "Async"] to its
// asynchronous one; on failure throws and returns false.
bool define_operations(napi_env env, napi_value exports) noexcept;

}  // namespace unwoff2
