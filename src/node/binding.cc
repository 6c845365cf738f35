// The module's whole face to Node.js: decode(buffer, maxOutputLength),
// encode(font, quality), decodeAsync and encodeAsync with the same
// arguments and an abort id, and abortAsync(id), on which the package's
// decodeAsync and encodeAsync are built (lib/decode-async.js); index.js
// checks their second arguments.
//
// decode borrows the argument's bytes for the call, decodes them into memory
// of the binding's and copies the font into a Buffer of Node.js's own of
// exactly its size, which is handed back. decodeAsync copies the bytes when
// it is called and decodes the copy on libuv's thread pool; a small result
// is copied into a Buffer of Node.js's own, a large one's memory becomes the
// result's.
// Node-API failures are Errors whose code is the Node-API status name;
// decode failures Errors whose code and message are the failure's entry in
// the one list of errors (base/errors.h). decode throws them, decodeAsync's
// promise rejects with them.
#include "node/binding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/page_memory.h"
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

// The exception that a failed step left pending, taken over so that a
// promise can reject with it; or, if the step failed without throwing, an
// Error of our own (undefined when even that cannot be made).
napi_value take_exception(napi_env env) {
  bool pending = false;
  napi_value error = nullptr;
  if (napi_is_exception_pending(env, &pending) == napi_ok && !pending) throw_error(env, "GenericFailure", "Internal error");
  if (napi_get_and_clear_last_exception(env, &error) != napi_ok || error == nullptr) napi_get_undefined(env, &error);
  return error;
}

// A binding error: nothing is thrown when a JavaScript exception is already
// pending, since that exception is the one the caller must see.
void throw_binding_error(napi_env env, napi_status status, std::string_view reason) {
  if (status == napi_pending_exception) return;
  throw_error(env, status_name(status), reason);
}

void throw_decode_error(napi_env env, const DecodeError& e) { throw_error(env, e.code_name(), text(e.error())); }

// Frees large blocks on a thread of its own. Node.js runs the finalizers of
// external Buffers on the event loop, and there handing a decoded font of a
// few MB back to the system (unmapping its pages, which every CPU that runs
// one of the process's threads must hear of) took from 0.1 to 1.5 ms a
// block on a virtual machine while decodes ran on the pool: longer than the
// wake-up that hands it over. The thread starts with the first block and
// lives as long as the process; what it has not freed when the process
// exits goes with the process.
class BackgroundFree {
 public:
  // Blocks below this size are freed at once: the allocator keeps them.
  static constexpr size_t kMinSize = 256 * 1024;

  void free(void* data) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { run(); }).detach();
        started_ = true;
      } catch (...) {
        // no thread to be had: freed here, as before
        lock.unlock();
        std::free(data);
        return;
      }
    }
    const bool was_empty = blocks_.empty();
    blocks_.push_back(data);
    lock.unlock();
    if (was_empty) ready_.notify_one();
  }

 private:
  void run() {
    std::vector<void*> taken;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !blocks_.empty(); });
        taken.swap(blocks_);
      }
      for (void* p : taken) std::free(p);
      taken.clear();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<void*> blocks_;
  bool started_ = false;
};

// One per process, never destroyed: its thread may still be waiting on it
// while the process exits.
BackgroundFree& background_free() {
  static BackgroundFree* const releaser = new BackgroundFree();
  return *releaser;
}

// Owns the output bytes of an external Buffer until it is collected; `hint`
// holds the output's length.
void finalize_output(napi_env, void* data, void* hint) {
  if (reinterpret_cast<uintptr_t>(hint) < BackgroundFree::kMinSize) {
    std::free(data);
    return;
  }
  try {
    background_free().free(data);
  } catch (...) {
    std::free(data);  // the list could not grow
  }
}

// Outputs up to this bound are built in memory that each thread keeps from
// call to call (warm, so a small decode writes no fresh pages); larger ones
// in pages mapped for the call (huge ones where the system has them, see
// base/page_memory.h).
constexpr size_t kKeptOutputMemory = 1024 * 1024;

