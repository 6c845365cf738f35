// The core's entry points never throw. Inside them, ByteBuffer and the
// standard containers throw std::bad_alloc (std::length_error for a size
// past what a container can hold) when memory runs out; an entry point runs
// its work through guard_allocations, which returns that as its
// out-of-memory failure instead. A build without exceptions (the
// WebAssembly module) never comes back from a failed allocation: it ends
// the call through unwoff2_out_of_memory (base/byte_buffer.h).
#pragma once

#include <new>
#include <stdexcept>
#include <utility>

#include "base/errors.h"
#include "base/result.h"

namespace unwoff2 {

// f() returns a Result whose error type can be made from `out_of_memory`.
template <class F, class E = Error>
auto guard_allocations(F&& f, E out_of_memory = Error::OutOfMemory) noexcept -> decltype(f()) {
#if defined(__cpp_exceptions)
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return Fail{std::move(out_of_memory)};
  } catch (const std::length_error&) {
    return Fail{std::move(out_of_memory)};
  }
#else
  (void)out_of_memory;
  return f();
#endif
}

}  // namespace unwoff2
