/*
 * Decodes the two variable-length integer forms one byte at a time through read_u8, so data that
 * end inside a number give a failure instead of a partial value.
 */
#include "base/byte_reader.h"

namespace unwoff2 {

std::optional<uint16_t> ByteReader::read_255_uint16_long() {
  constexpr uint8_t kOneMoreByteCode1 = 255;
  constexpr uint8_t kOneMoreByteCode2 = 254;
  constexpr uint8_t kWordCode = 253;
  constexpr uint16_t kLowestUCode = 253;

  std::optional<uint8_t> code = read_u8();
  if (!code) return std::nullopt;
  switch (*code) {
    case kWordCode:
      return read_u16();
    case kOneMoreByteCode2: {
      std::optional<uint8_t> b = read_u8();
      if (!b) return std::nullopt;
      // 254 then 10 gives 506 + 10 = 516. The ranges overlap: 506 to 508 can also follow code 255,
      // and both spellings are accepted.
      return static_cast<uint16_t>(kLowestUCode * 2 + *b);
    }
    case kOneMoreByteCode1: {
      std::optional<uint8_t> b = read_u8();
      if (!b) return std::nullopt;
      return static_cast<uint16_t>(kLowestUCode + *b);
    }
    default:
      return *code;
  }
}

Result<uint32_t, Base128Error> ByteReader::read_uint_base128() {
  uint32_t accum = 0;
  for (int i = 0; i < 5; ++i) {
    std::optional<uint8_t> b = read_u8();
    if (!b) return Fail{Base128Error::Truncated};
    // Only a leading 0x80 is refused; later it is a valid zero group, as in 0x81 0x80 0x00 =
    // 16384.
    if (i == 0 && *b == 0x80) return Fail{Base128Error::LeadingZero};
    // One of the top seven bits set: the shift would lose them.
    if (accum & 0xFE000000u) return Fail{Base128Error::Overflow};
    accum = accum << 7 | (*b & 0x7Fu);
    if ((*b & 0x80) == 0) return accum;
  }
  return Fail{Base128Error::TooLong};
}

}  // namespace unwoff2