// While a large output is copied out, its pages are handed back this many
// bytes at a time, so that the output and its copy are never both whole in
// memory. A multiple of every page size (4, 16, 64 KiB); an eighth of a
// huge page, whose remaining part the kernel keeps in small pages once the
// first step is given back: a whole huge page a step made a decode's peak
// 2 MiB higher, past the memory budget of a 16 MB font, and the smaller
// step costs no measurable time.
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
  ~OutputScratch() { unmap_pages(mapped_.data, mapped_.length); }

  std::span<uint8_t> provide(size_t bound) override {
    if (bound <= kKeptOutputMemory) {
      thread_local ByteBuffer kept;
      kept.reserve(bound);
      data_ = kept.data();
      return {data_, bound};
    }
    mapped_ = map_pages(bound);
    data_ = mapped_.data;
    if (data_ == nullptr) return {};  // the decoder allocates its own, handed over from there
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
    if (mapped_.data == nullptr) {
      std::memcpy(to, output.data(), left);
      return;
    }
    while (left > kReleaseStep) {
      std::memcpy(to, mapped_.data, kReleaseStep);
      unmap_pages(mapped_.data, kReleaseStep);
      mapped_.data += kReleaseStep;
      mapped_.length -= kReleaseStep;
      to += kReleaseStep;
      left -= kReleaseStep;
    }
    std::memcpy(to, mapped_.data, left);
    unmap_pages(std::exchange(mapped_.data, nullptr), std::exchange(mapped_.length, 0));
  }

 private:
  uint8_t* data_ = nullptr;
  MappedPages mapped_;  // what is still mapped of it
};

// Owns the argument's reference for one call. The normal path releases it
// step by step so that each failing status is reported; the destructor is
// the backstop on early returns.
class ScopedRef {
 public:
  explicit ScopedRef(napi_env env) : env_(env) {}
  void adopt(napi_ref ref) { ref_ = ref; }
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
  napi_ref ref_ = nullptr;
};

// An output in memory of its own, handed over as an external Buffer of the
// output's size (a copy only where Node.js refuses external Buffers).
napi_value owned_result_buffer(napi_env env, ByteBuffer output) {
  napi_value buffer = nullptr;
  const size_t length = output.size();
  uint8_t* bytes = output.release();
  napi_status s = napi_create_external_buffer(env, length, bytes, finalize_output,
                                              reinterpret_cast<void*>(static_cast<uintptr_t>(length)), &buffer);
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

// The result: a Buffer of the output's size holding a copy of it, or an
// output that moved to memory of its own.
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
  return owned_result_buffer(env, std::move(output));
}

// The maxOutputLength that index.js has checked and passes as a positive
// whole number; anything else in its place sets no limit.
uint64_t max_output_length_of(napi_env env, napi_value value) {
  double number = 0;
  if (value == nullptr || napi_get_value_double(env, value, &number) != napi_ok) return 0;
  if (!(number >= 1)) return 0;
  return number >= 0x1p53 ? uint64_t{1} << 53 : static_cast<uint64_t>(number);
}

// The call's first two arguments (Node-API fills in undefined for those not
// given) and how many were given. On failure an Error is thrown and false
// returned.
bool read_two_arguments(napi_env env, napi_callback_info info, napi_value (&args)[2], size_t& argc) {
  argc = 2;
  napi_status s = napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to initialize napi function call.");
    return false;
  }
  return true;
}

