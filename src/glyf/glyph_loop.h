// The glyph loop of a transformed glyf table, written once for every point
// loop (see point_loop.h): Loops supplies point_data_size, decode_points and
// copy (for the instructions, a few dozen bytes a glyph), and says whether
// its point loop needs coordinate scratch; PointLoopParts makes one from a
// point-loop file's functions, and point_loop_entry the file's entry. A
// vector file instantiates the glyph loop under its own target as a whole,
// so that its point loop is inlined and its tables can stay loaded from
// glyph to glyph.
//
// Only templates here: this file is compiled under several targets, and an
// inline function that two compilations emitted could be merged into
// either.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "base/big_endian.h"
#include "base/byte_buffer.h"
#include "base/result.h"
#include "sfnt/table_fields.h"
#include "glyf/glyf_streams.h"
#include "glyf/glyph.h"
#include "glyf/point_loop.h"

namespace unwoff2 {

// Eight point counts of one byte (the low half of sixteen bytes) and their
// eight end points: vectors of whatever width the target has, or none. The
// compilers' vector extensions (GCC and clang); other compilers take the
// contours one at a time.
#if defined(__GNUC__)
#define UNWOFF2_GLYPH_LOOP_VECTORS 1
typedef uint64_t TwoWords __attribute__((vector_size(16)));
typedef uint8_t SixteenBytes __attribute__((vector_size(16)));
typedef uint16_t EightEndPoints __attribute__((vector_size(16)));
#else
#define UNWOFF2_GLYPH_LOOP_VECTORS 0
#endif

// Appends simple glyph `glyph` with n_contours (> 0) contours to `glyf`.
// Inlined into the glyph loop, so that what the point loop sets up (its
// tables and constants) can stay from glyph to glyph.
template <class Loops>
[[gnu::always_inline]] inline Status<Error> decode_simple_glyph_with(GlyfStreams& s, uint32_t glyph,
                                                                               int16_t n_contours, ByteBuffer& glyf,
                                                                               SimpleGlyphScratch& scratch) {
  constexpr Fail<Error> kTruncated{Error::StreamTruncated};
  const uint8_t overlap =
      s.overlap_bitmap.present() && s.overlap_bitmap.test(glyph) ? simple_flags::OVERLAP_SIMPLE : 0;
  const size_t contours = static_cast<size_t>(n_contours);

  // Written in place: the header (its bbox last), the end points, the
  // instructions, the flags and the x bytes. Only the y bytes wait in
  // scratch, since where they go depends on how long the x bytes turn out.
  const size_t at = glyf.size();
  uint8_t* end_points = glyf.grow_uninitialized(kGlyphHeaderSize + 2 * contours) + kGlyphHeaderSize;
  uint32_t total_points = 0;
  // Read through a local copy, which the byte stores cannot alias.
  ByteReader n_points = s.n_points_stream;
  size_t k = 0;
  // Most contours' point counts are below 253, one byte each: those are
  // summed straight from the stream, without the bounds check and the
  // optional of a read, which a font of many small contours would pay for
  // each of them. The first longer code, or a stream shorter than a byte a
  // contour, goes on below.
  const std::span<const uint8_t> counts = n_points.rest();
  if (counts.size() >= contours) {
    const uint8_t* const count = counts.data();
    // The last point so far, modulo 2^32 (so that no point is 0 - 1).
    uint32_t last = total_points - 1;
#if UNWOFF2_GLYPH_LOOP_VECTORS
    if constexpr (std::endian::native == std::endian::little) {
      // Eight contours at a time (then four), while none of their counts
      // is longer than a byte: their end points are the running sums of
      // the counts, in 16-bit lanes that wrap as the stored end points do.
      // Here of the counts in the low bytes of `word`, lane by lane.
      auto end_points_of = [&last](uint64_t word) {
        EightEndPoints ends = reinterpret_cast<EightEndPoints>(__builtin_shufflevector(
            reinterpret_cast<SixteenBytes>(TwoWords{word, 0}), SixteenBytes{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
            5, 21, 6, 22, 7, 23));
        const EightEndPoints zero{};
        ends += __builtin_shufflevector(zero, ends, 7, 8, 9, 10, 11, 12, 13, 14);
        ends += __builtin_shufflevector(zero, ends, 6, 7, 8, 9, 10, 11, 12, 13);
        ends += __builtin_shufflevector(zero, ends, 4, 5, 6, 7, 8, 9, 10, 11);
        const uint16_t points = ends[7];
        ends += static_cast<uint16_t>(last);
        last += points;
        return static_cast<EightEndPoints>(ends << 8 | ends >> 8);
      };
      // A byte above 252 has its top bit set and its low seven bits above 124.
      auto all_short = [](uint64_t word) {
        return (((word & 0x7F7F7F7F7F7F7F7F) + 0x0303030303030303) & word & 0x8080808080808080) == 0;
      };
      for (; k + 8 <= contours; k += 8) {
        uint64_t eight;
        std::memcpy(&eight, count + k, 8);
        if (!all_short(eight)) break;
        const EightEndPoints ends = end_points_of(eight);
        std::memcpy(end_points + 2 * k, &ends, 16);
      }
      if (k + 4 <= contours) {
        uint32_t four;
        std::memcpy(&four, count + k, 4);
        if (all_short(four)) {
          const EightEndPoints ends = end_points_of(four);
          std::memcpy(end_points + 2 * k, &ends, 8);
          k += 4;
        }
      }
    }
#endif
    for (; k < contours && count[k] < 253; ++k) {
      last += count[k];
      // One 16-bit store where the CPU is little-endian.
      const uint16_t end = static_cast<uint16_t>(last);
      if constexpr (std::endian::native == std::endian::little) {
        const uint16_t bytes = static_cast<uint16_t>(end << 8 | end >> 8);
        std::memcpy(end_points + 2 * k, &bytes, 2);
      } else {
        store_u16(end_points + 2 * k, end);
      }
    }
    total_points = last + 1;
    n_points.read_bytes_unchecked(k);
  }
  for (; k < contours; ++k) {
    std::optional<uint16_t> points = n_points.read_255_uint16();
    if (!points) return kTruncated;
    total_points += *points;
    // A contour of 0 points repeats the previous end point (65535 for the first).
    store_u16(end_points + 2 * k, static_cast<uint16_t>(total_points - 1));
  }
  s.n_points_stream = n_points;

  // Every read is checked before any point is decoded: the flags, then the
  // point data that they say follow in the glyph stream, the instruction
  // length behind those, the instructions and the stored bbox.
  std::optional<std::span<const uint8_t>> flag_bytes = s.flag_stream.read_bytes(total_points);
  if (!flag_bytes) return kTruncated;
  const uint8_t* const flags = flag_bytes->data();
  const uint64_t point_data = Loops::point_data_size(flags, total_points);
  const std::span<const uint8_t> glyph_rest = s.glyph_stream.rest();
  if (!s.glyph_stream.read_bytes(point_data)) return kTruncated;
  std::optional<uint16_t> instruction_length = s.glyph_stream.read_255_uint16();
  if (!instruction_length) return kTruncated;
  std::optional<std::span<const uint8_t>> instructions = s.instruction_stream.read_bytes(*instruction_length);
  if (!instructions) return kTruncated;
  std::optional<std::span<const uint8_t>> stored_box;
  if (s.bbox_bitmap.test(glyph)) {
    stored_box = s.bbox_stream.read_bytes(8);
    if (!stored_box) return kTruncated;
  }

  // Room for the instructions, the flags and the coordinate bytes at their
  // longest (4 a point, and 2 for each byte of point data), and the point
  // loop's slack; trimmed to what was written below.
  const uint64_t coordinates = std::min(4 * uint64_t{total_points}, 2 * point_data);
  uint8_t* out = glyf.grow_uninitialized(2 + instructions->size() + total_points +
                                         static_cast<size_t>(coordinates) + kPointLoopSlack);
  store_u16(out, *instruction_length);
  if (!instructions->empty()) Loops::copy(out + 2, instructions->data(), instructions->size());
  uint8_t* const flags_out = out + 2 + instructions->size();

  scratch.y_bytes.truncate(0);
  uint8_t* const y_begin = scratch.y_bytes.grow_uninitialized(2 * size_t{total_points} + kPointLoopSlack);
  int16_t* coordinates_scratch = nullptr;
  if constexpr (Loops::kNeedsCoordinates) {
    if (scratch.coordinates.size() < 2 * size_t{total_points}) scratch.coordinates.resize(2 * size_t{total_points});
    coordinates_scratch = scratch.coordinates.data();
  }
  // Kept in scratch and filled in afresh: a PointLoop made for each glyph
  // is cleared first, with a block store that costs more than the rest of a
  // small glyph's set-up. The bounds start at 0, for a glyph of no points.
  PointLoop& loop = scratch.point_loop;
  loop.flags = flags;
  loop.count = total_points;
  loop.data = glyph_rest.data();
  loop.data_size = point_data;
  loop.data_end = glyph_rest.data() + glyph_rest.size();
  loop.overlap = overlap;
  loop.flags_out = flags_out;
  loop.x_out = flags_out + total_points;
  loop.y_scratch = y_begin;
  loop.coordinates = coordinates_scratch;
  loop.x_min = loop.y_min = loop.x_max = loop.y_max = 0;
  Loops::decode_points(loop);
  glyf.truncate(static_cast<size_t>(loop.end - glyf.data()));

  uint8_t* head = glyf.data() + at;
  store_u16(head, static_cast<uint16_t>(n_contours));
  if (stored_box) {
    std::memcpy(head + 2, stored_box->data(), 8);
  } else {
    // xMin, yMin, xMax and yMax as one big-endian 64-bit store: the four
    // 16-bit stores were merged with a shift and an or for each byte.
    uint64_t bounds = uint64_t{static_cast<uint16_t>(loop.x_min)} << 48 |
                      uint64_t{static_cast<uint16_t>(loop.y_min)} << 32 |
                      uint64_t{static_cast<uint16_t>(loop.x_max)} << 16 | static_cast<uint16_t>(loop.y_max);
    if constexpr (std::endian::native == std::endian::little) bounds = __builtin_bswap64(bounds);
    std::memcpy(head + 2, &bounds, 8);
  }
  return Ok{};
}

// Appends glyphs 0 to num_glyphs - 1 to `glyf`, each padded to 4 bytes,
// and their offsets and the one past the last to loca_out (room for
// num_glyphs + 1, in the short or long format).
template <class Loops>
Status<Error> decode_glyphs_with(GlyfStreams& s, uint32_t num_glyphs, bool short_loca, ByteBuffer& glyf,
                                           uint8_t* loca_out, uint64_t max_glyf_size) {
  const size_t start = glyf.size();
  auto put_loca = [&](uint32_t glyph) -> bool {
    const uint64_t offset = glyf.size() - start;
    if (short_loca) {
      // Glyphs start 4-aligned, so halving is exact.
      if (offset / 2 > 0xFFFF) return false;
      store_u16(loca_out + 2 * size_t{glyph}, static_cast<uint16_t>(offset / 2));
    } else {
      if (offset > UINT32_MAX) return false;
      store_u32(loca_out + 4 * size_t{glyph}, static_cast<uint32_t>(offset));
    }
    return true;
  };

  SimpleGlyphScratch scratch;
  // Read through a local copy, which the byte stores cannot alias; only
  // this loop reads the contour counts.
  ByteReader n_contours_stream = s.n_contour_stream;
  for (uint32_t glyph = 0; glyph < num_glyphs; ++glyph) {
    if (!put_loca(glyph)) return Fail{Error::LocaOverflow};
    std::optional<uint16_t> count = n_contours_stream.read_u16();
    if (!count) return Fail{Error::StreamTruncated};
    const int16_t n_contours = static_cast<int16_t>(*count);
    if (n_contours == 0) continue;  // empty glyph: no other stream is read

    Status<Error> done = n_contours > 0
                                       ? decode_simple_glyph_with<Loops>(s, glyph, n_contours, glyf, scratch)
                                       : decode_composite_glyph(s, glyph, glyf);
    if (!done) return Fail{done.error()};
    glyf.pad_to_4();
    if (glyf.size() - start > max_glyf_size) return Fail{Error::OutputTooLarge};
  }
  if (!put_loca(num_glyphs)) return Fail{Error::LocaOverflow};
  s.n_contour_stream = n_contours_stream;
  return Ok{};
}

// A point-loop file's functions as the glyph loop takes them: its count of
// the point data and its point loop, both inlined into the glyph loop (and
// into the entry's own point_data_size and decode_points, which are these
// functions out of line); the
// copy of a glyph's instructions, memcpy where kCopy is null; and whether
// the point loop needs PointLoop::coordinates.
template <uint64_t (*kPointDataSize)(const uint8_t* flags, size_t count), void (*kDecodePoints)(PointLoop& p),
          void (*kCopy)(uint8_t* to, const uint8_t* from, size_t n) = nullptr, bool kCoordinates = false>
struct PointLoopParts {
  static constexpr bool kNeedsCoordinates = kCoordinates;
  [[gnu::always_inline]] static uint64_t point_data_size(const uint8_t* flags, size_t count) {
    return kPointDataSize(flags, count);
  }
  [[gnu::always_inline]] static void decode_points(PointLoop& p) { kDecodePoints(p); }
  [[gnu::always_inline]] static void copy(uint8_t* to, const uint8_t* from, size_t n) {
    if constexpr (kCopy == nullptr) {
      std::memcpy(to, from, n);
    } else {
      kCopy(to, from, n);
    }
  }
};

// The entry of a point loop of `level` made of Loops.
template <class Loops>
constexpr PointLoopEntry point_loop_entry(SimdLevel level) {
  return PointLoopEntry{level, &Loops::point_data_size, &Loops::decode_points, &decode_glyphs_with<Loops>};
}

}  // namespace unwoff2
