// Every vector point loop this CPU runs against the portable one: the same
// flags, bytes and bounds for every triplet row, every delta form and every
// point count around the vector widths, with the data ending right after the
// points (so that no read may reach past them) or running on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "glyf/point_loop.h"
#include "glyf/triplet_table.h"

namespace unwoff2 {
namespace {

struct Output {
  std::vector<uint8_t> flags, coordinates;  // the x bytes, then the y bytes
  std::array<int16_t, 4> bounds;            // x_min, y_min, x_max, y_max
  bool operator==(const Output&) const = default;
};

// Runs a loop over the points, with data that end where the vector ends:
// with tight data, right after the points, as a glyph at the end of its
// glyph stream.
Output run(void (*loop)(PointLoop&), const std::vector<uint8_t>& flags, const std::vector<uint8_t>& data,
           uint64_t data_size, uint8_t overlap = 0) {
  const size_t n = flags.size();
  std::vector<uint8_t> flags_out(n), coordinates(4 * n + kPointLoopSlack), y_scratch(2 * n + kPointLoopSlack);
  std::vector<int16_t> coordinate_scratch(2 * n);
  PointLoop p;
  p.flags = flags.data();
  p.count = static_cast<uint32_t>(n);
  p.data = data.data();
  p.data_size = data_size;
  p.data_end = data.data() + data.size();
  p.overlap = overlap;
  p.flags_out = flags_out.data();
  p.x_out = coordinates.data();
  p.y_scratch = y_scratch.data();
  p.coordinates = coordinate_scratch.data();
  loop(p);
  coordinates.resize(static_cast<size_t>(p.end - coordinates.data()));
  return {flags_out, coordinates, {p.x_min, p.y_min, p.x_max, p.y_max}};
}

// The vector loops that this CPU runs.
std::vector<const PointLoopEntry*> vector_loops() {
  std::vector<const PointLoopEntry*> loops;
  for (const PointLoopEntry* loop : point_loops()) {
    if (loop->level != SimdLevel::Portable && cpu_has(loop->level)) loops.push_back(loop);
  }
  return loops;
}

// The table holds one entry for each level this CPU has, the portable one
// last, and the entry in use is that of simd_level(), which `simd` reports.
TEST(PointLoop, OneEntryForEachLevelAndTheFastestOneOnIsInUse) {
  ASSERT_FALSE(point_loops().empty());
  EXPECT_EQ(point_loops().back(), &kPortablePointLoop);
  for (SimdLevel level : {SimdLevel::Portable, SimdLevel::Avx2, SimdLevel::Avx512, SimdLevel::Neon,
                          SimdLevel::Simd128}) {
    const auto entries = std::ranges::count_if(point_loops(), [&](const PointLoopEntry* e) { return e->level == level; });
    EXPECT_LE(entries, 1) << simd_level_name(level);
    if (cpu_has(level)) {
      EXPECT_EQ(entries, 1) << simd_level_name(level);
    }
  }
  EXPECT_EQ(point_loop_in_use().level, simd_level());
  EXPECT_TRUE(simd_on(simd_level()));
}

uint64_t data_size(const std::vector<uint8_t>& flags) {
  uint64_t size = 0;
  for (uint8_t f : flags) size += data_bytes_of_row(f & 0x7Fu);
  return size;
}

TEST(PointLoop, VectorLoopsWriteWhatThePortableLoopWrites) {
  if (vector_loops().empty()) GTEST_SKIP() << "this CPU runs no vector loop";
  std::mt19937 random(20261220);
  // Flags: any byte, or only the rows with large deltas (long forms), or
  // only y-only and x-only rows (deltas of 0 and of one byte).
  const std::vector<std::pair<int, int>> row_ranges = {{0, 255}, {120, 127}, {0, 19}, {20, 83}};
  // Every count up to 33, so that a first round of fewer than eight or
  // sixteen meets every length in a glyph of fewer points and of more, then
  // counts around the wider rounds.
  std::vector<uint32_t> counts;
  for (uint32_t count = 0; count <= 33; ++count) counts.push_back(count);
  counts.insert(counts.end(), {63u, 64u, 65u, 100u, 1000u});
  for (uint32_t count : counts) {
    for (auto [low, high] : row_ranges) {
      for (bool tight : {true, false}) {
        std::uniform_int_distribution<int> row(low, high), byte(0, 255), bit(0, 1);
        std::vector<uint8_t> flags(count);
        for (uint8_t& f : flags) f = static_cast<uint8_t>(row(random) | (bit(random) << 7));
        const uint64_t size = data_size(flags);
        std::vector<uint8_t> data(size + (tight ? 0 : 100));
        for (uint8_t& b : data) b = static_cast<uint8_t>(byte(random));
        SCOPED_TRACE(testing::Message() << count << " points, rows " << low << "-" << high
                                        << (tight ? ", data ending with them" : ""));
        EXPECT_EQ(point_data_size_portable(flags.data(), count), size);
        const uint8_t overlap = count % 2 ? 0x40 : 0;
        const Output portable = run(kPortablePointLoop.decode_points, flags, data, size, overlap);
        EXPECT_EQ(kPortablePointLoop.point_data_size(flags.data(), count), size);
        for (const PointLoopEntry* loop : vector_loops()) {
          SCOPED_TRACE(simd_level_name(loop->level));
          EXPECT_EQ(loop->point_data_size(flags.data(), count), size);
          const Output vector = run(loop->decode_points, flags, data, size, overlap);
          EXPECT_EQ(vector.flags, portable.flags);
          EXPECT_EQ(vector.coordinates, portable.coordinates);
          EXPECT_EQ(vector.bounds, portable.bounds);
        }
      }
    }
  }
}

// Every count up to 40 with random flags, in a vector that ends with the
// last flag: the portable count takes the flags past its last full word
// (and a glyph of fewer than eight points) from loads that overlap flags
// already counted, which must count each flag once and read none past the
// last (the sanitizer builds catch a read past the vector).
TEST(PointLoop, PointDataSizeOfEveryShortCount) {
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t count = 0; count <= 40; ++count) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> flags(count);
      for (uint8_t& f : flags) f = static_cast<uint8_t>(byte(random));
      EXPECT_EQ(point_data_size_portable(flags.data(), count), data_size(flags)) << count << " flags";
    }
  }
}