// Reads the arguments of decode and decodeAsync, both here so that they
// refuse the same arguments with the same error and take the same options.
// The input is borrowed: `input_ref` keeps its Buffer alive while it is
// read. On failure an Error is thrown and false returned.
bool read_arguments(napi_env env, napi_callback_info info, ScopedRef& input_ref, std::span<const uint8_t>& input,
                    DecodeOptions& options) {
  // The input and the maxOutputLength; further arguments and `this` are not used.
  size_t argc = 0;
  napi_value args[2] = {nullptr, nullptr};
  if (!read_two_arguments(env, info, args, argc)) return false;
  // A missing argument reads as undefined, which Node-API refuses below.
  napi_value argument = args[0];
  if (argc >= 2) options.max_output_length = max_output_length_of(env, args[1]);

  napi_ref ref = nullptr;
  napi_status s = napi_create_reference(env, argument, 1, &ref);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create reference from Buffer");
    return false;
  }
  input_ref.adopt(ref);

  void* data = nullptr;
  size_t length = 0;
  s = napi_get_buffer_info(env, argument, &data, &length);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to get Buffer pointer and length");
    return false;
  }
  input = {};
  if (length != 0) input = {static_cast<const uint8_t*>(data), length};
  return true;
}

napi_value decode_call_unguarded(napi_env env, napi_callback_info info) {
  ScopedRef input_ref(env);
  std::span<const uint8_t> input;
  DecodeOptions options;
  if (!read_arguments(env, info, input_ref, input, options)) return nullptr;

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

// The memory of the input copies that decodeAsync makes, kept from call to
// call: the copy is made on the event loop, and where the allocator gives
// freed memory back to the system, a fresh copy costs a page fault per 4 KiB
// page written, which on some machines (virtual ones) costs more than the
// copy itself (eight copies of a 2.8 MB font: about 20 ms against 2 ms).
// Copies are freed on the pool's threads, taken on the event loop's, hence
// the lock. Small copies come from the allocator as they are.
class KeptInputMemory {
 public:
  // Our limits: copies of at least kMinKept bytes are kept, up to kMaxKept
  // bytes in all; a program that decodes a few large fonts at once keeps
  // their copies' memory.
  static constexpr size_t kMinKept = 64 * 1024;
  static constexpr size_t kMaxKept = 32 * 1024 * 1024;

  // A vector holding a copy of `bytes`, in kept memory where some fits.
  std::vector<uint8_t> copy_of(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> copy;
    if (bytes.size() >= kMinKept) {
      std::lock_guard<std::mutex> lock(mutex_);
      // the smallest block that holds the bytes
      auto best = blocks_.end();
      for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (it->capacity() >= bytes.size() && (best == blocks_.end() || it->capacity() < best->capacity())) best = it;
      }
      if (best != blocks_.end()) {
        kept_ -= best->capacity();
        copy = std::move(*best);
        blocks_.erase(best);
      }
    }
    copy.assign(bytes.begin(), bytes.end());
    return copy;
  }

  // Takes the copy's memory back, keeping it within the limits.
  void give_back(std::vector<uint8_t>& copy) {
    std::vector<uint8_t> block = std::exchange(copy, {});
    if (block.capacity() < kMinKept) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_ + block.capacity() > kMaxKept) return;
    kept_ += block.capacity();
    blocks_.push_back(std::move(block));
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> blocks_;
  size_t kept_ = 0;
};

// One per process, never destroyed: a pool thread may still give a copy
// back while the process exits.
KeptInputMemory& kept_input_memory() {
  static KeptInputMemory* const memory = new KeptInputMemory();
  return *memory;
}

// Outputs whose bound is at most kBlockSize are built, on the pool, in
// blocks of that size kept from call to call: a decode on a pool thread
// otherwise builds its output in fresh memory from the allocator, which
// hands freed memory of that size back to the system and faults it in again
// page by page (a dozen faults a call for a 50 KB font, a good part of what
// the trip through the pool added to a small decode). Blocks are taken on
// the pool's threads and given back on the event loop's, hence the lock.
class KeptOutputBlocks {
 public:
  // Our limits: a block holds an output of up to 256 KiB, and 16 blocks
  // (4 MiB) are kept at most, two for each of eight pool threads.
  static constexpr size_t kBlockSize = 256 * 1024;
  static constexpr size_t kMaxKept = 16;

