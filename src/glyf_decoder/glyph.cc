#include "glyf_decoder/glyph.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/big_endian.h"
#include "glyf_decoder/triplet_table.h"

namespace unwoff2 {

namespace {

constexpr Fail<GlyfDecodeError> kTruncated{GlyfDecodeError::StreamTruncated};

// A triplet row as the point loop applies it, to the point's data read as a
// big-endian 32-bit word whose top data_bytes bytes are the point's (the rest
// is whatever follows): a delta is ((word >> shift) & mask) + base, negated
// when its sign is 0xFFFF. Deltas are taken modulo 2^16, like coordinates.
// Indexed by the whole flag byte, so that the on-curve bit comes with it.
struct PointCode {
  uint8_t data_bytes;
  uint8_t x_shift, y_shift;
  uint8_t on_curve;  // the flag bit written for the point
  uint16_t x_mask, y_mask;
  uint16_t x_base, y_base;
  uint16_t x_sign, y_sign;
};

constexpr PointCode point_code(uint8_t flag) {
  const Triplet& t = kTripletTable[flag & 0x7F];
  auto mask = [](int bits) { return static_cast<uint16_t>((1u << bits) - 1); };
  return PointCode{t.data_bytes,
                   static_cast<uint8_t>(t.x_bits ? 32 - t.x_bits : 0),
                   static_cast<uint8_t>(t.y_bits ? 32 - t.x_bits - t.y_bits : 0),
                   (flag & 0x80) ? uint8_t{0} : simple_flags::ON_CURVE_POINT,
                   mask(t.x_bits),
                   mask(t.y_bits),
                   t.delta_x,
                   t.delta_y,
                   static_cast<uint16_t>(t.x_negative ? 0xFFFF : 0),
                   static_cast<uint16_t>(t.y_negative ? 0xFFFF : 0)};
}

// How a coordinate delta is written: deltas of -255 to 255 at index
// delta + 255 in one byte or none, index 511 for every other delta in two.
// Looked up rather than branched on, since neighbouring points take every
// form in turn: long_mask keeps the delta's own two bytes, short_byte is the
// short form's one.
struct DeltaForm {
  uint16_t long_mask;
  uint8_t short_byte;
  uint8_t length;
  uint8_t x_flags, y_flags;
  uint16_t unused;  // 8 bytes an entry, for a scaled index
};

constexpr DeltaForm delta_form(int index) {
  using namespace simple_flags;
  if (index == 511) return DeltaForm{0xFFFF, 0, 2, 0, 0, 0};
  const int d = index - 255;
  if (d == 0) return DeltaForm{0, 0, 0, X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR, Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR, 0};
  if (d > 0) {
    return DeltaForm{0, static_cast<uint8_t>(d), 1, X_SHORT_VECTOR | X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR,
                     Y_SHORT_VECTOR | Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR, 0};
  }
  return DeltaForm{0, static_cast<uint8_t>(-d), 1, X_SHORT_VECTOR, Y_SHORT_VECTOR, 0};
}

// Both tables of the point loop in one object, so that one register
// addresses them.
struct PointTables {
  std::array<PointCode, 256> codes;
  std::array<DeltaForm, 512> forms;
};

constexpr PointTables make_point_tables() {
  PointTables t{};
  for (size_t i = 0; i < t.codes.size(); ++i) t.codes[i] = point_code(static_cast<uint8_t>(i));
  for (size_t i = 0; i < t.forms.size(); ++i) t.forms[i] = delta_form(static_cast<int>(i));
  return t;
}

inline constexpr PointTables kPointTables = make_point_tables();
static_assert(sizeof(PointCode) == 16 && sizeof(DeltaForm) == 8);

// The word at p when four bytes remain before end, else the bytes left
// followed by zeros.
inline uint32_t load_point_word(const uint8_t* p, const uint8_t* end) {
  if (end - p >= 4) return load_u32_unchecked(p);
  uint8_t last[4] = {0, 0, 0, 0};
  std::memcpy(last, p, static_cast<size_t>(end - p));
  return load_u32_unchecked(last);
}

inline uint16_t apply_code(uint32_t word, uint8_t shift, uint16_t mask, uint16_t base, uint16_t sign) {
  const uint32_t magnitude = ((word >> shift) & mask) + base;
  return static_cast<uint16_t>((magnitude ^ sign) - sign);
}

struct BoundingBox {
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// The bytes that a point of triplet row `row` takes in the glyph stream, as
// the thresholds that point_data_size counts eight points at a time.
constexpr uint32_t data_bytes_of_row(uint32_t row) { return 1 + (row >= 84) + (row >= 120) + (row >= 124); }

constexpr bool data_bytes_agree() {
  for (uint32_t f = 0; f < 256; ++f) {
    if (kPointTables.codes[f].data_bytes != data_bytes_of_row(f & 0x7F)) return false;
  }
  return true;
}
static_assert(data_bytes_agree());

// The bytes that count points with these flags take in the glyph stream:
// one each, and one more from row 84 on, from 120 on and from 124 on,
// counted eight flags at a time in a 64-bit word. For a row r (the low 7
// bits of a flag), r + 128 - t sets the byte's top bit exactly when r >= t,
// and no byte carries into the next; the multiplication adds up the bytes.
uint64_t point_data_size(const uint8_t* flags, size_t count) {
  constexpr uint64_t kOnes = 0x0101010101010101, kLow7 = 0x7F * kOnes;
  auto at_least = [](uint64_t rows, uint64_t t) { return ((rows + (128 - t) * kOnes) >> 7) & kOnes; };
  uint64_t extra = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, flags + i, 8);
    const uint64_t rows = word & kLow7;
    const uint64_t steps = at_least(rows, 84) + at_least(rows, 120) + at_least(rows, 124);
    extra += (steps * kOnes) >> 56;
  }
  for (; i < count; ++i) extra += data_bytes_of_row(flags[i] & 0x7Fu) - 1;
  return count + extra;
}

// Writes delta d (modulo 2^16) at out, which has room for two bytes whatever
// the form, moves out past it and returns the form.
inline const DeltaForm& write_delta(const PointTables& tables, uint16_t d, uint8_t*& out) {
  const auto index = std::min<uint32_t>(static_cast<uint32_t>(static_cast<int16_t>(d) + 255), 511);
  const DeltaForm& form = tables.forms[index];
  const uint32_t swapped = static_cast<uint16_t>(d << 8 | d >> 8);
  // In memory order: the long form's high byte or the short form's byte, then the low byte.
  const uint32_t bytes = (swapped & form.long_mask) | form.short_byte;
  out[0] = static_cast<uint8_t>(bytes);
  out[1] = static_cast<uint8_t>(bytes >> 8);
  out += form.length;
  return form;
}

// Decodes the points of one glyph into their flags, x bytes and y bytes, and
// their coordinates for the bbox. With kNearEnd the glyph stream may end
// less than four bytes after a point's data, and the word is then read byte
// by byte.
template <bool kNearEnd>
void decode_points(const uint8_t* flags, uint32_t count, const uint8_t* data, const uint8_t* data_end,
                   uint8_t* flags_out, uint8_t*& x_out, uint8_t*& y_out, int16_t* xs, int16_t* ys) {
  const PointTables& tables = kPointTables;
  uint16_t x = 0, y = 0;
  uint8_t* xo = x_out;
  uint8_t* yo = y_out;
  for (size_t i = 0; i < count; ++i) {
    const PointCode& c = tables.codes[flags[i]];
    const uint32_t word = kNearEnd ? load_point_word(data, data_end) : load_u32_unchecked(data);
    data += c.data_bytes;
    const uint16_t dx = apply_code(word, c.x_shift, c.x_mask, c.x_base, c.x_sign);
    const uint16_t dy = apply_code(word, c.y_shift, c.y_mask, c.y_base, c.y_sign);
    x = static_cast<uint16_t>(x + dx);
    y = static_cast<uint16_t>(y + dy);
    xs[i] = static_cast<int16_t>(x);
    ys[i] = static_cast<int16_t>(y);
    const uint8_t x_flags = write_delta(tables, dx, xo).x_flags;
    const uint8_t y_flags = write_delta(tables, dy, yo).y_flags;
    flags_out[i] = static_cast<uint8_t>(c.on_curve | x_flags | y_flags);
  }
  x_out = xo;
  y_out = yo;
}

// The bbox of count > 0 points, in one pass that the compiler vectorizes.
BoundingBox bounding_box(const int16_t* xs, const int16_t* ys, size_t count) {
  int16_t x_min = xs[0], y_min = ys[0], x_max = xs[0], y_max = ys[0];
  for (size_t i = 1; i < count; ++i) {
    x_min = std::min(x_min, xs[i]);
    x_max = std::max(x_max, xs[i]);
    y_min = std::min(y_min, ys[i]);
    y_max = std::max(y_max, ys[i]);
  }
  return {x_min, y_min, x_max, y_max};
}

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

