// The output memory of a synchronous call: memory that each thread keeps
// from call to call for small outputs, and pages mapped for the call for
// large ones.
//
// What it keeps, for how long, and why:
//   - An output whose bound is at most kKeptOutputMemory bytes is built in
//     a block that the calling thread keeps for as long as it lives, grown
//     to the largest such bound it has seen. The block is warm: a small
//     decode writes no fresh pages.
//   - A larger one is built in pages mapped for the call (huge pages where
//     the system has them, base/page_memory.h), unmapped as the output is
//     copied out, kReleaseStep bytes at a time, so that the output and its
//     copy are never both whole in memory.
// Either way the output is then copied into a Buffer of Node.js's own of
// exactly its size. An output's bound is often a fifth or more above what a
// TrueType font turns out to need (its coordinates take one byte or two,
// known only once decoded), and a result's memory must hold the font and
// nothing else, not the rest of a bound-sized block with whatever it held
// before. And Node.js runs the finalizers of external Buffers only when the
// event loop turns, so with those a synchronous loop of decodes would hold
// every output it made until it ends; a Buffer of Node.js's own is freed by
// its collector as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/page_memory.h"
#include "decode/decode_woff2.h"

namespace unwoff2 {

// Outputs up to this bound are built in the memory each thread keeps.
inline constexpr size_t kKeptOutputMemory = 1024 * 1024;

// The step in which mapped memory is handed back while it is copied out: a
// multiple of every page size (4, 16, 64 KiB), and an eighth of a huge
// page, whose remaining part the kernel keeps in small pages once the first
// step is given back. A whole huge page a step would raise a decode's peak
// by 2 MiB.
inline constexpr size_t kReleaseStep = 256 * 1024;

// One synchronous call's output memory; the call owns it on its stack.
class SyncOutput final : public OutputMemory {
 public:
  SyncOutput() = default;
  SyncOutput(const SyncOutput&) = delete;
  SyncOutput& operator=(const SyncOutput&) = delete;
  ~SyncOutput();

  std::span<uint8_t> provide(size_t bound) override;

  // Whether `output` lies in the memory provided.
  bool holds(const ByteBuffer& output) const {
    return !output.owns_memory() && data_ != nullptr && output.data() == data_;
  }

  // Copies the output, which lies in the memory provided, to `to`. Mapped
  // memory is unmapped as the copy goes, one step at a time.
  void copy_out(const ByteBuffer& output, uint8_t* to);

 private:
  uint8_t* data_ = nullptr;
  MappedPages mapped_;  // what is still mapped of it
};

}  // namespace unwoff2
