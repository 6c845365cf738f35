#include "glyf/point_loop.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/big_endian.h"
#include "glyf/glyph.h"
#include "glyf/point_bytes.h"
#include "glyf/triplet_table.h"

namespace unwoff2 {

namespace {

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

static_assert([] {
  for (uint32_t f = 0; f < 256; ++f) {
    if (kPointTables.codes[f].data_bytes != data_bytes_of_row(f & 0x7F)) return false;
  }
  return true;
}());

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

// With kNearEnd the glyph stream may end less than four bytes after a
// point's data, and the word is then read byte by byte.
template <bool kNearEnd>
void decode_points(PointLoop& p) {
  // Locals, not p's fields: the byte stores below could alias those.
  const PointTables& tables = kPointTables;
  const uint8_t* const flags = p.flags;
  const size_t count = p.count;
  const uint8_t overlap = p.overlap;
  uint8_t* const flags_out = p.flags_out;
  const uint8_t* data = p.data;
  const uint8_t* const data_end = p.data_end;
  uint16_t x = 0, y = 0;
  int16_t* const xs = p.coordinates;
  int16_t* const ys = p.coordinates + count;
  uint8_t* xo = p.x_out;
  uint8_t* yo = p.y_scratch;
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
    flags_out[i] = static_cast<uint8_t>(c.on_curve | x_flags | y_flags | overlap);
  }
  const size_t y_size = static_cast<size_t>(yo - p.y_scratch);
  if (y_size != 0) std::memcpy(xo, p.y_scratch, y_size);
  p.end = xo + y_size;
  // The bounds in a pass of their own, which the compiler vectorizes.
  if (count != 0) {
    int16_t x_min = xs[0], y_min = ys[0], x_max = xs[0], y_max = ys[0];
    for (size_t i = 1; i < count; ++i) {
      x_min = std::min(x_min, xs[i]);
      x_max = std::max(x_max, xs[i]);
      y_min = std::min(y_min, ys[i]);
      y_max = std::max(y_max, ys[i]);
    }
    p.x_min = x_min;
    p.y_min = y_min;
    p.x_max = x_max;
    p.y_max = y_max;
  }
}

}  // namespace

// The bytes that count points with these flags take in the glyph stream:
// one each, and one more from row 84 on, from 120 on and from 124 on,
// counted eight flags at a time in a 64-bit word. For a row r (the low 7
// bits of a flag), r + 128 - t sets the byte's top bit exactly when r >= t,
// and no byte carries into the next; the multiplication adds up the bytes.
uint64_t point_data_size_portable(const uint8_t* flags, size_t count) {
  using namespace point_bytes;
  uint64_t extra = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, flags + i, 8);
    const uint64_t rows = word & kLow7;
    extra += (extra_data_bytes(rows) * kOnes) >> 56;
  }
  for (; i < count; ++i) extra += data_bytes_of_row(flags[i] & 0x7Fu) - 1;
  return count + extra;
}

void decode_points_portable(PointLoop& p) {
  // Each point's data is read as a 4-byte word, which reaches up to 3 bytes
  // past the point data: only a glyph that ends that close to the end of
  // the glyph stream needs its words read byte by byte.
  if (static_cast<uint64_t>(p.data_end - p.data) >= p.data_size + 3) {
    decode_points<false>(p);
  } else {
    decode_points<true>(p);
  }
}


}  // namespace unwoff2
