#include "glyf/glyf_decoder.h"

#include <algorithm>
#include <cstring>

#include "base/big_endian.h"
#include "glyf/glyph.h"
#include "glyf/point_loop.h"

namespace unwoff2 {

std::optional<TransformedGlyfHeader> TransformedGlyfHeader::read(std::span<const uint8_t> table) {
  ByteReader r(table);
  if (r.remaining() < kSize) return std::nullopt;
  TransformedGlyfHeader h;
  h.reserved = r.read_u16_unchecked();
  h.option_flags = r.read_u16_unchecked();
  h.num_glyphs = r.read_u16_unchecked();
  h.index_format = r.read_u16_unchecked();
  h.n_contour_stream_size = r.read_u32_unchecked();
  h.n_points_stream_size = r.read_u32_unchecked();
  h.flag_stream_size = r.read_u32_unchecked();
  h.glyph_stream_size = r.read_u32_unchecked();
  h.composite_stream_size = r.read_u32_unchecked();
  h.bbox_stream_size = r.read_u32_unchecked();
  h.instruction_stream_size = r.read_u32_unchecked();
  return h;
}

Result<GlyfStreams, Error> GlyfStreams::cut(const TransformedGlyfHeader& h,
                                                      std::span<const uint8_t> table) {
  const uint32_t bitmap_bytes = h.bitmap_bytes();
  // A bbox stream smaller than its own bitmap cannot hold it.
  if (h.bbox_stream_size < bitmap_bytes) return Fail{Error::StreamTruncated};
  const uint32_t bbox_values = h.bbox_stream_size - bitmap_bytes;
  const uint32_t overlap_bytes = h.has_overlap_bitmap() ? h.overlap_bitmap_bytes() : 0;

  // 64-bit sums: seven 32-bit sizes cannot wrap.
  uint64_t total = TransformedGlyfHeader::kSize + uint64_t{h.n_contour_stream_size} + h.n_points_stream_size +
                   h.flag_stream_size + h.glyph_stream_size + h.composite_stream_size + h.bbox_stream_size +
                   h.instruction_stream_size + overlap_bytes;
  if (total > table.size()) return Fail{Error::StreamTruncated};

  // Every part fits, so each cut below succeeds; what follows the parts is ignored.
  ByteReader r(table.subspan(TransformedGlyfHeader::kSize));
  auto take = [&r](uint32_t n) { return r.read_bytes_unchecked(n); };
  GlyfStreams s;
  s.n_contour_stream = ByteReader(take(h.n_contour_stream_size));
  s.n_points_stream = ByteReader(take(h.n_points_stream_size));
  s.flag_stream = ByteReader(take(h.flag_stream_size));
  s.glyph_stream = ByteReader(take(h.glyph_stream_size));
  s.composite_stream = ByteReader(take(h.composite_stream_size));
  s.bbox_bitmap = GlyphBitmapMsbFirst(take(bitmap_bytes));
  s.bbox_stream = ByteReader(take(bbox_values));
  s.instruction_stream = ByteReader(take(h.instruction_stream_size));
  if (h.has_overlap_bitmap()) s.overlap_bitmap = GlyphBitmapMsbFirst(take(overlap_bytes));
  return s;
}

uint64_t glyf_size_bound(std::span<const uint8_t> table) {
  std::optional<TransformedGlyfHeader> h = TransformedGlyfHeader::read(table);
  if (!h) return 0;
  // The stream sizes are claims until the streams are cut: a table whose
  // parts do not fit it fails to decode, and must not size a reservation.
  if (!GlyfStreams::cut(*h, table)) return 0;
  // Per glyph: a 10-byte header, the instruction length and up to 3 bytes of
  // padding. Each contour takes at least one byte of the point-count stream
  // and writes a 2-byte end point; each point takes one flag byte and writes
  // a flag, and at most 4 coordinate bytes, and at most 2 for each byte of
  // its data in the glyph stream; component and instruction bytes are
  // copied one for one. The point loop may write past its last byte.
  const uint64_t coordinates =
      std::min(4 * uint64_t{h->flag_stream_size}, 2 * uint64_t{h->glyph_stream_size});
  return kPointLoopSlack + 15 * uint64_t{h->num_glyphs} + 2 * uint64_t{h->n_points_stream_size} +
         h->flag_stream_size + coordinates + h->composite_stream_size + h->instruction_stream_size;
}

Result<ByteBuffer, Error> decode_glyf(std::span<const uint8_t> table, ByteBuffer& glyf,
                                      uint64_t max_glyf_size, const PointLoopEntry& loop) {
  std::optional<TransformedGlyfHeader> header = TransformedGlyfHeader::read(table);
  if (!header) return Fail{Error::StreamTruncated};
  Result<GlyfStreams, Error> cut = GlyfStreams::cut(*header, table);
  if (!cut) return Fail{cut.error()};
  GlyfStreams& s = *cut;

  const bool short_loca = header->index_format == 0;
  const uint32_t num_glyphs = header->num_glyphs;
  ByteBuffer loca;
  uint8_t* loca_out = loca.grow_uninitialized((num_glyphs + 1) * size_t{short_loca ? 2u : 4u});
  glyf.reserve(glyf.size() + static_cast<size_t>(std::min(glyf_size_bound(table), max_glyf_size)));

  Status<Error> glyphs = loop.decode_glyphs(s, num_glyphs, short_loca, glyf, loca_out, max_glyf_size);
  if (!glyphs) return Fail{glyphs.error()};

  for (const ByteReader* stream : {&s.n_contour_stream, &s.n_points_stream, &s.flag_stream, &s.glyph_stream,
                                   &s.composite_stream, &s.bbox_stream, &s.instruction_stream}) {
    if (stream->remaining() != 0) return Fail{Error::ExtraData};
  }
  return loca;
}

}  // namespace unwoff2
