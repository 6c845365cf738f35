#include "node/async_call.h"

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "node/binding.h"
#include "node/kept_input.h"
#include "node/operations.h"
#include "node/pool_output.h"

namespace unwoff2 {
namespace {

struct AsyncCall;

// What a call's abort function holds: the call while it is pending. The
// function and the call each own a share; the call clears it when it ends.
// Both live on the thread of the environment that made them.
struct AbortHandle {
  AsyncCall* call = nullptr;
};

// One call, owned by its queued work. Only the event loop's thread touches
// it, except while the work runs: then the pool's thread has `input`,
// `memory` and `result` to itself, and `aborted` is the one field both read.
struct AsyncCall {
  explicit AsyncCall(const Operation& op) : operation(op) {}
  AsyncCall(const AsyncCall&) = delete;
  AsyncCall& operator=(const AsyncCall&) = delete;
  ~AsyncCall() {
    result.reset();  // before the block it may lie in
    memory.give_back();
    give_back_input(input);
    if (abort_handle) abort_handle->call = nullptr;
  }

  const Operation& operation;
  std::vector<uint8_t> input;  // the copy made when the call was made
  CallOptions options;
  std::atomic<bool> aborted{false};
  PoolOutput memory;
  std::optional<Result<ByteBuffer, CallError>> result;  // once the work has run
  std::shared_ptr<AbortHandle> abort_handle;              // for a call made abortable
  napi_deferred deferred = nullptr;                       // the promise, until it is settled
  napi_async_work work = nullptr;                         // until the work completes
};

// Settles the promise with `value`, or, where that is null, rejects it with
// the exception that the failed step threw.
void settle(napi_env env, napi_deferred deferred, napi_value value) {
  if (value != nullptr) {
    napi_resolve_deferred(env, deferred, value);
  } else {
    napi_reject_deferred(env, deferred, take_exception(env));
  }
}

// On a thread of libuv's pool. The memory that the call no longer needs is
// freed here, not on the event loop.
void execute_call(napi_env, void* data) {
  AsyncCall& job = *static_cast<AsyncCall*>(data);
  if (!job.aborted.load()) {
    try {
      job.result.emplace(job.operation.run(job.input, job.options, job.memory));
    } catch (...) {
      // std::bad_alloc, outside the core
      job.result.emplace(Fail{CallError(DecodeError(Error::OutOfMemory))});
    }
  }
  give_back_input(job.input);
  if (job.aborted.load()) job.result.reset();
  if (!job.result || !*job.result) {
    // aborted or failed: the error alone is kept
    job.memory.give_back();
    return;
  }
  if (job.operation.result == ResultKind::kJson) return;
  try {
    job.memory.settle(**job.result);
  } catch (...) {
    // no memory of its own to be had: the output stays in its block, and
    // the event loop copies it out of there
  }
}

// The call's value: a Buffer of the output's size, a copy of a small one,
// the memory of a large one (pool_output.h); or the JSON text's string.
napi_value async_value(napi_env env, ResultKind kind, ByteBuffer output) {
  if (kind == ResultKind::kJson) return utf8_string(env, output.bytes());
  if (output.size() > kCopiedResultSize && output.owns_memory()) return owned_buffer(env, std::move(output));
  return copied_buffer(env, output.bytes());
}

// On the event loop, once the work has run or was cancelled before it
// started (status napi_cancelled, after an abort, whose promise has
// rejected already). This also runs while a worker thread's environment
// shuts down, when Node-API may refuse every call: the memory is freed all
// the same.
void complete_call(napi_env env, napi_status status, void* data) {
  const std::unique_ptr<AsyncCall> owned(static_cast<AsyncCall*>(data));
  AsyncCall& job = *owned;
  napi_delete_async_work(env, std::exchange(job.work, nullptr));
  if (job.deferred == nullptr) return;
  napi_value value = nullptr;
  try {
    if (status == napi_cancelled || !job.result) {
      throw_error(env, "GenericFailure", "Internal error");  // a work that completed without running
    } else if (!*job.result) {
      throw_call_error(env, job.result->error());
    } else {
      value = async_value(env, job.operation.result, std::move(**job.result));
    }
  } catch (...) {
    // std::bad_alloc, from making an error's strings: rejected without one
    value = nullptr;
  }
  settle(env, std::exchange(job.deferred, nullptr), value);
}

// abort(error), the call's abort handle; see async_call.h.
napi_value abort_call(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value error = nullptr;
  void* data = nullptr;
  napi_status s = napi_get_cb_info(env, info, &argc, &error, nullptr, &data);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to initialize napi function call.");
    return nullptr;
  }
  AbortHandle& handle = **static_cast<std::shared_ptr<AbortHandle>*>(data);
  bool cancelled = false;
  if (AsyncCall* job = handle.call) {
    job->aborted.store(true);
    if (job->deferred != nullptr) napi_reject_deferred(env, std::exchange(job->deferred, nullptr), error);
    cancelled = napi_cancel_async_work(env, job->work) == napi_ok;
  }
  napi_value result = nullptr;
  s = napi_get_boolean(env, cancelled, &result);
  if (s != napi_ok) throw_binding_error(env, s, "Failed to create a boolean");
  return result;
}

void release_abort_handle(napi_env, void* data, void*) { delete static_cast<std::shared_ptr<AbortHandle>*>(data); }

// Makes the call's abort function and [promise, abort], the call's value.
// On failure an Error is thrown and false returned.
bool make_abort_handle(napi_env env, AsyncCall& job, napi_value promise, napi_value& value) {
  auto share = std::make_unique<std::shared_ptr<AbortHandle>>(std::make_shared<AbortHandle>());
  napi_value abort = nullptr;
  napi_value pair = nullptr;
  napi_status s = napi_create_function(env, "abort", NAPI_AUTO_LENGTH, abort_call, share.get(), &abort);
  if (s == napi_ok) s = napi_add_finalizer(env, abort, share.get(), release_abort_handle, nullptr, nullptr);
  if (s == napi_ok) {
    job.abort_handle = *share;
    job.abort_handle->call = &job;
    share.release();  // the function's, freed by its finalizer
    s = napi_create_array_with_length(env, 2, &pair);
  }
  if (s == napi_ok) s = napi_set_element(env, pair, 0, promise);
  if (s == napi_ok) s = napi_set_element(env, pair, 1, abort);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create abort handle");
    return false;
  }
  value = pair;
  return true;
}

