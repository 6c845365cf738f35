// The synchronous call of every operation: name(bytes, options), run from
// start to end on the JavaScript thread that makes it.
#pragma once

#include <node_api.h>

namespace unwoff2 {

// The callback of exports[name], with the operation (operations.h) as its
// data. The bytes are borrowed for the call, and the output is built in the
// memory of sync_output.h and becomes the call's value as the operation's
// ResultKind says; a failure is thrown.
napi_value sync_call(napi_env env, napi_callback_info info);

}  // namespace unwoff2
