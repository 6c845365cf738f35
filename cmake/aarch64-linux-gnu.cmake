# The arm64 Linux (glibc) module, cross-compiled with Debian's aarch64
# toolchain (g++-aarch64-linux-gnu) against Debian's arm64 Brotli
# (libbrotli-dev:arm64, a multiarch package under /usr/lib/aarch64-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries only from the arm64 directories; headers (the same for every
# architecture) and programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)

# Programs built here run under qemu-user (qemu-aarch64, with the arm64
# multiarch C and C++ libraries installed): CTest runs the unit tests through
# it, which is how scripts/test.js tests the NEON point loop on x86-64.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
