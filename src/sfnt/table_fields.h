// The fields of head, hhea and maxp that building or encoding a font reads or writes,
// by their byte offset in the table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unwoff2 {

namespace head {
inline constexpr size_t kFontRevisionOffset = 4;        // Fixed
inline constexpr size_t kCheckSumAdjustmentOffset = 8;  // uint32, 0 until the whole file is known
inline constexpr size_t kFlagsOffset = 16;              // uint16
// flags bit 11: the font went through a lossless modifying transform (set by
// a WOFF2 encoder).
inline constexpr uint16_t kFlagLosslessTransform = 1u << 11;
inline constexpr uint32_t kCheckSumAdjustmentEnd = 12;  // the shortest head that holds it
inline constexpr size_t kIndexToLocFormatOffset = 50;   // int16: 0 short loca, 1 long loca
inline constexpr size_t kSize = 54;                     // version 1.0
}  // namespace head

namespace hhea {
inline constexpr size_t kNumberOfHMetricsOffset = 34;  // uint16
}  // namespace hhea

namespace maxp {
inline constexpr size_t kNumGlyphsOffset = 4;  // uint16
}  // namespace maxp

// Every glyph of glyf starts with numberOfContours, xMin, yMin, xMax, yMax:
// five int16. xMin is the one at offset 2.
inline constexpr uint64_t kGlyphHeaderSize = 10;
inline constexpr size_t kGlyphXMinOffset = 2;

// The whole file sums to this once head's checkSumAdjustment is set.
inline constexpr uint32_t kChecksumAdjustmentMagic = 0xB1B0AFBA;

}  // namespace unwoff2
