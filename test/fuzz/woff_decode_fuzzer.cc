// libFuzzer target: the input is a WOFF 1.0 file, decoded as it stands.
//
// A decode error is a fine outcome. A decoded font keeps the checksums and
// head's checkSumAdjustment that the file stores, so it is held to the
// layout alone, read from the bytes without the decoder's code: its length
// is the header's totalSfntSize; the offset table has the search fields of
// its count and its records sorted by tag; every table lies inside the
// output, 4-aligned, with zero padding after it; and no two tables overlap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "decode/decode_font.h"
#include "output_check.h"

namespace {

using unwoff2::fuzz::be16;
using unwoff2::fuzz::be32;

const char* check_layout(std::span<const uint8_t> in, std::span<const uint8_t> out) {
  if (out.size() != be32(in.data() + 16)) return "output length is not totalSfntSize";
  if (out.size() < 12) return "output shorter than an offset table";
  const uint16_t n = be16(out.data() + 4);
  if (n != be16(in.data() + 12)) return "offset table lists another number of tables";
  if (out.size() - 12 < 16 * size_t{n}) return "table records outside the output";
  uint32_t selector = 0;
  while ((2u << selector) <= n) ++selector;
  const uint32_t range = 16u << selector;
  if (n < 4096 && (be16(out.data() + 6) != range || be16(out.data() + 8) != selector ||
                   be16(out.data() + 10) != 16u * n - range)) {
    return "search fields differ from what numTables gives";
  }
  std::vector<std::pair<uint64_t, uint64_t>> used{{0, 12 + 16 * uint64_t{n}}};
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = out.data() + 12 + 16 * i;
    if (i > 0 && be32(r - 16) >= be32(r)) return "table records not sorted by tag";
    const uint64_t offset = be32(r + 8), end = offset + be32(r + 12);
    if (offset % 4 != 0) return "table not 4-aligned";
    if (end > out.size()) return "table outside the output";
    for (uint64_t pad = end; pad % 4 != 0; ++pad) {
      if (pad >= out.size() || out[pad] != 0) return "table not followed by zero padding";
    }
    used.emplace_back(offset, (end + 3) & ~uint64_t{3});
  }
  std::sort(used.begin(), used.end());
  for (size_t i = 1; i < used.size(); ++i) {
    if (used[i].first < used[i - 1].second && used[i].first != used[i].second) return "two tables overlap";
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace unwoff2;
  const std::span<const uint8_t> in(data, size);
  Result<ByteBuffer, DecodeError> out = decode_font(in);
  if (!out || container_of(in) != Container::Woff) return 0;
  if (const char* violation = check_layout(in, out->bytes())) {
    std::fprintf(stderr, "decoded output breaks an invariant: %s (%zu bytes)\n", violation, out->size());
    std::abort();
  }
  return 0;
}
