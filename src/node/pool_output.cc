#include "node/pool_output.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace unwoff2 {
namespace {

class KeptBlocks {
 public:
  // A block of kPoolBlockSize bytes, or null when none can be had.
  uint8_t* take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!blocks_.empty()) {
        uint8_t* block = blocks_.back();
        blocks_.pop_back();
        return block;
      }
    }
    return static_cast<uint8_t*>(std::malloc(kPoolBlockSize));
  }

  void give_back(uint8_t* block) noexcept {
    if (block == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (blocks_.size() < kMaxPoolBlocks) {
        try {
          blocks_.push_back(block);
          return;
        } catch (...) {
          // the list could not grow: freed below
        }
      }
    }
    std::free(block);
  }

 private:
  std::mutex mutex_;
  std::vector<uint8_t*> blocks_;
};

// One per process, never destroyed: a pool thread may still take a block
// while the process exits.
KeptBlocks& kept_blocks() {
  static KeptBlocks* const blocks = new KeptBlocks();
  return *blocks;
}

}  // namespace

std::span<uint8_t> PoolOutput::provide(size_t bound) {
  if (bound > kPoolBlockSize) return {};
  block_ = kept_blocks().take();
  if (block_ == nullptr) return {};
  return {block_, bound};
}

void PoolOutput::settle(ByteBuffer& output) {
  if (output.owns_memory()) {
    output.shrink_to_fit();
    give_back();
  } else if (output.size() > kCopiedResultSize) {
    ByteBuffer own;
    own.reserve(output.size());
    own.append(output.bytes());
    output = std::move(own);
    give_back();
  }
  // else the output stays in the block, copied out on the event loop
}

void PoolOutput::give_back() noexcept { kept_blocks().give_back(std::exchange(block_, nullptr)); }

}  // namespace unwoff2
