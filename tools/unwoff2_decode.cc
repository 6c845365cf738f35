// unwoff2-decode IN OUT: the core decoder on its own, without Node.js, for
// a WOFF2 or a WOFF 1.0 file.
// For reproducing a failure from the command line and for profiling.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "decode/decode_font.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.woff2|IN.woff OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unwoff2::Result<unwoff2::ByteBuffer, unwoff2::DecodeError> out = unwoff2::decode_font(input);
  if (!out) {
    std::fprintf(stderr, "%s: %s\n", argv[1], out.error().display_text().c_str());
    return 1;
  }
  std::ofstream dest(argv[2], std::ios::binary);
  dest.write(reinterpret_cast<const char*>(out->data()), static_cast<std::streamsize>(out->size()));
  if (!dest) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
