// Background freeing: the memory of large results handed over as external
// Buffers is freed on a thread of its own, not on the event loop.
//
// What it keeps, for how long, and why: Node.js runs the finalizers of
// external Buffers on the event loop, and handing a block of megabytes back
// to the system there (unmapping its pages, which every CPU that runs one of
// the process's threads must hear of) can take longer than the wake-up that
// hands it to another thread instead. Blocks of kMinSize bytes or more wait
// in a list until that thread frees them, which it does as soon as it wakes;
// smaller blocks are freed at once, since the allocator keeps them rather
// than unmapping them. The thread starts with the first block and lives as
// long as the process; what it has not freed when the process exits goes
// with the process. Where no thread can be started, blocks are freed at
// once, on the caller's thread.
#pragma once

#include <node_api.h>

#include <cstddef>

namespace unwoff2 {

// Blocks below this size are freed at once.
inline constexpr size_t kBackgroundFreeMinSize = 256 * 1024;

// The finalizer of an external result Buffer: frees `data` (from
// std::malloc), whose length is `hint`, at once or on the freeing thread.
void finalize_output(napi_env env, void* data, void* hint);

}  // namespace unwoff2
