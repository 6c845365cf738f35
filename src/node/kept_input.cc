#include "node/kept_input.h"

#include <mutex>
#include <utility>

namespace unwoff2 {
namespace {

class KeptInputMemory {
 public:
  std::vector<uint8_t> copy_of(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> copy;
    if (bytes.size() >= kKeptInputMinSize) {
      std::lock_guard<std::mutex> lock(mutex_);
      // the smallest block that holds the bytes
      auto best = blocks_.end();
      for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (it->capacity() >= bytes.size() && (best == blocks_.end() || it->capacity() < best->capacity())) best = it;
      }
      if (best != blocks_.end()) {
        kept_ -= best->capacity();
        copy = std::move(*best);
        blocks_.erase(best);
      }
    }
    copy.assign(bytes.begin(), bytes.end());
    return copy;
  }

  void give_back(std::vector<uint8_t>& copy) noexcept {
    std::vector<uint8_t> block = std::exchange(copy, {});
    if (block.capacity() < kKeptInputMinSize) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_ + block.capacity() > kKeptInputMaxTotal) return;
    try {
      blocks_.push_back(std::move(block));
      kept_ += blocks_.back().capacity();
    } catch (...) {
      // the list could not grow: the block is freed
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> blocks_;
  size_t kept_ = 0;
};

// One per process, never destroyed: a pool thread may still give a copy
// back while the process exits.
KeptInputMemory& kept_input_memory() {
  static KeptInputMemory* const memory = new KeptInputMemory();
  return *memory;
}

}  // namespace

std::vector<uint8_t> kept_copy_of(std::span<const uint8_t> bytes) { return kept_input_memory().copy_of(bytes); }

void give_back_input(std::vector<uint8_t>& copy) noexcept { kept_input_memory().give_back(copy); }

}  // namespace unwoff2
