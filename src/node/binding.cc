// The module's whole face to Node.js: decode(buffer) and encode(font, options).
//
// The argument's bytes are borrowed for the call and decoded by the core
// into memory of the binding's, then copied into a Buffer of Node.js's own
// of exactly the font's size, which is handed back. Node-API
// failures are thrown as Errors whose code is the Node-API status name;
// decode failures as Errors whose code and message are the failure's entry
// in the one list of errors (base/errors.h).
#include "node/binding.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "decode/decode_woff2.h"
#include "encode/encode_woff2.h"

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

// Outputs up to this bound are built in memory that each thread keeps from
// call to call (warm, so a small decode writes no fresh pages); larger ones
// in memory mapped for the call.
constexpr size_t kKeptOutputMemory = 1024 * 1024;

// While a large output is copied out, its pages are handed back this many
// bytes at a time, so that the output and its copy are never both whole in
// memory. A multiple of every page size (4, 16, 64 KiB), so that what stays
// mapped starts on a page.
constexpr size_t kReleaseStep = 256 * 1024;

// Where the decoder builds the output. Every result is then copied into a
// Buffer of Node.js's own of exactly the output's size: the output's bound
// is often a fifth or more above what a TrueType font turns out to need
// (its coordinates take one byte or two, known only once decoded), and a
// result's memory must hold the font and nothing else, not the rest of a
// bound-sized allocation with whatever the heap held there before. Node.js
// runs the finalizers of external Buffers only when the event loop turns,
// so with those a synchronous loop of decodes would hold every output it
// made until it ends (gigabytes for a batch of fonts); a Buffer of Node.js's
// own is freed by its collector as it goes.
class OutputScratch final : public OutputMemory {
 public:
  OutputScratch() = default;
  OutputScratch(const OutputScratch&) = delete;
  OutputScratch& operator=(const OutputScratch&) = delete;
  ~OutputScratch() {
    if (mapped_ != nullptr) munmap(mapped_, mapped_size_);
  }

