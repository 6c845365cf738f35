#include "glyf/point_loop.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/big_endian.h"
#include "glyf/glyph.h"
#include "glyf/glyph_loop.h"
#include "glyf/point_bytes.h"
#include "glyf/triplet_table.h"

namespace unwoff2 {

namespace {

// A triplet row as the point loop applies it, to the point's data read as a
// big-endian 32-bit word whose top data_bytes bytes are the point's (the rest
// is whatever follows). A negative delta's field is flipped in the word
// first, by sign_bits, which turns the field f into mask - f: then every
// delta is its field plus a base, -(f + base) being (mask - f) - mask - base.
// x's field is the top of the word, so that a shift alone takes it (a shift
// of 32 for none); y's is shifted and masked. Deltas are taken modulo 2^16,
// like coordinates. Indexed by the whole flag byte, so that the on-curve bit
// comes with it, in two tables of 8-byte entries, which the flag byte
// indexes with a scaled index and no arithmetic.
struct PointDeltas {
  uint32_t sign_bits;
  uint16_t x_base, y_base;
};

struct PointFields {
  uint16_t y_mask;
  uint8_t x_shift, y_shift;
  uint8_t on_curve;  // the flag bit written for the point
  uint8_t unused[3];
};

struct PointCode {
  PointDeltas deltas;
  PointFields fields;
};

constexpr PointCode point_code(uint8_t flag) {
  const Triplet& t = kTripletTable[flag & 0x7F];
  const uint32_t x_mask = (1u << t.x_bits) - 1, y_mask = (1u << t.y_bits) - 1;
  const uint32_t x_shift = 32 - t.x_bits, y_shift = 32 - t.x_bits - t.y_bits;
  // x's field reaches the top of the word, and a shift of 32 would be lost
  // on a 32-bit mask.
  const uint32_t x_field = t.x_bits ? x_mask << x_shift : 0;
  auto base = [](bool negative, uint32_t mask, uint16_t delta) {
    return static_cast<uint16_t>(negative ? 0x10000 - mask - delta : delta);
  };
  return PointCode{{(t.x_negative ? x_field : 0) | (t.y_negative ? y_mask << y_shift : 0),
                    base(t.x_negative, x_mask, t.delta_x), base(t.y_negative, y_mask, t.delta_y)},
                   {static_cast<uint16_t>(y_mask), static_cast<uint8_t>(x_shift), static_cast<uint8_t>(y_shift),
                    (flag & 0x80) ? uint8_t{0} : simple_flags::ON_CURVE_POINT, {}}};
}

// How a coordinate delta is written: deltas of -255 to 255 at index
// delta + 255 in one byte or none, index 511 for every other delta in two.
// Looked up rather than branched on, since neighbouring points take every
// form in turn: long_mask keeps the delta's own two bytes, short_byte is the
// short form's one.
struct DeltaForm {
  uint16_t long_mask;
  uint16_t short_byte;
  uint8_t x_flags, y_flags;
  uint16_t unused;  // 8 bytes an entry, for a scaled index
};

constexpr DeltaForm delta_form(int index) {
  using namespace simple_flags;
  if (index == 511) return DeltaForm{0xFFFF, 0, 0, 0, 0};
  const int d = index - 255;
  if (d == 0) return DeltaForm{0, 0, X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR, Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR, 0};
  if (d > 0) {
    return DeltaForm{0, static_cast<uint8_t>(d), X_SHORT_VECTOR | X_IS_SAME_OR_POSITIVE_X_SHORT_VECTOR,
                     Y_SHORT_VECTOR | Y_IS_SAME_OR_POSITIVE_Y_SHORT_VECTOR, 0};
  }
  return DeltaForm{0, static_cast<uint8_t>(-d), X_SHORT_VECTOR, Y_SHORT_VECTOR, 0};
}

constexpr uint64_t delta_length(int index) { return index == 511 ? 2 : index == 255 ? 0 : 1; }

// The point loop's tables in one object, so that one register addresses
// them. What is added to a pointer (the data bytes of a row, the length of
// a delta's form) is a table of 64-bit words of its own, so that the load
// and the addition are one instruction.
struct PointTables {
  std::array<PointDeltas, 256> deltas;
  std::array<PointFields, 256> fields;
  std::array<uint64_t, 256> data_bytes;
  std::array<DeltaForm, 512> forms;
  std::array<uint64_t, 512> lengths;
};

constexpr PointTables make_point_tables() {
  PointTables t{};
  for (size_t i = 0; i < 256; ++i) {
    const PointCode c = point_code(static_cast<uint8_t>(i));
    t.deltas[i] = c.deltas;
    t.fields[i] = c.fields;
    t.data_bytes[i] = data_bytes_of_row(i & 0x7F);
  }
  for (size_t i = 0; i < t.forms.size(); ++i) {
    t.forms[i] = delta_form(static_cast<int>(i));
    t.lengths[i] = delta_length(static_cast<int>(i));
  }
  return t;
}

inline constexpr PointTables kPointTables = make_point_tables();
static_assert(sizeof(PointDeltas) == 8 && sizeof(PointFields) == 8 && sizeof(DeltaForm) == 8);

// The word at p when four bytes remain before end, else the bytes left
// followed by zeros.
inline uint32_t load_point_word(const uint8_t* p, const uint8_t* end) {
  if (end - p >= 4) return load_u32_unchecked(p);
  uint8_t last[4] = {0, 0, 0, 0};
  std::memcpy(last, p, static_cast<size_t>(end - p));
  return load_u32_unchecked(last);
}

// Writes delta d (modulo 2^16) at out, which has room for two bytes whatever
// the form, moves out past it and returns the form.
inline const DeltaForm& write_delta(const PointTables& tables, uint16_t d, uint8_t*& out) {
  const auto index = std::min<uint32_t>(static_cast<uint32_t>(static_cast<int16_t>(d) + 255), 511);
  const DeltaForm& form = tables.forms[index];
  const uint16_t swapped = static_cast<uint16_t>(d << 8 | d >> 8);
  // In memory order: the long form's high byte or the short form's byte, then the low byte.
  const uint16_t bytes = static_cast<uint16_t>((swapped & form.long_mask) | form.short_byte);
  out[0] = static_cast<uint8_t>(bytes);
  out[1] = static_cast<uint8_t>(bytes >> 8);
  out += tables.lengths[index];
  return form;
}

// The bounds of count (> 0) points' coordinates, x then y for each, in a
// pass of their own. From four points on, four points at a time in eight
// lanes that the compiler keeps in a vector register, x in the even lanes
// and y in the odd ones, and the last four points taken from the end,
// overlapping the ones before: the compiler's own vectorization of the
// pass took a small glyph through a vector loop, four reductions and up
// to seven points one at a time.
inline void bound_coordinates(const int16_t* coordinates, size_t count, PointLoop& p) {
  if (count < 4) {
    int16_t x_min = coordinates[0], y_min = coordinates[1], x_max = x_min, y_max = y_min;
    for (size_t i = 1; i < count; ++i) {
      x_min = std::min(x_min, coordinates[2 * i]);
      x_max = std::max(x_max, coordinates[2 * i]);
      y_min = std::min(y_min, coordinates[2 * i + 1]);
      y_max = std::max(y_max, coordinates[2 * i + 1]);
    }
    p.set_bounds(x_min, y_min, x_max, y_max);
    return;
  }
  int16_t low[8], high[8];
  std::memcpy(low, coordinates, sizeof low);
  std::memcpy(high, coordinates, sizeof high);
  const size_t end = 2 * count;
  for (size_t i = 8;; i += 8) {
    if (i + 8 > end) i = end - 8;
    int16_t eight[8];
    std::memcpy(eight, coordinates + i, sizeof eight);
    for (size_t l = 0; l < 8; ++l) {
      low[l] = low[l] < eight[l] ? low[l] : eight[l];
      high[l] = high[l] > eight[l] ? high[l] : eight[l];
    }
    if (i + 8 >= end) break;
  }
  for (size_t l = 0; l < 4; ++l) {
    low[l] = std::min(low[l], low[l + 4]);
    high[l] = std::max(high[l], high[l + 4]);
  }
  p.set_bounds(std::min(low[0], low[2]), std::min(low[1], low[3]), std::max(high[0], high[2]),
               std::max(high[1], high[3]));
}

// Copies the y bytes behind the x bytes, 16 at a time and the first 32
// always: both buffers have kPointLoopSlack bytes of room past what they
// hold, and small glyphs, whose y bytes rarely pass 32, take no branch on
// their length.
inline uint8_t* append_y_bytes(uint8_t* to, const uint8_t* from, size_t size) {
  static_assert(kPointLoopSlack >= 32);
  std::memcpy(to, from, 16);
  std::memcpy(to + 16, from + 16, 16);
  for (size_t i = 32; i < size; i += 16) std::memcpy(to + i, from + i, 16);
  return to + size;
}

// With kNearEnd the glyph stream may end less than four bytes after a
// point's data, and the word is then read byte by byte.
template <bool kNearEnd>
void decode_points(PointLoop& p) {
  // Locals, not p's fields: the byte stores below could alias those. The
  // per-point arrays are addressed from their ends by one index that counts
  // up to 0, which leaves registers for the rest.
  const PointTables& tables = kPointTables;
  const size_t count = p.count;
  const uint8_t* const flags_end = p.flags + count;
  uint8_t* const flags_out_end = p.flags_out + count;
  const uint8_t* data = p.data;
  const uint8_t* const data_end = p.data_end;
  uint16_t x = 0, y = 0;
  // Each point's x and then its y, in one array for one register.
  int16_t* const coordinates_end = p.coordinates + 2 * count;
  uint8_t* xo = p.x_out;
  uint8_t* yo = p.y_scratch;
  for (ptrdiff_t i = -static_cast<ptrdiff_t>(count); i != 0; ++i) {
    const uint8_t flag = flags_end[i];
    const PointDeltas& c = tables.deltas[flag];
    const PointFields& f = tables.fields[flag];
    const uint32_t word = (kNearEnd ? load_point_word(data, data_end) : load_u32_unchecked(data)) ^ c.sign_bits;
    data += tables.data_bytes[flag];
    const uint16_t dx = static_cast<uint16_t>((uint64_t{word} >> f.x_shift) + c.x_base);
    const uint16_t dy = static_cast<uint16_t>(((word >> f.y_shift) & f.y_mask) + c.y_base);
    x = static_cast<uint16_t>(x + dx);
    y = static_cast<uint16_t>(y + dy);
    coordinates_end[2 * i] = static_cast<int16_t>(x);
    coordinates_end[2 * i + 1] = static_cast<int16_t>(y);
    const uint8_t x_flags = write_delta(tables, dx, xo).x_flags;
    const uint8_t y_flags = write_delta(tables, dy, yo).y_flags;
    flags_out_end[i] = static_cast<uint8_t>(f.on_curve | x_flags | y_flags);
  }
  // Overlap is the glyph's, the same bit in every flag: set in a pass of its
  // own, and only in the glyphs that have it.
  if (const uint8_t overlap = p.overlap; overlap != 0) {
    uint8_t* const flags_out = p.flags_out;
    for (size_t i = 0; i < count; ++i) flags_out[i] |= overlap;
  }
  p.end = append_y_bytes(xo, p.y_scratch, static_cast<size_t>(yo - p.y_scratch));
  if (count != 0) bound_coordinates(p.coordinates, count, p);
}

// A word loaded from memory with its first n bytes in memory order (n from
// 1 to 7) cleared and the rest in place: the part of a load that overlaps
// bytes already counted. `size` is the bytes the load read, 4 or 8.
inline uint64_t without_first_bytes(uint64_t word, unsigned n, unsigned size) {
  if constexpr (std::endian::native == std::endian::little) {
    return word >> (8 * n);
  } else {
    const uint64_t loaded = size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
    return (word << (8 * n)) & loaded;
  }
}

// The extra data bytes (past the first) of the flags in a word, one a byte:
// each byte counts up to 3, and the multiplication sums all eight in the
// top byte.
inline uint64_t extra_data_bytes_of_word(uint64_t word) {
  using namespace point_bytes;
  return (extra_data_bytes(word & kLow7) * kOnes) >> 56;
}

}  // namespace

// The bytes that count points with these flags take in the glyph stream:
// one each, and one more from row 84 on, from 120 on and from 124 on,
// counted eight flags at a time in a 64-bit word. For a row r (the low 7
// bits of a flag), r + 128 - t sets the byte's top bit exactly when r >= t,
// and no byte carries into the next. Each byte of the word counts at most
// 3 a round, so that 85 rounds fit it before its bytes are added up. The
// flags past the last eight are counted from the eight that end with the
// last flag, less those already counted, and fewer than eight from the four
// they start with and the four they end with: a small glyph meets no loop
// of a flag at a time.
uint64_t point_data_size_portable(const uint8_t* flags, size_t count) {
  using namespace point_bytes;
  if (count < 8) {
    if (count < 4) {
      uint64_t extra = 0;
      for (size_t i = 0; i < count; ++i) extra += data_bytes_of_row(flags[i] & 0x7Fu) - 1;
      return count + extra;
    }
    uint32_t first, last;
    std::memcpy(&first, flags, 4);
    std::memcpy(&last, flags + count - 4, 4);
    const uint64_t rest = without_first_bytes(last, static_cast<unsigned>(8 - count), 4);
    return count + extra_data_bytes_of_word(first | rest << 32);
  }
  constexpr size_t kRounds = 255 / 3;
  const size_t words = count / 8;
  uint64_t extra = 0;
  for (size_t w = 0; w < words;) {
    const size_t end = std::min(words, w + kRounds);
    uint64_t sums = 0;
    for (; w < end; ++w) {
      uint64_t word;
      std::memcpy(&word, flags + 8 * w, 8);
      sums += extra_data_bytes(word & kLow7);
    }
    // Byte pairs into 16-bit lanes (up to 510 each), whose sum (up to 2040)
    // the multiplication leaves in the top lane.
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FF, kLaneOnes = 0x0001000100010001;
    const uint64_t lanes = (sums & kLowBytes) + ((sums >> 8) & kLowBytes);
    extra += (lanes * kLaneOnes) >> 48;
  }
  if (const size_t rest = count % 8; rest != 0) {
    uint64_t last;
    std::memcpy(&last, flags + count - 8, 8);
    extra += extra_data_bytes_of_word(without_first_bytes(last, static_cast<unsigned>(8 - rest), 8));
  }
  return count + extra;
}

namespace {

// Called out of line from the glyph loop: inlined there with both of its
// instantiations, it makes the loop around it slower.
[[gnu::noinline]] void decode_points_portable(PointLoop& p) {
  // Each point's data is read as a 4-byte word, which reaches up to 3 bytes
  // past the point data: only a glyph that ends that close to the end of
  // the glyph stream needs its words read byte by byte.
  if (static_cast<uint64_t>(p.data_end - p.data) >= p.data_size + 3) {
    decode_points<false>(p);
  } else {
    decode_points<true>(p);
  }
}

}  // namespace

extern const PointLoopEntry kPortablePointLoop = point_loop_entry<
    PointLoopParts<point_data_size_portable, decode_points_portable, nullptr, true>>(SimdLevel::Portable);

}  // namespace unwoff2
