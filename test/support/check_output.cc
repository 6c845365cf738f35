// check-output FILE...: the one output checker (output_check.h) as a
// program, for checkers outside C++ such as the hostile-input table
// (bench/hostile). Prints one line per file, "FILE: ok" or "FILE: " and the
// first violation; exits 1 when any file has one, 2 when one cannot be read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "output_check.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read\n", argv[i]);
      return 2;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* violation = unwoff2::fuzz::check_output(bytes);
    std::printf("%s: %s\n", argv[i], violation != nullptr ? violation : "ok");
    if (violation != nullptr) status = 1;
  }
  return status;
}