  // A block of kBlockSize bytes, or null when none can be had.
  uint8_t* take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!blocks_.empty()) {
        uint8_t* block = blocks_.back();
        blocks_.pop_back();
        return block;
      }
    }
    return static_cast<uint8_t*>(std::malloc(kBlockSize));
  }

  void give_back(uint8_t* block) {
    if (block == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (blocks_.size() < kMaxKept) {
        try {
          blocks_.push_back(block);
          return;
        } catch (...) {
          // the list could not grow: freed below
        }
      }
    }
    std::free(block);
  }

 private:
  std::mutex mutex_;
  std::vector<uint8_t*> blocks_;
};

// One per process, never destroyed: a pool thread may still take a block
// while the process exits.
KeptOutputBlocks& kept_output_blocks() {
  static KeptOutputBlocks* const blocks = new KeptOutputBlocks();
  return *blocks;
}

// The output memory of one decode on the pool: a kept block for a bound
// that fits one, else none (the decoder allocates its own).
class PoolOutput final : public OutputMemory {
 public:
  std::span<uint8_t> provide(size_t bound) override {
    if (bound > KeptOutputBlocks::kBlockSize) return {};
    block = kept_output_blocks().take();
    if (block == nullptr) return {};
    return {block, bound};
  }

  uint8_t* block = nullptr;  // the block taken, if any
};

// Results up to this size are copied into a Buffer of Node.js's own on the
// event loop (a few microseconds) and their memory kept or freed at once;
// larger ones are handed over as external Buffers, whose finalizer costs
// the event loop more than such a copy: a weak reference made with the
// Buffer and a callback when it is collected.
constexpr size_t kCopiedResultSize = 64 * 1024;

// One decodeAsync or encodeAsync call, owned by its queued work. Only the event loop's
// thread touches it, except while the work runs: then the pool's thread has
// `input`, `block` and `result` to itself, and `aborted` is the one field
// both read.
struct AsyncCall {
  bool encode = false;         // encode_woff2 with encode_options, else decode_woff2 with options
  std::vector<uint8_t> input;  // the copy made when the call was made
  DecodeOptions options;
  EncodeOptions encode_options;
  uint32_t abort_id = 0;  // the id that abortAsync takes, 0 for none
  std::atomic<bool> aborted{false};
  uint8_t* block = nullptr;  // a kept block that `result` lies in, if any
  std::optional<Result<ByteBuffer, DecodeError>> result;  // once the work has run
  napi_deferred deferred = nullptr;                       // the promise, until it is settled
  napi_async_work work = nullptr;                         // until the work completes

  AsyncCall() = default;
  AsyncCall(const AsyncCall&) = delete;
  AsyncCall& operator=(const AsyncCall&) = delete;
  ~AsyncCall() {
    result.reset();  // before the block it may lie in
    kept_output_blocks().give_back(block);
    kept_input_memory().give_back(input);
  }
};

// The calls that a signal may abort, by their ids, for abortAsync. Each
// environment (the main thread's, a worker thread's) runs on a thread of
// its own, where its calls are made, aborted and completed; the list lives
// as long as the thread, so it outlasts the completions that run while the
// environment shuts down.
std::unordered_map<uint32_t, AsyncCall*>& abortable_calls() {
  thread_local std::unordered_map<uint32_t, AsyncCall*> calls;
  return calls;
}