// Queues the work of a call whose input has been copied; the work settles
// `deferred` from then on (it is set to null here once the work owns it).
void queue_call(napi_env env, std::unique_ptr<AsyncCall> job, napi_deferred& deferred) {
  const std::string resource = std::string("unwoff2.") + job->operation.name + "Async";
  napi_value name = nullptr;
  napi_status s = napi_create_string_utf8(env, resource.data(), resource.size(), &name);
  if (s == napi_ok) s = napi_create_async_work(env, nullptr, name, execute_call, complete_call, job.get(), &job->work);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create async work");
    return;
  }
  job->deferred = deferred;
  s = napi_queue_async_work(env, job->work);
  if (s != napi_ok) {
    napi_delete_async_work(env, std::exchange(job->work, nullptr));
    job->deferred = nullptr;
    throw_binding_error(env, s, "Failed to queue async work");
    return;
  }
  job.release();
  deferred = nullptr;
}

// Reads the call's options and copies its bytes, as the synchronous call
// reads them, and queues the work. `value` is what the call returns.
void start_call(napi_env env, napi_callback_info info, napi_deferred& deferred, napi_value promise,
                napi_value& value) {
  size_t argc = 3;
  napi_value args[3] = {nullptr, nullptr, nullptr};
  void* data = nullptr;
  napi_status s = napi_get_cb_info(env, info, &argc, args, nullptr, &data);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to initialize napi function call.");
    return;
  }
  auto job = std::make_unique<AsyncCall>(*static_cast<const Operation*>(data));
  if (!job->operation.read_options(env, args[1], job->options)) return;
  {
    InputBytes input(env);
    if (!input.read(args[0])) return;
    job->input = kept_copy_of(input.bytes());
    if (!input.release()) return;
  }
  bool abortable = false;
  if (napi_get_value_bool(env, args[2], &abortable) != napi_ok) abortable = false;
  if (abortable && !make_abort_handle(env, *job, promise, value)) return;
  queue_call(env, std::move(job), deferred);
}

}  // namespace

// Whatever fails before the work is queued rejects the promise with the
// error that the synchronous call throws.
napi_value async_call(napi_env env, napi_callback_info info) {
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  napi_status s = napi_create_promise(env, &deferred, &promise);
  if (s != napi_ok) {
    throw_binding_error(env, s, "Failed to create promise");
    return nullptr;
  }
  napi_value value = promise;
  try {
    start_call(env, info, deferred, promise, value);
  } catch (const std::bad_alloc&) {
    throw_core_error(env, Error::OutOfMemory);
  } catch (...) {
    throw_error(env, "GenericFailure", "Internal error");
  }
  if (deferred != nullptr) settle(env, deferred, nullptr);
  return value;
}

}  // namespace unwoff2