  // Room for the instructions, the flags and both coordinate arrays at their
  // longest (2 bytes a point each); trimmed to what was written below.
  uint8_t* out = glyf.grow_uninitialized(2 + instructions->size() + 5 * size_t{total_points});
  store_u16(out, *instruction_length);
  if (!instructions->empty()) std::memcpy(out + 2, instructions->data(), instructions->size());
  uint8_t* const flags_out = out + 2 + instructions->size();

  uint8_t* x_out = flags_out + total_points;
  scratch.y_bytes.truncate(0);
  uint8_t* const y_begin = scratch.y_bytes.grow_uninitialized(2 * size_t{total_points});
  uint8_t* y_out = y_begin;
  if (scratch.x.size() < total_points) {
    scratch.x.resize(total_points);
    scratch.y.resize(total_points);
  }
  int16_t* const xs = scratch.x.data();
  int16_t* const ys = scratch.y.data();
  const uint8_t* const data_end = glyph_rest.data() + glyph_rest.size();
  // Each point's data is read as a 4-byte word, which reaches up to 3 bytes
  // past the point data: only a glyph that ends that close to the end of
  // the glyph stream needs its words read byte by byte.
  if (glyph_rest.size() >= point_data + 3) {
    decode_points<false>(flags, total_points, glyph_rest.data(), data_end, flags_out, x_out, y_out, xs, ys);
  } else {
    decode_points<true>(flags, total_points, glyph_rest.data(), data_end, flags_out, x_out, y_out, xs, ys);
  }
  if (overlap != 0) {
    for (uint32_t i = 0; i < total_points; ++i) flags_out[i] |= overlap;
  }
  const size_t y_size = static_cast<size_t>(y_out - y_begin);
  if (y_size != 0) std::memcpy(x_out, y_begin, y_size);
  glyf.truncate(static_cast<size_t>(x_out - glyf.data()) + y_size);

  BoundingBox box;
  if (total_points != 0 && !stored_box) {
    box = bounding_box(xs, ys, total_points);
  }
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
