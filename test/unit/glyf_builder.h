// Hand-built transformed glyf tables: glyphs are described one by one and
// cut into the seven streams, the bbox bitmap and the overlap bitmap, which
// a test may still edit (cut short, extend, resize in the header) before the
// parts are joined into a table.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "builder.h"

namespace unwoff2::test {

// One point as stored: its flag byte (bit 7 set: off curve; the low 7 bits
// pick the triplet row) and the data bytes of that row.
struct PointSpec {
  uint8_t flag;
  Bytes data;
};

// A delta through rows 124 to 127, whose 16 + 16 bits carry any magnitude up
// to 65535, so that tests can write points without choosing rows.
inline PointSpec point(int dx, int dy, bool on_curve) {
  const uint8_t quadrant = static_cast<uint8_t>((dx >= 0 ? 1 : 0) | (dy >= 0 ? 2 : 0));
  Builder data;
  data.u16(static_cast<uint16_t>(std::abs(dx))).u16(static_cast<uint16_t>(std::abs(dy)));
  return {static_cast<uint8_t>((on_curve ? 0x00 : 0x80) | (124 + quadrant)), data};
}
inline PointSpec on(int dx, int dy) { return point(dx, dy, true); }
inline PointSpec off(int dx, int dy) { return point(dx, dy, false); }

struct Box {
  int16_t x_min, y_min, x_max, y_max;
};

struct GlyphSpec {
  int16_t n_contours = 0;                        // 0 empty, > 0 simple, < 0 composite
  std::vector<std::vector<PointSpec>> contours;  // simple: the points of each contour
  Bytes components;                              // composite: its composite-stream bytes
  // Simple: always written, empty when unset. Composite: the length and the
  // bytes are written only when set.
  std::optional<Bytes> instructions;
  std::optional<Box> bbox;  // stored: sets the glyph's bbox bit
  bool overlap = false;     // sets the glyph's overlap bit (and the table's option flag)
};

inline GlyphSpec empty_glyph() { return {}; }

inline GlyphSpec simple_glyph(std::vector<std::vector<PointSpec>> contours, Bytes instructions = {}) {
  GlyphSpec g;
  g.n_contours = static_cast<int16_t>(contours.size());
  g.contours = std::move(contours);
  g.instructions = std::move(instructions);
  return g;
}

inline GlyphSpec composite_glyph(Bytes components, Box box = {-1, -2, 300, 400}) {
  GlyphSpec g;
  g.n_contours = -1;
  g.components = std::move(components);
  g.bbox = box;
  return g;
}

enum Stream : size_t {
  kNContourStream,
  kNPointsStream,
  kFlagStream,
  kGlyphStream,
  kCompositeStream,
  kBboxStream,  // the bbox bitmap, then the bbox values
  kInstructionStream,
};
inline constexpr size_t kStreamCount = 7;

inline void set_bit(Bytes& bitmap, size_t glyph) { bitmap[glyph / 8] |= static_cast<uint8_t>(0x80 >> (glyph % 8)); }

struct TransformedGlyf {
  uint16_t reserved = 0;
  uint16_t option_flags = 0;
  uint16_t num_glyphs = 0;
  uint16_t index_format = 0;
  std::array<Bytes, kStreamCount> streams;
  Bytes overlap_bitmap;  // written after the instruction stream, whatever option_flags says
  std::array<std::optional<uint32_t>, kStreamCount> size_override;  // header sizes other than the streams'

  Bytes table() const {
    Builder b;
    b.u16(reserved).u16(option_flags).u16(num_glyphs).u16(index_format);
    for (size_t k = 0; k < kStreamCount; ++k)
      b.u32(size_override[k] ? *size_override[k] : static_cast<uint32_t>(streams[k].size()));
    for (const Bytes& s : streams) b.bytes(s);
    b.bytes(overlap_bitmap);
    return b;
  }
};

inline TransformedGlyf transform(const std::vector<GlyphSpec>& glyphs, uint16_t index_format = 0) {
  TransformedGlyf t;
  t.num_glyphs = static_cast<uint16_t>(glyphs.size());
  t.index_format = index_format;
  // The bbox bitmap takes whole 32-bit words, the overlap bitmap whole bytes.
  Bytes bbox_bitmap(4 * ((glyphs.size() + 31) / 32), 0), overlap_bitmap((glyphs.size() + 7) / 8, 0);
  bool any_overlap = false;
  Builder n_contour, n_points, flags, glyph_stream, composite, bbox_values, instructions;

  for (size_t i = 0; i < glyphs.size(); ++i) {
    const GlyphSpec& g = glyphs[i];
    n_contour.i16(g.n_contours);
    if (g.n_contours > 0) {
      for (const std::vector<PointSpec>& contour : g.contours) {
        n_points.u255(static_cast<uint16_t>(contour.size()));
        for (const PointSpec& p : contour) {
          flags.u8(p.flag);
          glyph_stream.bytes(p.data);
        }
      }
    } else if (g.n_contours < 0) {
      composite.bytes(g.components);
    }
    if (g.n_contours > 0 || (g.n_contours < 0 && g.instructions)) {
      const Bytes& ins = g.instructions ? *g.instructions : Bytes{};
      glyph_stream.u255(static_cast<uint16_t>(ins.size()));
      instructions.bytes(ins);
    }
    if (g.bbox) {
      set_bit(bbox_bitmap, i);
      bbox_values.i16(g.bbox->x_min).i16(g.bbox->y_min).i16(g.bbox->x_max).i16(g.bbox->y_max);
    }
    if (g.overlap) {
      set_bit(overlap_bitmap, i);
      any_overlap = true;
    }
  }

  t.streams[kNContourStream] = n_contour;
  t.streams[kNPointsStream] = n_points;
  t.streams[kFlagStream] = flags;
  t.streams[kGlyphStream] = glyph_stream;
  t.streams[kCompositeStream] = composite;
  t.streams[kBboxStream] = bbox_bitmap;
  t.streams[kBboxStream].insert(t.streams[kBboxStream].end(), bbox_values.get().begin(), bbox_values.get().end());
  t.streams[kInstructionStream] = instructions;
  if (any_overlap) {
    t.option_flags = 0x0001;
    t.overlap_bitmap = overlap_bitmap;
  }
  return t;
}

inline Bytes glyf_table(const std::vector<GlyphSpec>& glyphs, uint16_t index_format = 0) {
  return transform(glyphs, index_format).table();
}

}  // namespace unwoff2::test