// On a thread of libuv's pool. The memory that the call no longer needs is
// freed here, not on the event loop.
void execute_call(napi_env, void* data) {
  AsyncCall& job = *static_cast<AsyncCall*>(data);
  PoolOutput memory;
  if (job.aborted.load()) {
    // dropped below
  } else if (!job.encode) {
    job.result.emplace(decode_woff2(job.input, memory, job.options));
  } else if (Result<ByteBuffer, Error> encoded = encode_woff2(job.input, job.encode_options)) {
    job.result.emplace(std::move(*encoded));  // in memory of its own
  } else {
    job.result.emplace(Fail{encoded.error()});
  }
  job.block = memory.block;
  kept_input_memory().give_back(job.input);
  if (job.aborted.load()) job.result.reset();
  if (!job.result || !*job.result) {
    // aborted or failed: the error alone is kept
    kept_output_blocks().give_back(std::exchange(job.block, nullptr));
    return;
  }
  ByteBuffer& output = **job.result;
  if (output.owns_memory()) {
    // The result's memory is to hold the output and no more: a decoded
    // font was reserved at an upper bound of its size.
    output.shrink_to_fit();
    kept_output_blocks().give_back(std::exchange(job.block, nullptr));
  } else if (output.size() > kCopiedResultSize) {
    // Too large to be copied on the event loop: moved to memory of its own,
    // of the font's size, which becomes the result's.
    ByteBuffer own;
    own.reserve(output.size());
    own.append(output.bytes());
    output = std::move(own);
    kept_output_blocks().give_back(std::exchange(job.block, nullptr));
  }
  // else the output stays in its block, copied out on the event loop
}

// Settles the promise with `value`, or, where that is null, rejects it with
// the exception that the failed step threw.
void settle(napi_env env, napi_deferred deferred, napi_value value) {
  if (value != nullptr) {
    napi_resolve_deferred(env, deferred, value);
  } else {
    napi_reject_deferred(env, deferred, take_exception(env));
  }
}

// A decodeAsync or encodeAsync result as a Buffer of the font's size: a copy of a small
// one, the memory of a large one.
napi_value async_result_buffer(napi_env env, ByteBuffer output) {
  if (output.size() > kCopiedResultSize) return owned_result_buffer(env, std::move(output));
  napi_value buffer = nullptr;
  const napi_status s = napi_create_buffer_copy(env, output.size(), output.data(), nullptr, &buffer);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create napi buffer");
    return nullptr;
  }
  return buffer;
}

// On the event loop, once the work has run or was cancelled before it
// started (status napi_cancelled). An aborted call's promise fulfils with
// undefined: the package has rejected its own promise already. This also
// runs while a worker thread's environment shuts down, when Node-API may
// refuse every call: the memory is freed all the same.
void complete_call(napi_env env, napi_status status, void* data) {
  const std::unique_ptr<AsyncCall> owned(static_cast<AsyncCall*>(data));
  AsyncCall& job = *owned;
  if (job.abort_id != 0) {
    auto it = abortable_calls().find(job.abort_id);
    if (it != abortable_calls().end() && it->second == &job) abortable_calls().erase(it);
  }
  napi_delete_async_work(env, std::exchange(job.work, nullptr));
  napi_value value = nullptr;
  try {
    if (status == napi_cancelled || job.aborted.load()) {
      napi_get_undefined(env, &value);
    } else if (!job.result) {
      throw_error(env, "GenericFailure", "Internal error");  // a work that completed without running
    } else if (!*job.result) {
      throw_decode_error(env, job.result->error());
    } else {
      value = async_result_buffer(env, std::move(**job.result));
    }
  } catch (...) {
    // std::bad_alloc, from making an error's strings: rejected without one
    value = nullptr;
  }
  settle(env, std::exchange(job.deferred, nullptr), value);
}

// The id that abortAsync is to know the call by: a whole number from 1 to
// 2^32 - 1 that index.js passes, or none (0) when the call has no signal.
uint32_t abort_id_of(napi_env env, napi_callback_info info) {
  size_t argc = 3;
  napi_value args[3] = {nullptr, nullptr, nullptr};
  if (napi_get_cb_info(env, info, &argc, args, nullptr, nullptr) != napi_ok || argc < 3) return 0;
  uint32_t id = 0;
  if (napi_get_value_uint32(env, args[2], &id) != napi_ok) return 0;
  return id;
}

