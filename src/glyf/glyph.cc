/*
 * Rebuilds one composite glyph at the end of glyf from parallel streams: box, component records,
 * then instructions. The streams are shared cursors, so glyphs must be decoded in order, and a
 * failure leaves partial output behind.
 */
#include "glyf/glyph.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/big_endian.h"
#include "sfnt/table_fields.h"
#include "glyf/triplet_table.h"

namespace unwoff2 {

namespace {

constexpr Fail<Error> kTruncated{Error::StreamTruncated};

}  // namespace

Status<Error> decode_composite_glyph(GlyfStreams& s, uint32_t glyph, ByteBuffer& glyf) {
  using namespace composite_flags;
  // No box is computed for a composite, so a stored one is required.
  if (!s.bbox_bitmap.test(glyph)) return Fail{Error::CompositeWithoutBbox};
  std::optional<std::span<const uint8_t>> box = s.bbox_stream.read_bytes(8);
  if (!box) return kTruncated;
  uint8_t* head = glyf.grow_uninitialized(kGlyphHeaderSize);
  head[0] = 0xFF;  // always written with -1 contours, whatever negative count was read
  head[1] = 0xFF;
  std::memcpy(head + 2, box->data(), 8);

  bool have_instructions = false;
  for (;;) {
    std::optional<uint16_t> flags = s.composite_stream.read_u16();
    if (!flags) return kTruncated;
    uint64_t rest = component_size_after_flags(*flags);
    std::optional<std::span<const uint8_t>> component = s.composite_stream.read_bytes(rest);
    if (!component) return kTruncated;
    uint8_t* out = glyf.grow_uninitialized(2 + component->size());
    store_u16(out, *flags);
    std::memcpy(out + 2, component->data(), component->size());
    // The flag on any component counts; the single instruction block comes after the last one.
    if (*flags & WE_HAVE_INSTRUCTIONS) have_instructions = true;
    if (!(*flags & MORE_COMPONENTS)) break;
  }

  if (have_instructions) {
    // The length comes from the glyph stream in variable-length form and is written as two bytes:
    // 300 becomes 01 2C.
    std::optional<uint16_t> length = s.glyph_stream.read_255_uint16();
    if (!length) return kTruncated;
    std::optional<std::span<const uint8_t>> instructions = s.instruction_stream.read_bytes(*length);
    if (!instructions) return kTruncated;
    uint8_t* out = glyf.grow_uninitialized(2 + instructions->size());
    store_u16(out, *length);
    // An empty span may hold a null pointer, which memcpy must not get.
    if (!instructions->empty()) std::memcpy(out + 2, instructions->data(), instructions->size());
  }
  return Ok{};
}

}  // namespace unwoff2
