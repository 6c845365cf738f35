// What every decoded font must satisfy, checked on the output of the unit
// tests, the fuzz targets and the hostile table (check_output.cc)
// from the bytes alone: no reference decoder, and nothing of the decoder's
// own code, so that a fault there cannot hide itself here.
//
// A single font (00 01 00 00 or "OTTO"): the offset table lies inside the
// output, lists at least one table, has the search fields that its count
// gives (below 4,096 tables), and its records are sorted by tag; every table lies inside the
// output, starts 4-aligned, is followed by zero padding and matches the
// checksum of its record; no two tables partly overlap (fonts of a
// collection may share one exactly); a single font has a head table and the
// whole file sums to 0xB1B0AFBA. A collection ("ttcf"): version 1.0 (or 2.0,
// which the decoder never writes, with its DSIG inside the file), any number
// of fonts (none too), each offset table 4-aligned past the collection
// header and checked the same way. test/support/sfnt.js checks
// the same rules in JavaScript.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace unwoff2::fuzz {

inline constexpr uint32_t kTrueTypeVersion = 0x00010000;
inline constexpr uint32_t kOttoTag = 0x4F54544F;  // "OTTO"
inline constexpr uint32_t kTtcfTag = 0x74746366;  // "ttcf"
inline constexpr uint32_t kHeadTag = 0x68656164;  // "head"
inline constexpr uint32_t kWholeFontSum = 0xB1B0AFBA;
inline constexpr uint32_t kCollectionVersion1 = 0x00010000;
inline constexpr uint32_t kCollectionVersion2 = 0x00020000;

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

// The byte ranges in use, [start, end), padding included.
using Claimed = std::vector<std::pair<uint64_t, uint64_t>>;

// Checks the offset table at `at` and the tables it lists; returns the first
// violation, or nullptr. Adds the ranges it uses to `claimed`, and notes
// whether it lists a head table.
inline const char* check_offset_table(std::span<const uint8_t> out, uint64_t at, Claimed& claimed,
                                      bool* has_head = nullptr) {
  if (at > out.size() || out.size() - at < 12) return "offset table outside the output";
  const uint8_t* p = out.data() + at;
  const uint16_t num_tables = be16(p + 4);
  if (num_tables == 0) return "offset table lists no tables";
  if ((out.size() - at - 12) / 16 < num_tables) return "table records outside the output";
  // From 4,096 tables on, searchRange cannot hold its figure; the fields are
  // then not checked.
  uint32_t entry_selector = 0;
  while ((2u << entry_selector) <= num_tables) ++entry_selector;
  const uint32_t search_range = 16u << entry_selector;
  if (num_tables < 4096 && (be16(p + 6) != search_range || be16(p + 8) != entry_selector ||
                            be16(p + 10) != 16u * num_tables - search_range)) {
    return "search fields differ from what numTables gives";
  }
  claimed.emplace_back(at, at + 12 + 16 * uint64_t{num_tables});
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
    if (tag == kHeadTag && has_head != nullptr) *has_head = true;
    claimed.emplace_back(offset, (uint64_t{offset} + length + 3) & ~uint64_t{3});
    for (uint64_t pad = uint64_t{offset} + length; pad % 4 != 0 && pad < out.size(); ++pad) {
      if (out[pad] != 0) return "non-zero padding after a table";
    }
  }
  return nullptr;
}

// Ranges may be shared exactly but never partly overlap.
inline const char* check_no_overlap(Claimed& claimed) {
  std::sort(claimed.begin(), claimed.end());
  for (size_t i = 1; i < claimed.size(); ++i) {
    const auto& a = claimed[i - 1];
    const auto& b = claimed[i];
    if (a == b || b.first == b.second || a.first == a.second) continue;
    if (b.first < a.second) return "two tables or headers overlap";
  }
  return nullptr;
}

// Checks a whole decoded output; returns the first violation, or nullptr.
inline const char* check_output(std::span<const uint8_t> out) {
  Claimed claimed;
  if (out.size() < 12) return "output shorter than an offset table";
  if (out.size() % 4 != 0) return "output length not a multiple of 4";
  const uint32_t signature = be32(out.data());
  if (signature == kTrueTypeVersion || signature == kOttoTag) {
    bool has_head = false;
    if (const char* v = check_offset_table(out, 0, claimed, &has_head)) return v;
    if (!has_head) return "a single font without a head table";
    if (const char* v = check_no_overlap(claimed)) return v;
    if (word_sum(out) != kWholeFontSum) return "whole-font checksum is not 0xB1B0AFBA";
    return nullptr;
  }
  if (signature != kTtcfTag) return "unknown sfnt version";
  const uint32_t version = be32(out.data() + 4);
  if (version != kCollectionVersion1 && version != kCollectionVersion2) {
    return "collection header version is neither 1.0 nor 2.0";
  }
  const uint32_t num_fonts = be32(out.data() + 8);
  const uint64_t header_end = 12 + 4 * uint64_t{num_fonts} + (version == kCollectionVersion2 ? 12 : 0);
  if (header_end > out.size()) return "collection header outside the output";
  claimed.emplace_back(0, header_end);
  if (version == kCollectionVersion2) {
    const uint32_t dsig_length = be32(out.data() + header_end - 8), dsig_offset = be32(out.data() + header_end - 4);
    if (dsig_length != 0 || dsig_offset != 0) {
      if (dsig_offset % 4 != 0) return "DSIG not 4-aligned";
      if (dsig_offset > out.size() || dsig_length > out.size() - dsig_offset) return "DSIG outside the output";
      claimed.emplace_back(dsig_offset, uint64_t{dsig_offset} + dsig_length);
    }
  }
  for (uint32_t f = 0; f < num_fonts; ++f) {
    const uint32_t at = be32(out.data() + 12 + 4 * f);
    if (at % 4 != 0) return "offset table not 4-aligned";
    if (at < header_end) return "offset table inside the collection header";
    if (const char* v = check_offset_table(out, at, claimed)) return v;
  }
  return check_no_overlap(claimed);
}

}  // namespace unwoff2::fuzz
