// The module's functions, for the module's entry point (module.cc) and for
// the benchmark's addon, which registers them beside its own.
#pragma once

#include <node_api.h>

namespace unwoff2 {

// decode(buffer, maxOutputLength): WOFF2 to font.
napi_value decode(napi_env env, napi_callback_info info);

// encode(font, quality): font or collection to WOFF2; font is any typed
// array, DataView or ArrayBuffer, quality 0 to 11 (anything else: 11).
napi_value encode(napi_env env, napi_callback_info info);

// decodeAsync(buffer, maxOutputLength, abortId): a promise of what decode
// gives for the buffer, decoded on libuv's thread pool; abortId (1 to
// 2^32 - 1), when given, names the call for abortAsync.
napi_value decode_async(napi_env env, napi_callback_info info);

// encodeAsync(font, quality, abortId): a promise of what encode gives for
// them, encoded on libuv's thread pool; abortId as for decodeAsync.
napi_value encode_async(napi_env env, napi_callback_info info);

// abortAsync(abortId), for a call of decodeAsync or encodeAsync given that
// id: cancels its work if it has not started, drops its result otherwise;
// true when it never started.
napi_value abort_async(napi_env env, napi_callback_info info);

// Sets exports[name] to a function that calls `callback`; on failure throws
// and returns null.
napi_value define_function(napi_env env, napi_value exports, const char* name, napi_callback callback) noexcept;

// Sets exports[name] to the string `value`; on failure throws and returns
// null.
napi_value define_string(napi_env env, napi_value exports, const char* name, const char* value) noexcept;

}  // namespace unwoff2
