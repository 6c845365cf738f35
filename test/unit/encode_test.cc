// The encoder's writers and its Brotli window, read back by the decoder's
// own reader, and the rule by which it keeps one of the candidates it
// compresses; the whole encoder is tested from JavaScript
// (test/js/encode.test.js) against a reader of the tests' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "encode/encode_choices.h"
#include "encode/encode_woff2.h"
#include "woff2/block_compressor.h"
#include "base/byte_reader.h"
#include "woff2/woff2_writer.h"

namespace unwoff2 {
namespace {

using Bytes = std::vector<uint8_t>;

// Values are written by the encoder's number writers, compared with their exact bytes and read
// back through ByteReader, so a mistake shared by writer and reader still shows. The window choice
// is checked at its boundaries. The last test runs prepare, compress and assemble by hand and
// expects the same file as encode_woff2 gives in one call.
Bytes bytes_of(const ByteBuffer& b) { return Bytes(b.data(), b.data() + b.size()); }

struct NumberCase {
  uint32_t value;
  Bytes encoded;
};

TEST(WriteUintBase128, ShortestFormReadsBack) {
  // Seven bits per byte, highest group first, bit 7 set on all but the last: 128 is 1 * 128 + 0,
  // so 81 00. A full 32-bit value needs five bytes, the first carrying just its top four bits.
  const NumberCase cases[] = {
      {0, {0x00}},
      {63, {0x3F}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const NumberCase& c : cases) {
    ByteBuffer out;
    put_uint_base128(out, c.value);
    EXPECT_EQ(bytes_of(out), c.encoded) << c.value;
    ByteReader r(out.bytes());
    Result<uint32_t, Base128Error> back = r.read_uint_base128();
    ASSERT_TRUE(back) << c.value;
    EXPECT_EQ(*back, c.value);
  }
}

TEST(Write255UInt16, ShortestFormReadsBack) {
  // Up to 252 a value is its own byte. Prefix 255 adds 253 and prefix 254 adds 506, so 505 is 255,
  // 252 and 761 is 254, 255. From 762 on, prefix 253 precedes two plain bytes: 2 * 256 + 250. 506
  // would also fit as 255, 253; the writer must pick prefix 254.
  const NumberCase cases[] = {
      {0, {0}},          {252, {252}},        {253, {255, 0}},        {505, {255, 252}},
      {506, {254, 0}},   {761, {254, 255}},   {762, {253, 2, 250}},   {65535, {253, 255, 255}},
  };
  for (const NumberCase& c : cases) {
    ByteBuffer out;
    put_255_uint16(out, static_cast<uint16_t>(c.value));
    EXPECT_EQ(bytes_of(out), c.encoded) << c.value;
    EXPECT_EQ(out.size(), size_of_255_uint16(static_cast<uint16_t>(c.value)));
    ByteReader r(out.bytes());
    std::optional<uint16_t> back = r.read_255_uint16();
    ASSERT_TRUE(back) << c.value;
    EXPECT_EQ(*back, c.value);
  }
}

TEST(BrotliWindowBits, SmallestWindowThatSpansTheBlock) {
  EXPECT_EQ(brotli_window_bits(0), 10);
  EXPECT_EQ(brotli_window_bits(1008), 10);  // 2^10 - 16
  // Brotli's window reaches 16 bytes less than its power of two, so one byte past 1008 needs the
  // next size.
  EXPECT_EQ(brotli_window_bits(1009), 11);
  EXPECT_EQ(brotli_window_bits((1u << 20) - 16), 20);
  EXPECT_EQ(brotli_window_bits((1u << 20) - 15), 21);
  EXPECT_EQ(brotli_window_bits(uint64_t{1} << 30), 24);  // the largest standard window
}

TEST(EncodeWoff2, TheBrotliStepCanComeFromOutside) {
  // head only: 54 bytes with magicNumber.
  Bytes font = {0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, 'h', 'e', 'a', 'd', 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 54};
  // 12 bytes of header and one 16-byte record put head at 28; its 54 bytes are padded to 56.
  font.resize(28 + 56, 0);
  font[28 + 12] = 0x5F;
  font[28 + 13] = 0x0F;
  font[28 + 14] = 0x3C;
  font[28 + 15] = 0xF5;
  Result<PreparedWoff2, Error> prepared = prepare_woff2(font);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->block.size(), 54u);
  // The input flags are zero, so preparation must have set this bit, which marks a font as
  // losslessly transformed.
  EXPECT_EQ(prepared->block.data()[16] & 0x08, 0x08);  // head flags bit 11
  // The final comparison holds only if encode_woff2 compresses with the same quality by default.
  Result<ByteBuffer, Error> compressed = compress_block(prepared->block.bytes(), 11);
  ASSERT_TRUE(compressed);
  Result<ByteBuffer, Error> assembled = assemble_woff2(*prepared, compressed->bytes());
  Result<ByteBuffer, Error> whole = encode_woff2(font);
  ASSERT_TRUE(assembled && whole);
  EXPECT_EQ(bytes_of(*assembled), bytes_of(*whole));
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What both backends must do alike: of the candidates that the first one's
// block allows, the smallest file, the earliest on a tie. A font of a few
// KB tries all six, the 53 KB fixture (a 42 KB block) one.
TEST(EncodeWoff2, KeepsTheSmallestOfTheCandidatesItTries) {
  const std::string small = std::string(UNWOFF2_REGRESSIONS_DIR) + "/sfnt/zero-contour-glyph-with-header.sfnt";
  const std::string large = std::string(UNWOFF2_FIXTURES_DIR) + "/katex-main-regular.ttf";
  for (const auto& [path, tries] : {std::pair{small, size_t{6}}, std::pair{large, size_t{1}}}) {
    const std::vector<uint8_t> font = read_file(path);
    for (int quality : {0, 11}) {
      std::vector<Bytes> files;
      for (const EncodeCandidate& c : kEncodeCandidates) {
        Result<PreparedWoff2, Error> p = prepare_woff2(font, c.layout());
        ASSERT_TRUE(p) << path;
        EXPECT_EQ(candidates_to_try(p->block.size()), tries) << path;
        Result<ByteBuffer, Error> compressed = compress_block(p->block.bytes(), quality, c.mode);
        ASSERT_TRUE(compressed);
        Result<ByteBuffer, Error> file = assemble_woff2(*p, compressed->bytes());
        ASSERT_TRUE(file);
        files.push_back(bytes_of(*file));
      }
      const auto smallest = std::min_element(files.begin(), files.begin() + static_cast<ptrdiff_t>(tries),
                                             [](const Bytes& a, const Bytes& b) { return a.size() < b.size(); });
      Result<ByteBuffer, Error> encoded = encode_woff2(font, EncodeOptions{quality});
      ASSERT_TRUE(encoded);
      EXPECT_EQ(bytes_of(*encoded), *smallest) << path << " at quality " << quality;
    }
  }
}

}  // namespace
}  // namespace unwoff2
