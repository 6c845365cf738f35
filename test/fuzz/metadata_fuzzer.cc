// libFuzzer target: the input is an extended metadata document, read by the
// XML reader and checked against the metadata schema, as validation and
// encode's metadata option check it (metadata_check.h says what must hold).
// A metadata block inside a WOFF file is compressed, so the file targets
// seldom get a mutated document this far.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "metadata_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  if (const char* violation = unwoff2::fuzz::check_metadata(xml)) {
    std::fprintf(stderr, "metadata checks: %s\n", violation);
    std::abort();
  }
  return 0;
}