// Queues the work of a call whose input has been copied; the work settles
// `deferred` from then on (it is set to null here once the work owns it).
void queue_call(napi_env env, napi_callback_info info, std::unique_ptr<AsyncCall> job, napi_deferred& deferred) {
  // Registered first, so that nothing is left to fail once the work is
  // queued. A call of the same id still pending (2^32 calls ago) can no
  // longer be aborted by it; the package drops its result all the same.
  const uint32_t abort_id = abort_id_of(env, info);
  if (abort_id != 0) abortable_calls().insert_or_assign(abort_id, job.get());
  job->abort_id = abort_id;

  napi_value name = nullptr;
  napi_status s = napi_create_string_utf8(env, job->encode ? "unwoff2.encodeAsync" : "unwoff2.decodeAsync",
                                          NAPI_AUTO_LENGTH, &name);
  if (s == napi_ok) s = napi_create_async_work(env, nullptr, name, execute_call, complete_call, job.get(), &job->work);
  if (s != napi_ok) {
    if (abort_id != 0) abortable_calls().erase(abort_id);
    throw_binding_error(env, s, "Failed to create async work");
    return;
  }
  job->deferred = deferred;
  s = napi_queue_async_work(env, job->work);
  if (s != napi_ok) {
    if (abort_id != 0) abortable_calls().erase(abort_id);
    napi_delete_async_work(env, std::exchange(job->work, nullptr));
    job->deferred = nullptr;
    throw_binding_error(env, s, "Failed to queue async work");
    return;
  }
  job.release();
  deferred = nullptr;
}

// Copies decodeAsync's input, read as decode reads it, and queues the work.
void decode_async_unguarded(napi_env env, napi_callback_info info, napi_deferred& deferred) {
  auto job = std::make_unique<AsyncCall>();
  {
    ScopedRef input_ref(env);
    std::span<const uint8_t> input;
    if (!read_arguments(env, info, input_ref, input, job->options)) return;
    job->input = kept_input_memory().copy_of(input);
    input_ref.release();
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (pending) return;
  }
  queue_call(env, info, std::move(job), deferred);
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

// The Brotli quality that index.js has checked and passes as a whole number
// from 0 to 11; anything else in its place is the default, 11.
int quality_of(napi_env env, napi_value value) {
  double number = -1;
  if (value == nullptr || napi_get_value_double(env, value, &number) != napi_ok) return EncodeOptions{}.quality;
  if (!(number >= 0 && number <= 11) || number != static_cast<double>(static_cast<int>(number))) {
    return EncodeOptions{}.quality;
  }
  return static_cast<int>(number);
}

// Reads the arguments of encode and encodeAsync, both here so that they
// refuse the same arguments with the same error. The font is borrowed for
// the call, which holds its value alive. On failure an Error is thrown and
// false returned.
bool read_encode_arguments(napi_env env, napi_callback_info info, std::span<const uint8_t>& input,
                           EncodeOptions& options) {
  size_t argc = 0;
  napi_value args[2] = {nullptr, nullptr};
  if (!read_two_arguments(env, info, args, argc)) return false;
  if (argc >= 2) options.quality = quality_of(env, args[1]);
  return input_bytes(env, args[0], input);
}

napi_value encode_call_unguarded(napi_env env, napi_callback_info info) {
  EncodeOptions options;
  std::span<const uint8_t> input;
  if (!read_encode_arguments(env, info, input, options)) return nullptr;
  Result<ByteBuffer, Error> encoded = encode_woff2(input, options);
  if (!encoded) {
    throw_decode_error(env, encoded.error());
    return nullptr;
  }
  napi_value buffer = nullptr;
  const napi_status s = napi_create_buffer_copy(env, encoded->size(), encoded->data(), nullptr, &buffer);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create napi buffer");
    return nullptr;
  }
  return buffer;
}

