// The oldest versions of the few glibc symbols whose current versions are
// newer than the oldest glibc that the Linux modules support (2.28, that of
// the oldest systems the official Node.js 20 binaries run on).
//
// The module links libstdc++ statically, so that it needs no GLIBCXX or
// CXXABI version of the system's libstdc++. The copy it links was built
// against the build machine's glibc, and so were Brotli's and Zopfli's
// static libraries: their references to these symbols bind to the newest
// versions, which an older glibc does not have, and the module would not
// load there. The
// linker sends each reference to __wrap_NAME (-Wl,--wrap=NAME, set with
// this file in CMakeLists.txt), defined here:
//   - the pthread functions forward to the versions of glibc's first release
//     for the architecture (2.2.5 on x86-64, 2.17 on aarch64), which glibc
//     2.34 and later keep beside the new ones, and which older ones define
//     in libpthread;
//   - log2 (Brotli's encoder, in its cost estimates) forwards to the first
//     version too. From glibc 2.29 on, both versions compute the same value
//     and differ only in how they report a domain error, which Brotli never
//     causes (it takes the logarithm of counts of at least 256);
//   - log (Zopfli's cost model, for WOFF 1.0 at the top quality) likewise:
//     both versions compute the same value, and Zopfli takes the logarithm
//     of symbol counts and totals only;
//   - __libc_single_threaded, which libstdc++ reads to skip atomic
//     operations while a process has one thread, is 0 here: the atomic
//     path, right for any number of threads;
//   - arc4random (std::random_device, which the module never constructs,
//     but whose code comes with the strings it shares) reads getrandom.
// CMakeLists.txt builds this file only where the C library is glibc.
#include <errno.h>
#include <pthread.h>
#include <sys/random.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if !defined(__GLIBC__)
#error "only for glibc"
#elif defined(__x86_64__)
#define UNWOFF2_FIRST_GLIBC "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define UNWOFF2_FIRST_GLIBC "GLIBC_2.17"
#else
#error "the first glibc version of this architecture is not known: add it here"
#endif

// A reference to `unwoff2_first_NAME` in this file is one to NAME at its
// first version.
#define UNWOFF2_FORWARD(ret, name, params, args)                               \
  extern "C" ret unwoff2_first_##name params;                                  \
  __asm__(".symver unwoff2_first_" #name ", " #name "@" UNWOFF2_FIRST_GLIBC);  \
  extern "C" __attribute__((visibility("hidden"))) ret __wrap_##name params { \
    return unwoff2_first_##name args;                                          \
  }

UNWOFF2_FORWARD(double, log2, (double x), (x))
UNWOFF2_FORWARD(double, log, (double x), (x))
UNWOFF2_FORWARD(int, pthread_create,
                (pthread_t * thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg),
                (thread, attr, start, arg))
UNWOFF2_FORWARD(int, pthread_join, (pthread_t thread, void** result), (thread, result))
UNWOFF2_FORWARD(int, pthread_detach, (pthread_t thread), (thread))
UNWOFF2_FORWARD(int, pthread_once, (pthread_once_t * once, void (*init)()), (once, init))
UNWOFF2_FORWARD(int, pthread_key_create, (pthread_key_t * key, void (*destructor)(void*)), (key, destructor))
UNWOFF2_FORWARD(int, pthread_key_delete, (pthread_key_t key), (key))
UNWOFF2_FORWARD(void*, pthread_getspecific, (pthread_key_t key), (key))
UNWOFF2_FORWARD(int, pthread_setspecific, (pthread_key_t key, const void* value), (key, value))

extern "C" {
__attribute__((visibility("hidden"))) char __wrap___libc_single_threaded = 0;
}

// As glibc's own, which ends the process when no randomness is to be had.
extern "C" __attribute__((visibility("hidden"))) std::uint32_t __wrap_arc4random() {
  std::uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::abort();
    }
  }
  return value;
}
