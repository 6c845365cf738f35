// The asynchronous call of every operation: name + "Async"(bytes, options,
// abortable), one kind of work for all of them, executed on libuv's thread
// pool and completed on the event loop.
//
// The call copies its bytes (kept_input.h) and reads its options before it
// returns, so the caller may change its memory at once; the work builds its
// output in the memory of pool_output.h. The call returns a promise of the
// value that the synchronous call returns for the same arguments, or of the
// Error it throws. Only a promise that cannot be made at all throws.
//
// With `abortable` true the call returns [promise, abort] instead: abort is
// the call's own abort handle, a function that no other call shares, so
// that calls never touch each other's work whatever loads the module (any
// number of copies of the package, worker threads). abort(error) rejects
// the promise with `error` at once, if it has not settled; work that has
// not started never starts, work under way runs to its end on its thread
// and its result is dropped. It returns true when the work never started,
// false otherwise (under way, done, or aborted before).
#pragma once

#include <node_api.h>

namespace unwoff2 {

// The callback of exports[name + "Async"], with the operation
// (operations.h) as its data.
napi_value async_call(napi_env env, napi_callback_info info);

}  // namespace unwoff2
