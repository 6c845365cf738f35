// Four-byte sfnt tags, signatures and flavors.
//
// A tag is kept exactly as read and written back unchanged. Where tags are
// ordered or searched they compare as unsigned big-endian 32-bit numbers,
// which is the same as comparing their bytes first to last.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string_view>

namespace unwoff2 {

struct Tag {
  std::array<uint8_t, 4> bytes{};

  constexpr Tag() = default;
  constexpr explicit Tag(const std::array<uint8_t, 4>& b) : bytes(b) {}
  // From a four-character literal such as Tag("glyf").
  constexpr explicit Tag(const char (&s)[5])
      : bytes{static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1]),
              static_cast<uint8_t>(s[2]), static_cast<uint8_t>(s[3])} {}

  static constexpr Tag from_u32(uint32_t v) {
    return Tag(std::array<uint8_t, 4>{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                      static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  }
  constexpr uint32_t as_u32() const {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  }

  friend constexpr bool operator==(const Tag&, const Tag&) = default;
  friend constexpr std::strong_ordering operator<=>(const Tag& a, const Tag& b) {
    return a.as_u32() <=> b.as_u32();
  }
};

namespace tags {
inline constexpr Tag kGlyf("glyf");
inline constexpr Tag kLoca("loca");
inline constexpr Tag kHead("head");
inline constexpr Tag kHmtx("hmtx");
inline constexpr Tag kHhea("hhea");
inline constexpr Tag kMaxp("maxp");
}  // namespace tags

// sfnt versions (flavors) that a WOFF2 header may carry.
namespace flavors {
inline constexpr Tag kTrueType = Tag::from_u32(0x00010000);
inline constexpr Tag kCff("OTTO");
inline constexpr Tag kCollection("ttcf");
}  // namespace flavors

}  // namespace unwoff2