// Copies encodeAsync's font, read as encode reads it, and queues the work.
void encode_async_unguarded(napi_env env, napi_callback_info info, napi_deferred& deferred) {
  auto job = std::make_unique<AsyncCall>();
  job->encode = true;
  std::span<const uint8_t> input;
  if (!read_encode_arguments(env, info, input, job->encode_options)) return;
  job->input = kept_input_memory().copy_of(input);
  queue_call(env, info, std::move(job), deferred);
}

// A promise of what `queue` makes of the call. Whatever fails before the
// work is queued rejects the promise with the error that the synchronous
// call throws; only a promise that cannot be made at all throws.
napi_value async_call(napi_env env, napi_callback_info info, void (*queue)(napi_env, napi_callback_info, napi_deferred&)) {
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  napi_status s = napi_create_promise(env, &deferred, &promise);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create promise");
    return nullptr;
  }
  try {
    queue(env, info, deferred);
  } catch (const std::bad_alloc&) {
    throw_decode_error(env, Error::OutOfMemory);
  } catch (...) {
    throw_error(env, "GenericFailure", "Internal error");
  }
  if (deferred != nullptr) settle(env, deferred, nullptr);
  return promise;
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

// Nothing may unwind into Node.js: running out of memory outside the core
// (which reports it itself) becomes the same Error as inside it.
napi_value guarded_call(napi_env env, napi_callback_info info, napi_value (*call)(napi_env, napi_callback_info)) {
  try {
    return call(env, info);
  } catch (const std::bad_alloc&) {
    throw_decode_error(env, Error::OutOfMemory);
  } catch (...) {
    throw_error(env, "GenericFailure", "Internal error");
  }
  return nullptr;
}

}  // namespace

napi_value decode(napi_env env, napi_callback_info info) { return guarded_call(env, info, decode_call_unguarded); }

// decodeAsync(input, maxOutputLength, abortId): a promise of the decoded
// Buffer.
napi_value decode_async(napi_env env, napi_callback_info info) { return async_call(env, info, decode_async_unguarded); }

// encodeAsync(font, quality, abortId): a promise of the WOFF2 file.
napi_value encode_async(napi_env env, napi_callback_info info) { return async_call(env, info, encode_async_unguarded); }

// abortAsync(abortId), for a call of decodeAsync or encodeAsync given that
// id: its work is cancelled if it has not started, and its result dropped
// otherwise. Returns true when the work never started; false also for an id
// of no call pending (one that has completed).
napi_value abort_async(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value id_value = nullptr;
  uint32_t id = 0;
  napi_status s = napi_get_cb_info(env, info, &argc, &id_value, nullptr, nullptr);
  if (s == napi_ok) s = napi_get_value_uint32(env, id_value, &id);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to read the id of a call");
    return nullptr;
  }
  bool cancelled = false;
  auto it = id != 0 ? abortable_calls().find(id) : abortable_calls().end();
  if (it != abortable_calls().end()) {
    AsyncCall& job = *it->second;
    job.aborted.store(true);
    cancelled = napi_cancel_async_work(env, job.work) == napi_ok;
  }
  napi_value result = nullptr;
  s = napi_get_boolean(env, cancelled, &result);
  if (s != napi_ok) throw_binding_error(env, s, "Failed to create a boolean");
  return result;
}

napi_value encode(napi_env env, napi_callback_info info) { return guarded_call(env, info, encode_call_unguarded); }

napi_value define_function(napi_env env, napi_value exports, const char* name, napi_callback callback) noexcept {
  try {
    return define_function_unguarded(env, exports, name, callback);
  } catch (const std::bad_alloc&) {
    throw_decode_error(env, Error::OutOfMemory);
  }
  return nullptr;
}

napi_value define_string(napi_env env, napi_value exports, const char* name, const char* value) noexcept {
  try {
    return define_string_unguarded(env, exports, name, value);
  } catch (const std::bad_alloc&) {
    throw_decode_error(env, Error::OutOfMemory);
  }
  return nullptr;
}

}  // namespace unwoff2
