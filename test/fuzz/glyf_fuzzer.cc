// libFuzzer target: the input is a transformed glyf table, rebuilt by every
// glyph loop this CPU has (the portable one, and the AVX2, AVX-512 or NEON
// one where it runs). They must agree: the same error, or the same glyf and
// loca bytes. The vector loops read and write whole vectors, under masks or
// through copies near the ends, so this is where a loop that lets one byte
// too many through would show, as a difference or as an AddressSanitizer
// report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "base/cpu.h"
#include "glyf/glyf_decoder.h"

namespace {

// Small enough that every input decodes quickly, large enough that the
// limit is rarely what stops it.
constexpr uint64_t kMaxGlyfSize = 16 << 20;

bool same(const unwoff2::ByteBuffer& a, const unwoff2::ByteBuffer& b) {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

[[noreturn]] void disagree(const char* what) {
  std::fprintf(stderr, "the glyph loops disagree: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace unwoff2;
  const std::span<const uint8_t> table(data, size);
  ByteBuffer portable_glyf;
  auto portable = decode_glyf(table, portable_glyf, kMaxGlyfSize, kPortablePointLoop);
  for (const PointLoopEntry* loop : point_loops()) {
    if (loop->level == SimdLevel::Portable || !cpu_has(loop->level)) continue;
    ByteBuffer vector_glyf;
    auto vector = decode_glyf(table, vector_glyf, kMaxGlyfSize, *loop);
    if (portable.has_value() != vector.has_value()) disagree("one fails, the other does not");
    if (!portable) {
      if (portable.error() != vector.error()) disagree("different errors");
      continue;
    }
    if (!same(portable_glyf, vector_glyf)) disagree("different glyf bytes");
    if (!same(*portable, *vector)) disagree("different loca bytes");
  }
  return 0;
}
