// Blocks of megabytes mapped straight from the system, for outputs that are
// written once, end to end, and then handed over or copied out.
//
// Memory fresh from the system costs a page fault per 4 KiB page on its
// first write, and on a virtual machine a fault (with the page's clearing)
// costs several microseconds: more than writing the page. A block of
// kHugePageSize bytes or more is therefore mapped on a 2 MiB boundary and
// advised for transparent huge pages, so that where the kernel takes the
// advice (Linux, with huge pages in "madvise" or "always" mode) it faults
// in 2 MiB at a time. Elsewhere the advice does nothing. Where nothing can
// be mapped (the WebAssembly module, Windows), map_pages gives null and the
// caller uses malloc.
//
// Pages that are never written take no memory; a huge page that is written
// at all takes its 2 MiB, hence the rounding of map_pages.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define UNWOFF2_PAGE_MAPPING 1
#else
#define UNWOFF2_PAGE_MAPPING 0
#endif

namespace unwoff2 {

// The huge page of x86-64 and of aarch64 with 4 KiB pages; on other page
// sizes the kernel ignores the advice and the alignment merely costs address
// space.
inline constexpr size_t kHugePageSize = 2 * 1024 * 1024;

// A mapped block: `length` bytes from `data`, whole pages; data null when
// nothing could be mapped.
struct MappedPages {
  uint8_t* data = nullptr;
  size_t length = 0;
};

// A block of at least `size` bytes (size > 0). Its bytes read as zero until
// written. From kHugePageSize up, its last part is rounded up to a whole
// huge page where that part is at least half of one, so that a written
// huge page holds at most 1 MiB that the block does not need; a shorter
// last part stays in small pages.
inline MappedPages map_pages(size_t size) {
#if UNWOFF2_PAGE_MAPPING
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (size > SIZE_MAX - 2 * kHugePageSize) return {};
  size_t length = (size + page - 1) / page * page;
  if (size >= kHugePageSize && length % kHugePageSize >= kHugePageSize / 2) length = (length / kHugePageSize + 1) * kHugePageSize;
  if (length < kHugePageSize) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {};
    return {static_cast<uint8_t*>(p), length};
  }
  // Mapped a huge page longer, then cut to start on a 2 MiB boundary: a
  // huge page needs its 2 MiB of address space aligned.
  void* p = mmap(nullptr, length + kHugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return {};
  const uintptr_t base = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = (base + kHugePageSize - 1) & ~uintptr_t{kHugePageSize - 1};
  if (start != base) munmap(p, start - base);
  const size_t tail = kHugePageSize - (start - base);
  if (tail != 0) munmap(reinterpret_cast<void*>(start + length), tail);
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);  // advice only: where refused, 4 KiB pages
#endif
  return {reinterpret_cast<uint8_t*>(start), length};
#else
  (void)size;
  return {};
#endif
}

// Gives back `length` bytes of a mapped block from p: the whole block, or
// a part from a page boundary within it (a 2 MiB one from its start, so
// that no huge page is split), whose length is a multiple of that page or
// runs to the block's end.
inline void unmap_pages(uint8_t* p, size_t length) {
#if UNWOFF2_PAGE_MAPPING
  if (p != nullptr && length != 0) munmap(p, length);
#else
  (void)p;
  (void)length;
#endif
}

}  // namespace unwoff2

#undef UNWOFF2_PAGE_MAPPING
