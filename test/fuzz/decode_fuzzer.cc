// libFuzzer target: the input is a WOFF2 file, decoded as it stands.
//
// It reaches the header, the directories and the Brotli stream; most
// mutations of the compressed block break the stream, so block_fuzzer.cc
// covers what lies behind it.
#include <cstddef>
#include <cstdint>

#include "fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unwoff2::fuzz::decode_and_check({data, size});
  return 0;
}
