#include "glyf_decoder/glyph.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/big_endian.h"
#include "glyf_decoder/point_loop.h"
#include "glyf_decoder/triplet_table.h"

namespace unwoff2 {

namespace {

constexpr Fail<GlyfDecodeError> kTruncated{GlyfDecodeError::StreamTruncated};

struct BoundingBox {
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

}  // namespace

Status<GlyfDecodeError> decode_simple_glyph(GlyfStreams& s, uint32_t glyph, int16_t n_contours,
                                            ByteBuffer& glyf, SimpleGlyphScratch& scratch) {
  const uint8_t overlap =
      s.overlap_bitmap.present() && s.overlap_bitmap.test(glyph) ? simple_flags::OVERLAP_SIMPLE : 0;
  const size_t contours = static_cast<size_t>(n_contours);

  // Written in place: the header (its bbox last), the end points, the
  // instructions, the flags and the x bytes. Only the y bytes wait in
  // scratch, since where they go depends on how long the x bytes turn out.
  const size_t at = glyf.size();
  uint8_t* end_points = glyf.grow_uninitialized(10 + 2 * contours) + 10;
  uint32_t total_points = 0;
  for (size_t k = 0; k < contours; ++k) {
    std::optional<uint16_t> points = s.n_points_stream.read_255_uint16();
    if (!points) return kTruncated;
    total_points += *points;
    // A contour of 0 points repeats the previous end point (65535 for the first).
    store_u16(end_points + 2 * k, static_cast<uint16_t>(total_points - 1));
  }

  // Every read is checked before any point is decoded: the flags, then the
  // point data that they say follow in the glyph stream, the instruction
  // length behind those, the instructions and the stored bbox.
  std::optional<std::span<const uint8_t>> flag_bytes = s.flag_stream.read_bytes(total_points);
  if (!flag_bytes) return kTruncated;
  const uint8_t* const flags = flag_bytes->data();
  const uint64_t point_data = point_data_size(flags, total_points);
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
  if (!instructions->empty()) std::memcpy(out + 2, instructions->data(), instructions->size());
  uint8_t* const flags_out = out + 2 + instructions->size();

  scratch.y_bytes.truncate(0);
  uint8_t* const y_begin = scratch.y_bytes.grow_uninitialized(2 * size_t{total_points} + kPointLoopSlack);
  PointLoop loop;
  loop.flags = flags;
  loop.count = total_points;
  loop.data = glyph_rest.data();
  loop.data_size = point_data;
  loop.data_end = glyph_rest.data() + glyph_rest.size();
  loop.overlap = overlap;
  loop.flags_out = flags_out;
  loop.x_out = flags_out + total_points;
  loop.y_scratch = y_begin;
  decode_points(loop);
  glyf.truncate(static_cast<size_t>(loop.end - glyf.data()));

  BoundingBox box{loop.x_min, loop.y_min, loop.x_max, loop.y_max};
  if (stored_box) {
    const uint8_t* b = stored_box->data();
    box = {static_cast<int16_t>(load_u16_unchecked(b)), static_cast<int16_t>(load_u16_unchecked(b + 2)),
           static_cast<int16_t>(load_u16_unchecked(b + 4)), static_cast<int16_t>(load_u16_unchecked(b + 6))};
  }
  uint8_t* head = glyf.data() + at;
  store_u16(head, static_cast<uint16_t>(n_contours));
  store_u16(head + 2, static_cast<uint16_t>(box.x_min));
  store_u16(head + 4, static_cast<uint16_t>(box.y_min));
  store_u16(head + 6, static_cast<uint16_t>(box.x_max));
  store_u16(head + 8, static_cast<uint16_t>(box.y_max));
  return Ok{};
}

Status<GlyfDecodeError> decode_composite_glyph(GlyfStreams& s, uint32_t glyph, ByteBuffer& glyf) {
  using namespace composite_flags;
  if (!s.bbox_bitmap.test(glyph)) return Fail{GlyfDecodeError::CompositeWithoutBbox};
  std::optional<std::span<const uint8_t>> box = s.bbox_stream.read_bytes(8);
  if (!box) return kTruncated;
  uint8_t* head = glyf.grow_uninitialized(10);
  head[0] = 0xFF;  // always written with -1 contours, whatever negative count was read
  head[1] = 0xFF;
  std::memcpy(head + 2, box->data(), 8);

  bool have_instructions = false;
  for (;;) {
    std::optional<uint16_t> flags = s.composite_stream.read_u16();
    if (!flags) return kTruncated;
    // Glyph index and two byte arguments, wider arguments, then at most one
    // of the three transform forms: the first one set counts.
    uint64_t rest = 4;
    if (*flags & ARG_1_AND_2_ARE_WORDS) rest += 2;
    if (*flags & WE_HAVE_A_SCALE) {
      rest += 2;
    } else if (*flags & WE_HAVE_AN_X_AND_Y_SCALE) {
      rest += 4;
    } else if (*flags & WE_HAVE_A_TWO_BY_TWO) {
      rest += 8;
    }
    std::optional<std::span<const uint8_t>> component = s.composite_stream.read_bytes(rest);
    if (!component) return kTruncated;
    uint8_t* out = glyf.grow_uninitialized(2 + component->size());
    store_u16(out, *flags);
    std::memcpy(out + 2, component->data(), component->size());
    if (*flags & WE_HAVE_INSTRUCTIONS) have_instructions = true;
    if (!(*flags & MORE_COMPONENTS)) break;
  }

  if (have_instructions) {
    std::optional<uint16_t> length = s.glyph_stream.read_255_uint16();
    if (!length) return kTruncated;
    std::optional<std::span<const uint8_t>> instructions = s.instruction_stream.read_bytes(*length);
    if (!instructions) return kTruncated;
    uint8_t* out = glyf.grow_uninitialized(2 + instructions->size());
    store_u16(out, *length);
    if (!instructions->empty()) std::memcpy(out + 2, instructions->data(), instructions->size());
  }
  return Ok{};
}

}  // namespace unwoff2
