// Kept input memory: the memory of the input copies that asynchronous calls
// make, kept from call to call.
//
// What it keeps, for how long, and why: an asynchronous call copies its
// input on the event loop when it is made. Where the allocator gives freed
// memory back to the system, a fresh copy of a large input costs a page
// fault for every page written, which on some machines (virtual ones) costs
// more than the copy itself. So the memory of copies of kMinKept bytes or
// more is kept once the call is done with it, up to kMaxKept bytes in all,
// for as long as the process lives, and a later copy takes the smallest
// kept block that holds it. A program that decodes a few large fonts at
// once keeps their copies' memory. Smaller copies come from the allocator
// as they are. Copies are taken on the event loop's thread and given back
// on the pool's, hence the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace unwoff2 {

// Our limits.
inline constexpr size_t kKeptInputMinSize = 64 * 1024;
inline constexpr size_t kKeptInputMaxTotal = 32 * 1024 * 1024;

// A vector holding a copy of `bytes`, in kept memory where some fits. May
// throw std::bad_alloc.
std::vector<uint8_t> kept_copy_of(std::span<const uint8_t> bytes);

// Takes the copy's memory back (leaving `copy` empty), keeping it within
// the limits; frees it otherwise.
void give_back_input(std::vector<uint8_t>& copy) noexcept;

}  // namespace unwoff2
