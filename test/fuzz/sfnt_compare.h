// The round-trip check of the encoder's fuzz targets: an input font and the
// font that decoding its WOFF2 file gave back, compared table for table and
// glyph for glyph, from the bytes alone and without the encoder's or the
// decoder's code. head may differ in checkSumAdjustment and must have bit
// 11 of its flags set, and its indexToLocFormat may go from 0 to 1 when the
// glyf that came back is past what short offsets reach; DSIG is left out;
// glyf and loca are compared as glyphs (contours, points, boxes,
// instructions, components, the first point's OVERLAP_SIMPLE), a glyph of
// no contours as an empty glyph.
//
// The input's glyphs are read as their format defines them, not as the
// encoder reads them: end points that go down, or a flag whose repeat runs
// past the last point, make a glyph that does not read, so that an encoder
// that took it is a finding.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output_check.h"

namespace unwoff2::fuzz {

using Tables = std::map<uint32_t, std::span<const uint8_t>>;

// Each font's tables by tag, or nothing when a directory does not fit.
inline std::optional<std::vector<Tables>> read_fonts(std::span<const uint8_t> b) {
  auto font_at = [&](uint64_t at) -> std::optional<Tables> {
    if (at + 12 > b.size()) return std::nullopt;
    const uint16_t n = be16(b.data() + at + 4);
    if (at + 12 + 16 * uint64_t{n} > b.size()) return std::nullopt;
    Tables t;
    for (uint16_t i = 0; i < n; ++i) {
      const uint8_t* r = b.data() + at + 12 + 16 * i;
      const uint64_t offset = be32(r + 8), length = be32(r + 12);
      if (offset + length > b.size()) return std::nullopt;
      t.emplace(be32(r), b.subspan(offset, length));
    }
    return t;
  };
  std::vector<Tables> fonts;
  if (b.size() >= 12 && be32(b.data()) == kTtcfTag) {
    const uint32_t n = be32(b.data() + 8);
    if (12 + 4 * uint64_t{n} > b.size()) return std::nullopt;
    for (uint32_t i = 0; i < n; ++i) {
      std::optional<Tables> f = font_at(be32(b.data() + 12 + 4 * i));
      if (!f) return std::nullopt;
      fonts.push_back(std::move(*f));
    }
  } else {
    std::optional<Tables> f = font_at(0);
    if (!f) return std::nullopt;
    fonts.push_back(std::move(*f));
  }
  return fonts;
}

struct Glyph {
  bool empty = true;
  int16_t contours = 0;  // -1 for any composite
  std::vector<uint8_t> box, instructions, components;
  std::vector<uint16_t> end_points;
  std::vector<int32_t> x, y;
  std::vector<bool> on_curve;
  bool overlap = false;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

// A bounded byte cursor over one glyph.
struct Cursor {
  std::span<const uint8_t> g;
  size_t p = 0;
  bool ok = true;
  uint32_t take(size_t n) {
    if (!ok || g.size() - p < n) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | g[p++];
    return v;
  }
  std::vector<uint8_t> bytes(size_t n) {
    if (!ok || g.size() - p < n) {
      ok = false;
      return {};
    }
    std::vector<uint8_t> v(g.begin() + p, g.begin() + p + n);
    p += n;
    return v;
  }
};

inline std::optional<Glyph> read_glyph(std::span<const uint8_t> g) {
  Glyph out;
  if (g.empty()) return out;
  Cursor c{g};
  const auto contours = static_cast<int16_t>(c.take(2));
  out.box = c.bytes(8);
  if (!c.ok) return std::nullopt;
  // A glyph of no contours is an empty glyph in the transformed glyf, which
  // gives back no bytes for it (the encoder refuses one with a non-zero box):
  // its header and its box are not part of what comes back.
  if (contours == 0) return Glyph{};
  out.empty = false;
  if (contours < 0) {
    out.contours = -1;
    const size_t start = c.p;
    bool instructions = false;
    for (uint32_t more = 1; more && c.ok;) {
      const uint32_t flags = c.take(2);
      size_t n = 2 + ((flags & 1) ? 4 : 2);
      if (flags & 0x08) n += 2;
      else if (flags & 0x40) n += 4;
      else if (flags & 0x80) n += 8;
      (void)c.bytes(n);
      instructions = instructions || (flags & 0x100);
      more = flags & 0x20;
    }
    if (!c.ok) return std::nullopt;
    out.components.assign(g.begin() + start, g.begin() + c.p);
    if (instructions) out.instructions = c.bytes(c.take(2));
    return c.ok ? std::optional<Glyph>(out) : std::nullopt;
  }
  out.contours = contours;
  for (int16_t k = 0; k < contours; ++k) {
    out.end_points.push_back(static_cast<uint16_t>(c.take(2)));
    if (k > 0 && out.end_points[k] < out.end_points[k - 1]) return std::nullopt;
  }
  out.instructions = c.bytes(c.take(2));
  const uint32_t points = out.end_points.empty() ? 0 : out.end_points.back() + 1u;
  std::vector<uint8_t> flags;
  while (c.ok && flags.size() < points) {
    const auto f = static_cast<uint8_t>(c.take(1));
    const uint32_t repeat = (f & 0x08) ? c.take(1) : 0;
    if (flags.size() + 1 + repeat > points) return std::nullopt;
    flags.insert(flags.end(), 1 + repeat, f);
  }
  auto axis = [&](uint8_t short_bit, uint8_t same_bit, std::vector<int32_t>& v) {
    int32_t at = 0;
    for (uint8_t f : flags) {
      if (f & short_bit) at += (f & same_bit) ? int32_t(c.take(1)) : -int32_t(c.take(1));
      else if (!(f & same_bit)) at += static_cast<int16_t>(c.take(2));
      v.push_back(static_cast<int16_t>(at));  // coordinates are int16
    }
  };
  axis(0x02, 0x10, out.x);
  axis(0x04, 0x20, out.y);
  for (uint8_t f : flags) out.on_curve.push_back(f & 1);
  out.overlap = !flags.empty() && (flags[0] & 0x40);
  return c.ok ? std::optional<Glyph>(out) : std::nullopt;
}

inline std::optional<std::vector<Glyph>> read_glyphs(const Tables& t) {
  auto get = [&](const char* tag) -> std::optional<std::span<const uint8_t>> {
    auto it = t.find(be32(reinterpret_cast<const uint8_t*>(tag)));
    if (it == t.end()) return std::nullopt;
    return it->second;
  };
  auto glyf = get("glyf"), loca = get("loca"), head = get("head"), maxp = get("maxp");
  if (!glyf || !loca || !head || !maxp || head->size() < 54 || maxp->size() < 6) return std::nullopt;
  const bool long_loca = be16(head->data() + 50) != 0;
  const uint32_t n = be16(maxp->data() + 4);
  if (loca->size() < (n + 1u) * (long_loca ? 4u : 2u)) return std::nullopt;
  auto offset = [&](uint32_t i) -> uint64_t {
    return long_loca ? be32(loca->data() + 4 * i) : 2u * be16(loca->data() + 2 * i);
  };
  std::vector<Glyph> glyphs;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t a = offset(i), b = offset(i + 1);
    if (a > b || b > glyf->size()) return std::nullopt;
    std::optional<Glyph> g = read_glyph(glyf->subspan(a, b - a));
    if (!g) return std::nullopt;
    glyphs.push_back(std::move(*g));
  }
  return glyphs;
}

// The first difference between an input and what came back, or nullptr.
inline const char* compare_round_trip(std::span<const uint8_t> input, std::span<const uint8_t> output) {
  constexpr uint32_t kDsig = 0x44534947, kGlyf = 0x676C7966, kLoca = 0x6C6F6361;
  std::optional<std::vector<Tables>> in = read_fonts(input), out = read_fonts(output);
  if (!in || !out) return "a directory does not fit";
  if (in->size() != out->size()) return "font count";
  for (size_t f = 0; f < in->size(); ++f) {
    Tables want = (*in)[f];
    const Tables& got = (*out)[f];
    want.erase(kDsig);
    if (want.size() != got.size()) return "table count";
    for (const auto& [tag, data] : want) {
      auto it = got.find(tag);
      if (it == got.end()) return "a table is missing";
      const std::span<const uint8_t> back = it->second;
      if (tag == kGlyf || tag == kLoca) continue;
      if (back.size() != data.size()) return "a table's length";
      if (tag == kHeadTag) {
        if (!(back[16] & 0x08)) return "head bit 11";
        // indexToLocFormat (bytes 50 and 51) from 0 to 1, when short
        // offsets cannot reach the glyf that came back.
        const auto glyf = got.find(kGlyf);
        const bool went_long = data.size() >= 52 && be16(data.data() + 50) == 0 && be16(back.data() + 50) == 1 &&
                               glyf != got.end() && glyf->second.size() > 2 * 0xFFFFu;
        for (size_t i = 0; i < data.size(); ++i) {
          if (i >= 8 && i < 12) continue;
          if (went_long && i == 51) continue;
          if (back[i] != (i == 16 ? (data[i] | 0x08) : data[i])) return "head";
        }
        continue;
      }
      if (!data.empty() && std::memcmp(back.data(), data.data(), data.size()) != 0) return "a table's bytes";
    }
    if (want.count(kGlyf)) {
      std::optional<std::vector<Glyph>> a = read_glyphs(want), b = read_glyphs(got);
      if (!a) return "the input's glyphs do not read, but the encoder took them";
      if (!b) return "the decoded glyphs do not read";
      if (*a != *b) return "glyphs";
    }
  }
  return nullptr;
}

}  // namespace unwoff2::fuzz
