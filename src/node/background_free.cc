#include "node/background_free.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace unwoff2 {
namespace {

class BackgroundFree {
 public:
  void free(void* data) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) {
      try {
        std::thread([this] { run(); }).detach();
        started_ = true;
      } catch (...) {
        // no thread to be had: freed here
        lock.unlock();
        std::free(data);
        return;
      }
    }
    const bool was_empty = blocks_.empty();
    blocks_.push_back(data);
    lock.unlock();
    if (was_empty) ready_.notify_one();
  }

 private:
  void run() {
    std::vector<void*> taken;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !blocks_.empty(); });
        taken.swap(blocks_);
      }
      for (void* p : taken) std::free(p);
      taken.clear();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<void*> blocks_;
  bool started_ = false;
};

// One per process, never destroyed: its thread may still be waiting on it
// while the process exits.
BackgroundFree& background_free() {
  static BackgroundFree* const releaser = new BackgroundFree();
  return *releaser;
}

}  // namespace

void finalize_output(napi_env, void* data, void* hint) {
  if (reinterpret_cast<uintptr_t>(hint) < kBackgroundFreeMinSize) {
    std::free(data);
    return;
  }
  try {
    background_free().free(data);
  } catch (...) {
    std::free(data);  // the list could not grow
  }
}

}  // namespace unwoff2
