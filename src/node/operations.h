// The module's operations, as the binding runs them: one entry each, which
// the synchronous and the asynchronous call (sync_call.cc, async_call.cc)
// both go through. lib/operations.js declares the same operations, by the
// same names, for the package's JavaScript, which checks every argument
// before a call gets here.
//
// An entry gives the operation's name (the export name(bytes, options) and,
// where it has one, name + "Async"(bytes, options, abortable)), how its
// result becomes a JavaScript value, how its options are read from the
// checked options object (on the event loop), and its core entry (on
// whichever thread runs the call).
#pragma once

#include <node_api.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "decode/decode_woff2.h"
#include "encode/encode_woff.h"
#include "encode/encode_woff2.h"
#include "inspect/with_brotli.h"
#include "node/binding.h"

namespace unwoff2 {

// What an operation's output is, and so what its value becomes.
enum class ResultKind : uint8_t {
  // Bytes, as a Buffer of exactly their size. An output in the memory the
  // call provides is copied out of it; an output in memory of its own (one
  // that outgrew what was provided: a large one) becomes the Buffer's
  // memory, since a copy would hold two of it at once.
  kBuffer,
  // Bytes, as a Buffer of exactly their size, copied from the output
  // always: an output that the core makes in memory of its own, no larger
  // than its input, whose memory is freed at once (a Buffer of Node.js's
  // own is freed by its collector even inside a synchronous loop, an
  // external one only when the event loop turns).
  kCopiedBuffer,
  // UTF-8 JSON text, as a string, which the package parses (lib/api.js).
  kJson,
};

// A call's options: plain values that the call owns, read on the event
// loop and then used by the core on whichever thread runs the call, with
// every option that the call does not give at its default. Each operation
// reads and uses its own members.
struct CallOptions {
  // decode
  DecodeOptions decode;
  bool strict = false;
  // encode: the format's options, and the metadata and private data, which
  // the core borrows from here
  EncodeOptions encode;           // format "woff2"
  WoffEncodeOptions encode_woff;  // format "woff"
  bool encode_to_woff = false;
  std::string metadata;
  std::vector<uint8_t> private_data;
  // inspect and validate
  uint64_t max_metadata_length = kDefaultMaxMetadataLength;
};

struct Operation {
  const char* name;
  ResultKind result;
  // Whether it has an asynchronous form (lib/operations.js's `async`).
  bool async;
  // Reads the checked options (an object, or undefined when the call gives
  // none) into `options`. On failure an Error is thrown and false returned.
  bool (*read_options)(napi_env env, napi_value value, CallOptions& options);
  // The core's work. Throws nothing but std::bad_alloc (which the calls
  // report as running out of memory).
  Result<ByteBuffer, CallError> (*run)(std::span<const uint8_t> input, const CallOptions& options,
                                       OutputMemory& memory);
};

// Every operation, in the order of their exports.
std::span<const Operation> operations();

}  // namespace unwoff2
