/*
 * Decides whether an hmtx table can be stored without the bearings that merely repeat each glyph's
 * xMin, and writes the shorter form if so. Every test comes before the first write, so a false
 * return leaves the output untouched. What is written is a flags byte, the advance widths and then
 * whichever bearing arrays are kept, the layout that rebuild_hmtx reads back.
 */
#include "hmtx/hmtx_encoder.h"

#include "base/big_endian.h"
#include "hmtx/hmtx_transform.h"

namespace unwoff2 {

namespace {

constexpr uint8_t kLsbAbsent = 0x01;              // Flags bit 0: lsb[] left out
constexpr uint8_t kLeftSideBearingAbsent = 0x02;  // Flags bit 1: leftSideBearing[] left out

}  // namespace

bool transform_hmtx(std::span<const uint8_t> hmtx, uint16_t number_of_h_metrics, uint16_t num_glyphs,
                    std::span<const std::span<const int16_t>> x_mins_of_each_glyf, ByteBuffer& out) {
  if (number_of_h_metrics == 0 || number_of_h_metrics > num_glyphs) return false;
  if (hmtx.size() != hmtx_size(number_of_h_metrics, num_glyphs)) return false;
  // With no list to compare against, run_matches would hold for any range and the bearings would
  // be dropped unchecked.
  if (x_mins_of_each_glyf.empty()) return false;
  for (std::span<const int16_t> x_mins : x_mins_of_each_glyf) {
    if (x_mins.size() != num_glyphs) return false;
  }

  // Finds a bearing in either part of the table: with 3 pairs and 5 glyphs, glyph 1's is at 4 * 1
  // + 2 = 6 and glyph 4's at 4 * 3 + 2 * (4 - 3) = 14.
  auto lsb_of = [&](uint32_t glyph) -> int16_t {
    const size_t at = glyph < number_of_h_metrics ? 4 * size_t{glyph} + 2
                                                  : 4 * size_t{number_of_h_metrics} + 2 * (glyph - number_of_h_metrics);
    return static_cast<int16_t>(load_u16_unchecked(hmtx.data() + at));
  };
  auto run_matches = [&](uint32_t from, uint32_t to) {
    for (std::span<const int16_t> x_mins : x_mins_of_each_glyf) {
      for (uint32_t g = from; g < to; ++g) {
        if (lsb_of(g) != x_mins[g]) return false;
      }
    }
    return true;
  };

  uint8_t flags = 0;
  if (run_matches(0, number_of_h_metrics)) flags |= kLsbAbsent;
  // An empty leftSideBearing[] gains nothing by being left out alone.
  if (number_of_h_metrics < num_glyphs && run_matches(number_of_h_metrics, num_glyphs)) {
    flags |= kLeftSideBearingAbsent;
  }
  if (flags == 0) return false;
  // Must follow the zero test: set earlier, it would let a table with no matching bearing through.
  if (number_of_h_metrics == num_glyphs) flags |= kLeftSideBearingAbsent;  // nothing there to keep

  out.push_back(flags);
  for (uint32_t g = 0; g < number_of_h_metrics; ++g) out.append(hmtx.data() + 4 * size_t{g}, 2);  // advanceWidth
  if (!(flags & kLsbAbsent)) {
    for (uint32_t g = 0; g < number_of_h_metrics; ++g) out.append(hmtx.data() + 4 * size_t{g} + 2, 2);
  }
  if (!(flags & kLeftSideBearingAbsent)) {
    out.append(hmtx.data() + 4 * size_t{number_of_h_metrics}, 2 * (size_t{num_glyphs} - number_of_h_metrics));
  }
  return true;
}

}  // namespace unwoff2
