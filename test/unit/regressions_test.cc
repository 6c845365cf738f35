// Every input the fuzzers or the hostile-input table ever broke the decoder
// with, kept in test/fuzz/regressions/ and replayed here (and so under ASan
// and UBSan in the sanitized run): each must end in a decode error or in a
// structurally valid font.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/big_endian.h"
#include "decode/decode_woff2.h"
#include "glyf/glyf_decoder.h"
#include "sfnt_check.h"

namespace unwoff2::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> regression_files() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(UNWOFF2_REGRESSIONS_DIR)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A TrueType collection: version 1.0 and every font's offset table sound.
void check_collection(std::span<const uint8_t> file) {
  ASSERT_GE(file.size(), 12u);
  EXPECT_EQ(load_u32_unchecked(file.data() + 4), 0x00010000u) << "collection header version";
  const uint32_t num_fonts = load_u32_unchecked(file.data() + 8);
  ASSERT_LE(12 + 4 * uint64_t{num_fonts}, file.size());
  for (uint32_t f = 0; f < num_fonts; ++f) check_offset_table(file, load_u32_unchecked(file.data() + 12 + 4 * f));
}

TEST(Regressions, EveryKeptInputFailsCleanlyOrDecodesToAValidFont) {
  const std::vector<fs::path> files = regression_files();
  ASSERT_FALSE(files.empty()) << "nothing to replay in " << UNWOFF2_REGRESSIONS_DIR;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> input = read_file(file);
    Result<ByteBuffer, DecodeError> out = decode_woff2(input);
    if (!out) {
      EXPECT_FALSE(out.error().display_text().empty());
      continue;
    }
    std::span<const uint8_t> bytes = out->bytes();
    ASSERT_GE(bytes.size(), 4u);
    if (tag_string(bytes.data()) == "ttcf") {
      check_collection(bytes);
    } else {
      check_single_font(bytes);
    }
  }
}

// The faults behind some of the kept inputs do not show in a plain replay,
// which only sees the outcome; these pin the behaviour that fixed them.
TEST(Regressions, FixedFaultsStayFixed) {
  // A Brotli stream that runs 1 GiB past the directory's total length is
  // refused once it passes our 16 MiB allowance, instead of being decoded in
  // full only to fail at the missing head.
  Result<ByteBuffer, DecodeError> bomb =
      decode_woff2(read_file(fs::path(UNWOFF2_REGRESSIONS_DIR) / "brotli-bomb-1gib-past-directory.woff2"));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().display_text(), "Unexpected EOF");

  // A transformed glyf header whose stream sizes claim 4 GiB in a 36-byte
  // table sized a 4 GiB reservation of the output before decoding failed.
  std::vector<uint8_t> glyf(36, 0);
  for (size_t at = 8; at < 36; ++at) glyf[at] = 0xFF;  // the seven stream sizes
  EXPECT_EQ(glyf_size_bound(glyf), 0u);
}

}  // namespace
}  // namespace unwoff2::test
