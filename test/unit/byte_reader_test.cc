/*
 * Checks the reader's two variable-length integer decoders and its fixed-width reads against
 * hand-written bytes. The table-driven tests build a fresh reader for each case, read once and
 * compare the result with the value or failure the case names. The last test chains its reads on
 * one reader, so each expectation there depends on where the earlier reads left the position.
 */
#include "base/byte_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace unwoff2 {
namespace {

using Bytes = std::vector<uint8_t>;

struct U255Case {
  Bytes in;
  std::optional<uint16_t> value;
};

class Read255UInt16 : public ::testing::TestWithParam<U255Case> {};

TEST_P(Read255UInt16, DecodesOrFails) {
  const U255Case& c = GetParam();
  ByteReader r(c.in);
  std::optional<uint16_t> v = r.read_255_uint16();
  EXPECT_EQ(v, c.value);
  if (c.value) {
    EXPECT_EQ(r.remaining(), 0u);
  }
}

// A first byte below 253 is the value itself; 255 adds the next byte to 253, 254 adds it to 506,
// and 253 announces a 16-bit value. So FF FF is 253 + 255 = 508. Spellings longer than needed
// pass, as FD 00 FD does for 253.
INSTANTIATE_TEST_SUITE_P(Encodings, Read255UInt16,
                         ::testing::Values(U255Case{{0x00}, 0}, U255Case{{0xFC}, 252}, U255Case{{0xFF, 0x00}, 253},
                                           U255Case{{0xFF, 0xFF}, 508}, U255Case{{0xFE, 0x00}, 506},
                                           U255Case{{0xFE, 0xFF}, 761}, U255Case{{0xFD, 0x12, 0x34}, 0x1234},
                                           U255Case{{0xFD, 0x00, 0xFD}, 253},
                                           // cut short
                                           U255Case{{}, std::nullopt}, U255Case{{0xFF}, std::nullopt},
                                           U255Case{{0xFE}, std::nullopt}, U255Case{{0xFD, 0x12}, std::nullopt}));

struct Base128Case {
  Bytes in;
  std::optional<uint32_t> value;
  // Compared only when value is empty.
  Base128Error error{};
};

class ReadBase128 : public ::testing::TestWithParam<Base128Case> {};

TEST_P(ReadBase128, DecodesOrRefuses) {
  const Base128Case& c = GetParam();
  ByteReader r(c.in);
  Result<uint32_t, Base128Error> v = r.read_uint_base128();
  if (c.value) {
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, *c.value);
  } else {
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), c.error);
  }
}

// A five-byte number starting with 8F has 15 << 28 on top, which still fits; 90 gives 16 << 28 =
// 2^32, an overflow. A fifth byte with its high bit set is TooLong, while four such bytes and then
// nothing are Truncated.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ReadBase128,
    ::testing::Values(Base128Case{{0x00}, 0u}, Base128Case{{0x3F}, 63u}, Base128Case{{0x81, 0x00}, 128u},
                      Base128Case{{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFFu},
                      Base128Case{{0x80, 0x01}, std::nullopt, Base128Error::LeadingZero},
                      Base128Case{{0x90, 0x80, 0x80, 0x80, 0x00}, std::nullopt, Base128Error::Overflow},
                      // the overflow test comes before the continuation bit
                      Base128Case{{0x90, 0x80, 0x80, 0x80, 0x80}, std::nullopt, Base128Error::Overflow},
                      Base128Case{{0x81, 0x80, 0x80, 0x80, 0x80}, std::nullopt, Base128Error::TooLong},
                      Base128Case{{0x81, 0x80, 0x80, 0x80}, std::nullopt, Base128Error::Truncated},
                      Base128Case{{}, std::nullopt, Base128Error::Truncated}));

TEST(ByteReader, FixedReadsAreBigEndianAndMoveNothingOnFailure) {
  Bytes data{0x12, 0x34, 0x56, 0x78, 0x9A};
  ByteReader r(data);
  EXPECT_EQ(r.read_u16(), 0x1234);
  EXPECT_EQ(r.read_u32(), std::nullopt);  // three bytes left
  EXPECT_EQ(r.remaining(), 3u);
  EXPECT_EQ(r.read_u8(), 0x56);
  EXPECT_EQ(r.read_tag(), std::nullopt);
  EXPECT_EQ(r.read_u16(), 0x789A);
  EXPECT_EQ(r.read_u8(), std::nullopt);
}

}  // namespace
}  // namespace unwoff2
