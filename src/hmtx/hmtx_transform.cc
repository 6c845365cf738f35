/*
 * Restores an hmtx table from its shortened form. glyph_x_mins gathers the values that stand in
 * for omitted bearings, check_transformed_hmtx vets the stored bytes, and rebuild_hmtx merges the
 * two. The last has no way to fail and tests no bounds, so the other two must have succeeded
 * first.
 */
#include "hmtx/hmtx_transform.h"

#include "base/big_endian.h"
#include "sfnt/table_fields.h"

namespace unwoff2 {

namespace {

// flags: bit 0, the lsb array of the first numberOfHMetrics glyphs is left
// out; bit 1, the leftSideBearing array of the other glyphs is. Bits 2 to 7
// are reserved.
constexpr uint8_t kLsbOmitted = 0x01;
constexpr uint8_t kLeftSideBearingOmitted = 0x02;
constexpr uint8_t kReservedFlags = 0xFC;

}  // namespace

Result<std::vector<int16_t>, Error> glyph_x_mins(std::span<const uint8_t> glyf, std::span<const uint8_t> loca,
                                                     bool long_loca, uint16_t num_glyphs) {
  const uint64_t entry = long_loca ? 4 : 2;
  // One entry more than there are glyphs, since a glyph ends where the next one starts: 3 glyphs
  // need 4 entries, 8 bytes short or 16 long.
  if (loca.size() < entry * (uint64_t{num_glyphs} + 1)) return Fail{Error::LocaTooShort};
  auto offset = [&](uint32_t i) -> uint64_t {
    // Short entries hold half the offset, so a stored 50 means byte 100.
    return long_loca ? load_u32_unchecked(loca.data() + 4 * size_t{i})
                     : 2 * uint64_t{load_u16_unchecked(loca.data() + 2 * size_t{i})};
  };
  std::vector<int16_t> x_mins(num_glyphs);
  uint64_t start = offset(0);
  for (uint32_t i = 0; i < num_glyphs; ++i) {
    const uint64_t end = offset(i + 1);
    // Equal offsets mark an empty glyph, whose xMin stays 0 and whose offset is not held against
    // the table's size. Any other glyph must have room for a whole header, which also refuses an
    // end before its start and keeps the unchecked load in bounds.
    if (end != start) {
      if (end < start + kGlyphHeaderSize || end > glyf.size()) return Fail{Error::GlyphOutsideGlyf};
      x_mins[i] = static_cast<int16_t>(load_u16_unchecked(glyf.data() + start + kGlyphXMinOffset));
    }
    start = end;
  }
  return x_mins;
}

Status<Error> check_transformed_hmtx(std::span<const uint8_t> stored, uint16_t number_of_h_metrics,
                                         uint16_t num_glyphs) {
  if (stored.empty()) return Fail{Error::HmtxWrongLength};
  const uint8_t flags = stored[0];
  // Flags 0x01 to 0x03 pass; 0x00, which omits nothing, and 0x05, with a reserved bit, do not.
  if ((flags & kReservedFlags) != 0 || (flags & (kLsbOmitted | kLeftSideBearingOmitted)) == 0) {
    return Fail{Error::HmtxInvalidFlags};
  }
  // The upper bound also keeps the subtraction below from wrapping.
  if (number_of_h_metrics == 0 || number_of_h_metrics > num_glyphs) return Fail{Error::HmtxInvalidMetricCount};
  // With 3 metrics and 5 glyphs, flags 0x01 need 1 + 6 + 4 = 11 bytes, 0x02 need 1 + 6 + 6 = 13
  // and 0x03 just 7.
  uint64_t expected = 1 + 2 * uint64_t{number_of_h_metrics};
  if (!(flags & kLsbOmitted)) expected += 2 * uint64_t{number_of_h_metrics};
  if (!(flags & kLeftSideBearingOmitted)) expected += 2 * (uint64_t{num_glyphs} - number_of_h_metrics);
  // Bytes past what the flags and counts need are ignored: the rebuilt table
  // has the length that hhea and maxp give, whatever the stored one holds.
  if (stored.size() < expected) return Fail{Error::HmtxWrongLength};
  return Ok{};
}

void rebuild_hmtx(std::span<const uint8_t> stored, uint16_t number_of_h_metrics, uint16_t num_glyphs,
                  std::span<const int16_t> x_mins, ByteBuffer& out) {
  const uint8_t flags = stored[0];
  const uint8_t* advance_width = stored.data() + 1;
  const uint8_t* lsb = advance_width + 2 * size_t{number_of_h_metrics};
  // An omitted lsb array takes no room, so the second array then starts right behind the advance
  // widths.
  const uint8_t* left_side_bearing = (flags & kLsbOmitted) ? lsb : lsb + 2 * size_t{number_of_h_metrics};

  uint8_t* p = out.grow_uninitialized(static_cast<size_t>(hmtx_size(number_of_h_metrics, num_glyphs)));
  for (uint32_t i = 0; i < number_of_h_metrics; ++i, p += 4) {
    std::memcpy(p, advance_width + 2 * size_t{i}, 2);
    if (flags & kLsbOmitted) {
      store_u16(p + 2, static_cast<uint16_t>(x_mins[i]));
    } else {
      std::memcpy(p + 2, lsb + 2 * size_t{i}, 2);
    }
  }
  for (uint32_t i = number_of_h_metrics; i < num_glyphs; ++i, p += 2) {
    if (flags & kLeftSideBearingOmitted) {
      store_u16(p, static_cast<uint16_t>(x_mins[i]));
    } else {
      std::memcpy(p, left_side_bearing + 2 * size_t{i - number_of_h_metrics}, 2);
    }
  }
}

}  // namespace unwoff2
