// What every decoded font must satisfy, checked on the output of the unit
// tests, the fuzz targets and the hostile table (tools/unwoff2-decode --check)
// from the bytes alone: no reference decoder, and nothing of the decoder's
// own code, so that a fault there cannot hide itself here.
//
// A single font (00 01 00 00 or "OTTO"): the offset table lies inside the
// output, its records are sorted by tag, every table lies inside the output,
// starts 4-aligned, is followed by zero padding and matches the checksum of
// its record, and the whole file sums to 0xB1B0AFBA. A collection ("ttcf"):
// version 1.0 and every font's offset table checked the same way.
#pragma once

#include <cstdint>
#include <span>

namespace unwoff2::fuzz {

inline constexpr uint32_t kTrueTypeVersion = 0x00010000;
inline constexpr uint32_t kOttoTag = 0x4F54544F;  // "OTTO"
inline constexpr uint32_t kTtcfTag = 0x74746366;  // "ttcf"
inline constexpr uint32_t kHeadTag = 0x68656164;  // "head"
inline constexpr uint32_t kWholeFontSum = 0xB1B0AFBA;
inline constexpr uint32_t kCollectionVersion1 = 0x00010000;

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Big-endian 32-bit words added modulo 2^32, a last partial word filled with
// zeros on its right.
inline uint32_t word_sum(std::span<const uint8_t> b) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; b.size() - i >= 4; i += 4) sum += be32(b.data() + i);
  for (int shift = 24; i < b.size(); ++i, shift -= 8) sum += uint32_t{b[i]} << shift;
  return sum;
}

// Checks the offset table at `at` and the tables it lists; returns the first
// violation, or nullptr.
inline const char* check_offset_table(std::span<const uint8_t> out, uint64_t at) {
  if (at > out.size() || out.size() - at < 12) return "offset table outside the output";
  const uint8_t* p = out.data() + at;
  const uint16_t num_tables = be16(p + 4);
  if ((out.size() - at - 12) / 16 < num_tables) return "table records outside the output";
  for (uint32_t i = 0; i < num_tables; ++i) {
    const uint8_t* r = p + 12 + 16 * i;
    const uint32_t tag = be32(r), checksum = be32(r + 4), offset = be32(r + 8), length = be32(r + 12);
    if (i > 0 && be32(r - 16) > tag) return "table records not sorted by tag";
    if (offset % 4 != 0) return "table not 4-aligned";
    if (offset > out.size() || length > out.size() - offset) return "table outside the output";
    std::span<const uint8_t> table = out.subspan(offset, length);
    uint32_t sum = word_sum(table);
    // head's checksum is taken with checkSumAdjustment (bytes 8 to 11) at 0.
    if (tag == kHeadTag && length >= 12) sum -= be32(table.data() + 8);
    if (sum != checksum) return "table checksum differs from its record";
    for (uint64_t pad = uint64_t{offset} + length; pad % 4 != 0 && pad < out.size(); ++pad) {
      if (out[pad] != 0) return "non-zero padding after a table";
    }
  }
  return nullptr;
}

// Checks a whole decoded output; returns the first violation, or nullptr.
inline const char* check_output(std::span<const uint8_t> out) {
  if (out.size() < 12) return "output shorter than an offset table";
  if (out.size() % 4 != 0) return "output length not a multiple of 4";
  const uint32_t signature = be32(out.data());
  if (signature == kTrueTypeVersion || signature == kOttoTag) {
    if (const char* v = check_offset_table(out, 0)) return v;
    if (word_sum(out) != kWholeFontSum) return "whole-font checksum is not 0xB1B0AFBA";
    return nullptr;
  }
  if (signature != kTtcfTag) return "unknown sfnt version";
  if (be32(out.data() + 4) != kCollectionVersion1) return "collection header version is not 1.0";
  const uint32_t num_fonts = be32(out.data() + 8);
  if ((out.size() - 12) / 4 < num_fonts) return "offset table offsets outside the output";
  for (uint32_t f = 0; f < num_fonts; ++f) {
    if (const char* v = check_offset_table(out, be32(out.data() + 12 + 4 * f))) return v;
  }
  return nullptr;
}

}  // namespace unwoff2::fuzz
