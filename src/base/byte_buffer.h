// ByteBuffer: the growable byte vector that holds the output file and the
// decompressed block.
//
// Unlike std::vector it grows without zero-filling, and it can give its
// bytes away (to a Node.js Buffer, which frees them with std::free) or work
// in memory that it borrows (a Node.js Buffer's own). Growth that cannot be
// had throws std::bad_alloc, which the pipeline turns into a decode error;
// built without exceptions (the WebAssembly module), it calls
// unwoff2_out_of_memory instead, which does not return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#if !defined(__cpp_exceptions)
// Provided by whatever embeds a build without exceptions: ends the call
// that ran out of memory (the WebAssembly module's host unwinds it).
extern "C" [[noreturn]] void unwoff2_out_of_memory();
#endif

namespace unwoff2 {

[[noreturn]] inline void allocation_failed() {
#if defined(__cpp_exceptions)
  throw std::bad_alloc();
#else
  unwoff2_out_of_memory();
#endif
}

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)),
        owned_(std::exchange(o.owned_, true)) {}
  ByteBuffer& operator=(ByteBuffer&& o) noexcept {
    if (this != &o) {
      if (owned_) std::free(data_);
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
      owned_ = std::exchange(o.owned_, true);
    }
    return *this;
  }
  ~ByteBuffer() {
    if (owned_) std::free(data_);
  }

  // An empty buffer over capacity bytes that someone else owns and keeps
  // alive. Growing past them moves the bytes to memory of the buffer's own;
  // the borrowed memory is never freed or reallocated.
  static ByteBuffer borrowing(uint8_t* memory, size_t capacity) {
    ByteBuffer b;
    b.data_ = memory;
    b.capacity_ = capacity;
    b.owned_ = false;
    return b;
  }
  bool owns_memory() const { return owned_; }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  std::span<uint8_t> bytes() { return {data_, size_}; }

  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }

  // Extends the size by n bytes whose contents are unspecified, and returns
  // the first of them.
  uint8_t* grow_uninitialized(size_t n) {
    if (n > capacity_ - size_) reallocate(grown_capacity(n));
    uint8_t* p = data_ + size_;
    size_ += n;
    return p;
  }

  void append(const uint8_t* p, size_t n) {
    if (n == 0) return;
    std::memcpy(grow_uninitialized(n), p, n);
  }
  void append(std::span<const uint8_t> s) { append(s.data(), s.size()); }
  void append_zeros(size_t n) {
    if (n == 0) return;
    std::memset(grow_uninitialized(n), 0, n);
  }
  void push_back(uint8_t b) { *grow_uninitialized(1) = b; }

  // Appends 0 to 3 zero bytes so that the size becomes a multiple of 4:
  // writes four (where there is room) and keeps as many as are needed.
  void pad_to_4() {
    const size_t n = (4 - (size_ & 3)) & 3;
    if (capacity_ - size_ < 4) {
      append_zeros(n);
      return;
    }
    std::memset(data_ + size_, 0, 4);
    size_ += n;
  }

  // Drops bytes from the end; n must not exceed the size.
  void truncate(size_t n) { size_ = n < size_ ? n : size_; }

  // Gives back the memory past the size, for a buffer that owns its memory
  // and will not grow again; kept as it is where the allocator refuses.
  void shrink_to_fit() {
    if (!owned_ || capacity_ == size_ || size_ == 0) return;
    void* p = std::realloc(data_, size_);
    if (p == nullptr) return;
    data_ = static_cast<uint8_t*>(p);
    capacity_ = size_;
  }

  // Hands the bytes over: the caller frees them with std::free. Only for a
  // buffer that owns its memory.
  uint8_t* release() {
    size_ = capacity_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  size_t grown_capacity(size_t n) const {
    if (n > SIZE_MAX - size_) allocation_failed();
    size_t want = size_ + n;
    size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
    return want > doubled ? want : doubled;
  }
  void reallocate(size_t n) {
    if (!owned_) {
      void* p = std::malloc(n == 0 ? 1 : n);
      if (p == nullptr) allocation_failed();
      if (size_ != 0) std::memcpy(p, data_, size_);
      data_ = static_cast<uint8_t*>(p);
      capacity_ = n;
      owned_ = true;
      return;
    }
    void* p = std::realloc(data_, n == 0 ? 1 : n);
    if (p == nullptr) allocation_failed();
    data_ = static_cast<uint8_t*>(p);
    capacity_ = n;
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool owned_ = true;
};

}  // namespace unwoff2