// Long runs of one flag: the portable count sums many words in each byte
// before adding the bytes up, and runs of 4-byte rows fill those bytes the
// most (680 flags: 85 words of 3 extra bytes a flag).
TEST(PointLoop, PointDataSizeOfLongRunsOfOneFlag) {
  for (int f = 0; f < 256; ++f) {
    for (uint32_t count : {679u, 680u, 681u, 1367u, 5000u}) {
      const std::vector<uint8_t> flags(count, static_cast<uint8_t>(f));
      EXPECT_EQ(point_data_size_portable(flags.data(), count), data_size(flags)) << "flag " << f << ", " << count;
    }
  }
}

// Every row with its smallest and largest data, so each base, mask, sign and
// delta form meets its edges.
TEST(PointLoop, EveryRowAtItsEdges) {
  if (vector_loops().empty()) GTEST_SKIP() << "this CPU runs no vector loop";
  std::vector<uint8_t> flags, data;
  for (int f = 0; f < 256; ++f) {
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x7F}}) {
      flags.push_back(static_cast<uint8_t>(f));
      for (uint32_t k = 0; k < data_bytes_of_row(f & 0x7Fu); ++k) data.push_back(fill);
    }
  }
  // Deltas of exactly 32768 either way: -32768 as 16-bit numbers, whose
  // magnitude does not fit a signed 16-bit lane.
  for (uint8_t row : {uint8_t{124}, uint8_t{127}}) {
    flags.push_back(row);
    data.insert(data.end(), {0x80, 0x00, 0x80, 0x00});
  }
  const Output portable = run(kPortablePointLoop.decode_points, flags, data, data.size());
  for (const PointLoopEntry* loop : vector_loops()) {
    EXPECT_EQ(run(loop->decode_points, flags, data, data.size()), portable) << simd_level_name(loop->level);
  }
}

}  // namespace
}  // namespace unwoff2
