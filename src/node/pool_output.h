// The output memory of an asynchronous call: blocks kept from call to call
// for small outputs, and the rule for what crosses to the event loop.
//
// What it keeps, for how long, and why:
//   - An output whose bound is at most kPoolBlockSize bytes is built, on
//     the pool, in a block of that size. Blocks are kept once their call is
//     done, kMaxPoolBlocks at most, for as long as the process lives: a
//     decode on a pool thread otherwise builds its output in fresh memory
//     from the allocator, which hands freed memory of that size back to the
//     system and faults it in again page by page, a good part of what the
//     trip through the pool would add to a small decode. Blocks are taken
//     on the pool's threads and given back on the event loop's, hence the
//     lock.
//   - A result of up to kCopiedResultSize bytes stays in its block until
//     the event loop copies it into a Buffer of Node.js's own and the block
//     goes back. A larger one is handed over as an external Buffer, whose
//     finalizer costs the event loop more than such a copy (a weak
//     reference made with the Buffer, a callback when it is collected); it
//     moves, on the pool, to memory of its own of exactly the output's size,
//     which becomes the Buffer's. A result's memory holds the output and
//     nothing more: a decoded font's is reserved at an upper bound of its
//     size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "decode/decode_woff2.h"

namespace unwoff2 {

// Our limits: a block holds an output of up to 256 KiB, and 16 blocks
// (4 MiB) are kept at most, two for each of eight pool threads.
inline constexpr size_t kPoolBlockSize = 256 * 1024;
inline constexpr size_t kMaxPoolBlocks = 16;

// Results up to this size are copied into a Buffer on the event loop.
inline constexpr size_t kCopiedResultSize = 64 * 1024;

// One asynchronous call's output memory, owned by the call: a kept block
// for a bound that fits one, else none (the core allocates its own).
class PoolOutput final : public OutputMemory {
 public:
  PoolOutput() = default;
  PoolOutput(const PoolOutput&) = delete;
  PoolOutput& operator=(const PoolOutput&) = delete;
  ~PoolOutput() { give_back(); }

  std::span<uint8_t> provide(size_t bound) override;

  // On the pool, once the work has made `output`: readies it for the event
  // loop as the contract above says. The block goes back unless the output
  // stays in it.
  void settle(ByteBuffer& output);

  // Gives the block back; nothing may lie in it any longer.
  void give_back() noexcept;

 private:
  uint8_t* block_ = nullptr;
};

}  // namespace unwoff2