  std::span<uint8_t> provide(size_t bound) override {
    if (bound <= kKeptOutputMemory) {
      thread_local ByteBuffer kept;
      kept.reserve(bound);
      data_ = kept.data();
      return {data_, bound};
    }
    void* p = mmap(nullptr, bound, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {};  // the decoder allocates its own, handed over from there
    mapped_ = static_cast<uint8_t*>(p);
    mapped_size_ = bound;
    data_ = mapped_;
    return {data_, bound};
  }

  // Whether `output` lies in the memory provided.
  bool holds(const ByteBuffer& output) const {
    return !output.owns_memory() && data_ != nullptr && output.data() == data_;
  }

  // Copies the output, which lies in the memory provided, to `to`. Mapped
  // memory is unmapped as the copy goes, one step at a time.
  void copy_out(const ByteBuffer& output, uint8_t* to) {
    size_t left = output.size();
    if (mapped_ == nullptr) {
      std::memcpy(to, output.data(), left);
      return;
    }
    while (left > kReleaseStep) {
      std::memcpy(to, mapped_, kReleaseStep);
      munmap(mapped_, kReleaseStep);
      mapped_ += kReleaseStep;
      mapped_size_ -= kReleaseStep;
      to += kReleaseStep;
      left -= kReleaseStep;
    }
    std::memcpy(to, mapped_, left);
    munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
  }

 private:
  uint8_t* data_ = nullptr;
  uint8_t* mapped_ = nullptr;  // what is still mapped of it
  size_t mapped_size_ = 0;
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

// The result: a Buffer of the output's size holding a copy of it or, for an
// output that moved to memory of its own, that memory as an external Buffer
// of the output's size (a copy only where Node.js refuses external Buffers).
napi_value result_buffer(napi_env env, OutputScratch& scratch, ByteBuffer output) {
  napi_value buffer = nullptr;
  const size_t length = output.size();
  if (scratch.holds(output)) {
    void* to = nullptr;
    napi_status s = napi_create_buffer(env, length, &to, &buffer);
    if (s != napi_ok) {
      throw_binding_error(env, s, "Failed to create napi buffer");
      return nullptr;
    }
    scratch.copy_out(output, static_cast<uint8_t*>(to));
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

// The maxOutputLength that index.js has checked and passes as a positive
// whole number; anything else in its place sets no limit.
uint64_t max_output_length_of(napi_env env, napi_value value) {
  double number = 0;
  if (value == nullptr || napi_get_value_double(env, value, &number) != napi_ok) return 0;
  if (!(number >= 1)) return 0;
  return number >= 0x1p53 ? uint64_t{1} << 53 : static_cast<uint64_t>(number);
}

napi_value decode_call_unguarded(napi_env env, napi_callback_info info) {
  // The input and the maxOutputLength; further arguments and `this` are not used.
  size_t argc = 2;
  napi_value args[2] = {nullptr, nullptr};
  napi_status s = napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to initialize napi function call.");
    return nullptr;
  }
  // A missing argument reads as undefined, which Node-API refuses below.
  napi_value argument = args[0];
  DecodeOptions options;
  if (argc >= 2) options.max_output_length = max_output_length_of(env, args[1]);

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
  OutputScratch scratch;
  Result<ByteBuffer, DecodeError> decoded = decode_woff2(input, scratch, options);

  input_ref.release();
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (pending) return nullptr;

  if (!decoded) {
    throw_decode_error(env, decoded.error());
    return nullptr;
  }
  return result_buffer(env, scratch, std::move(*decoded));
}

// Bytes per element; a kind this list does not know (a newer Node-API's
// float16 arrays) counts one byte an element.
size_t element_size(napi_typedarray_type type) {
  switch (static_cast<int>(type)) {
    case napi_int8_array:
    case napi_uint8_array:
    case napi_uint8_clamped_array: return 1;
    case napi_int16_array:
    case napi_uint16_array: return 2;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array: return 4;
    case napi_float64_array:
    case napi_bigint64_array:
    case napi_biguint64_array: return 8;
    default: return 1;
  }
}

// The bytes of any typed array, DataView or ArrayBuffer, borrowed for the
// call; nothing when the value is none of these (the binding error is thrown).
bool input_bytes(napi_env env, napi_value value, std::span<const uint8_t>& out) {
  bool is = false;
  void* data = nullptr;
  size_t length = 0;
  napi_status s = napi_is_typedarray(env, value, &is);
  if (s == napi_ok && is) {
    napi_typedarray_type type;
    size_t count = 0;
    napi_value buffer;
    size_t offset = 0;
    s = napi_get_typedarray_info(env, value, &type, &count, &data, &buffer, &offset);
    // data points at the view's first byte; count is in elements.
    if (s == napi_ok) length = count * element_size(type);
  } else if (s == napi_ok && napi_is_dataview(env, value, &is) == napi_ok && is) {
    napi_value buffer;
    size_t offset = 0;
    s = napi_get_dataview_info(env, value, &length, &data, &buffer, &offset);
  } else if (s == napi_ok && napi_is_arraybuffer(env, value, &is) == napi_ok && is) {
    s = napi_get_arraybuffer_info(env, value, &data, &length);
  } else if (s == napi_ok) {
    s = napi_invalid_arg;
  }
  if (s != napi_ok) {
    throw_binding_error(env, s, "The font must be a typed array, DataView or ArrayBuffer");
    return false;
  }
  out = length != 0 ? std::span<const uint8_t>(static_cast<const uint8_t*>(data), length) : std::span<const uint8_t>();
  return true;
}

// options.quality: absent or undefined for 11, else an integer from 0 to 11.
bool read_options(napi_env env, napi_value options, EncodeOptions& out) {
  napi_valuetype type;
  if (napi_typeof(env, options, &type) != napi_ok) return false;
  if (type == napi_undefined || type == napi_null) return true;
  if (type != napi_object) {
    napi_status s = napi_invalid_arg;
    throw_binding_error(env, s, "options must be an object");
    return false;
  }
  napi_value quality;
  napi_status s = napi_get_named_property(env, options, "quality", &quality);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to read options.quality");
    return false;
  }
  if (napi_typeof(env, quality, &type) != napi_ok) return false;
  if (type == napi_undefined) return true;
  double q = -1;
  if (type == napi_number) napi_get_value_double(env, quality, &q);
  if (type != napi_number || !(q >= 0 && q <= 11) || q != static_cast<double>(static_cast<int>(q))) {
    s = napi_invalid_arg;
    throw_binding_error(env, s, "options.quality must be an integer from 0 to 11");
    return false;
  }
  out.quality = static_cast<int>(q);
  return true;
}

napi_value encode_call_unguarded(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value args[2] = {nullptr, nullptr};
  napi_status s = napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to initialize napi function call.");
    return nullptr;
  }
  napi_value undefined;
  if (napi_get_undefined(env, &undefined) != napi_ok) return nullptr;
  if (argc < 1) args[0] = undefined;
  if (argc < 2) args[1] = undefined;

  EncodeOptions options;
  if (!read_options(env, args[1], options)) return nullptr;
  std::span<const uint8_t> input;
  if (!input_bytes(env, args[0], input)) return nullptr;

  // The input is only read during the call, which holds its value alive.
  Result<ByteBuffer, Error> encoded = encode_woff2(input, options);
  if (!encoded) {
    throw_decode_error(env, encoded.error());
    return nullptr;
  }
  napi_value buffer = nullptr;
  s = napi_create_buffer_copy(env, encoded->size(), encoded->data(), nullptr, &buffer);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create napi buffer");
    return nullptr;
  }
  return buffer;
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

napi_value encode(napi_env env, napi_callback_info info) {
  try {
    return encode_call_unguarded(env, info);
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
