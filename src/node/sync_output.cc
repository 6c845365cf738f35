/*
 * Builds a call's output in thread-kept or mapped memory, chosen by its bound; mapped_.data stays
 * null for the former, which copy_out tests.
 */
#include "node/sync_output.h"

#include <cstring>
#include <utility>

namespace unwoff2 {

SyncOutput::~SyncOutput() { unmap_pages(mapped_.data, mapped_.length); }

std::span<uint8_t> SyncOutput::provide(size_t bound) {
  if (bound <= kKeptOutputMemory) {
    // The next small output on this thread reuses this block, so copy_out must come first.
    thread_local ByteBuffer kept;
    kept.reserve(bound);
    data_ = kept.data();
    return {data_, bound};
  }
  mapped_ = map_pages(bound);
  data_ = mapped_.data;
  if (data_ == nullptr) return {};  // the decoder allocates its own, handed over from there
  return {data_, bound};
}

void SyncOutput::copy_out(const ByteBuffer& output, uint8_t* to) {
  size_t left = output.size();
  if (mapped_.data == nullptr) {
    std::memcpy(to, output.data(), left);
    return;
  }
  while (left > kReleaseStep) {
    std::memcpy(to, mapped_.data, kReleaseStep);
    unmap_pages(mapped_.data, kReleaseStep);
    mapped_.data += kReleaseStep;
    mapped_.length -= kReleaseStep;
    to += kReleaseStep;
    left -= kReleaseStep;
  }
  std::memcpy(to, mapped_.data, left);
  // Unmaps the tail, with whatever the bound exceeded the output by; the null and 0 left behind
  // keep the destructor from unmapping it again.
  unmap_pages(std::exchange(mapped_.data, nullptr), std::exchange(mapped_.length, 0));
}

}  // namespace unwoff2
