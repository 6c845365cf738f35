// Every input the fuzzers or the hostile-input table ever broke the decoder
// with, kept in test/fuzz/regressions/ and replayed here (and so under ASan
// and UBSan in the sanitized run): each WOFF2 file (woff2/) must end in a
// decode error or in a structurally valid font, each transformed glyf
// table (glyf/) must get the same outcome from every glyph loop, and each
// font (sfnt/) must be refused by the encoder or come back from its WOFF2
// file table for table and glyph for glyph, and from its WOFF 1.0 file
// table for table. WOFF 1.0 files (woff/, where its fuzz target keeps
// them) must end in a decode error or in a font of the right layout, and
// metadata documents (metadata/) must be read and checked soundly
// (metadata_check.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cpu.h"
#include "decode/decode_font.h"
#include "decode/decode_woff2.h"
#include "encode/encode_woff.h"
#include "encode/encode_woff2.h"
#include "glyf/glyf_decoder.h"
#include "metadata_check.h"
#include "output_check.h"
#include "sfnt_compare.h"
#include "woff_layout_check.h"

namespace unwoff2::test {
namespace {

namespace fs = std::filesystem;

const fs::path kRegressions(UNWOFF2_REGRESSIONS_DIR);

// The files of regressions/KIND/ with the extension .KIND.
std::vector<fs::path> regression_files(const std::string& kind) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(kRegressions / kind)) {
    EXPECT_EQ(e.path().extension(), "." + kind) << e.path() << " is not a " << kind << " regression";
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Regressions, EveryKeptInputFailsCleanlyOrDecodesToAValidFont) {
  const std::vector<fs::path> files = regression_files("woff2");
  ASSERT_FALSE(files.empty()) << "nothing to replay in " << kRegressions / "woff2";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> input = read_file(file);
    Result<ByteBuffer, DecodeError> out = decode_woff2(input);
    if (!out) {
      EXPECT_FALSE(out.error().display_text().empty());
      continue;
    }
    const char* violation = fuzz::check_output(out->bytes());
    EXPECT_EQ(violation, nullptr) << violation;
  }
}

TEST(Regressions, EveryKeptGlyfTableGetsOneOutcomeFromEveryGlyphLoop) {
  const std::vector<fs::path> files = regression_files("glyf");
  ASSERT_FALSE(files.empty()) << "nothing to replay in " << kRegressions / "glyf";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> table = read_file(file);
    ByteBuffer portable_glyf;
    Result<ByteBuffer, Error> portable = decode_glyf(table, portable_glyf, UINT32_MAX, kPortablePointLoop);
    for (const PointLoopEntry* loop : point_loops()) {
      if (loop->level == SimdLevel::Portable || !cpu_has(loop->level)) continue;
      SCOPED_TRACE(simd_level_name(loop->level));
      ByteBuffer vector_glyf;
      Result<ByteBuffer, Error> vector = decode_glyf(table, vector_glyf, UINT32_MAX, *loop);
      ASSERT_EQ(portable.has_value(), vector.has_value());
      if (!portable) {
        EXPECT_EQ(text(portable.error()), text(vector.error()));
        continue;
      }
      EXPECT_TRUE(std::ranges::equal(portable_glyf.bytes(), vector_glyf.bytes()));
      EXPECT_TRUE(std::ranges::equal(portable->bytes(), vector->bytes()));
    }
  }
}

TEST(Regressions, EveryKeptFontIsRefusedOrComesBack) {
  const std::vector<fs::path> files = regression_files("sfnt");
  ASSERT_FALSE(files.empty()) << "nothing to replay in " << kRegressions / "sfnt";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> font = read_file(file);
    // Quality 0, as the fuzz targets encode.
    Result<ByteBuffer, Error> woff2 = encode_woff2(font, EncodeOptions{0});
    if (!woff2) {
      EXPECT_FALSE(text(woff2.error()).empty());
      continue;
    }
    Result<ByteBuffer, DecodeError> back = decode_woff2(woff2->bytes());
    ASSERT_TRUE(back) << back.error().display_text();
    const char* violation = fuzz::check_output(back->bytes());
    EXPECT_EQ(violation, nullptr) << violation;
    const char* difference = fuzz::compare_round_trip(font, back->bytes());
    EXPECT_EQ(difference, nullptr) << difference;
  }
}

TEST(Regressions, EveryKeptFontIsRefusedOrComesBackFromWoff) {
  for (const fs::path& file : regression_files("sfnt")) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> font = read_file(file);
    Result<ByteBuffer, Error> woff = encode_woff(font, {0});
    if (!woff) continue;
    Result<ByteBuffer, DecodeError> back = decode_font(woff->bytes());
    ASSERT_TRUE(back) << back.error().display_text();
    const char* difference = fuzz::compare_woff_round_trip(font, back->bytes());
    EXPECT_EQ(difference, nullptr) << difference;
  }
  if (!fs::exists(kRegressions / "woff")) return;
  for (const fs::path& file : regression_files("woff")) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> input = read_file(file);
    Result<ByteBuffer, DecodeError> out = decode_font(input);
    if (!out) continue;
    const char* violation = fuzz::check_woff_layout(input, out->bytes());
    EXPECT_EQ(violation, nullptr) << violation;
  }
}

TEST(Regressions, EveryKeptMetadataDocumentIsCheckedSoundly) {
  const std::vector<fs::path> files = regression_files("metadata");
  ASSERT_FALSE(files.empty()) << "nothing to replay in " << kRegressions / "metadata";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> bytes = read_file(file);
    const char* violation = fuzz::check_metadata(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    EXPECT_EQ(violation, nullptr) << violation;
  }
}

// The faults behind some of the kept inputs do not show in a plain replay,
// which only sees the outcome; these pin the behaviour that fixed them.
TEST(Regressions, FixedFaultsStayFixed) {
  // A Brotli stream that runs 1 GiB past the directory's total length is
  // refused once it passes our 16 MiB allowance, instead of being decoded in
  // full only to fail at the missing head.
  Result<ByteBuffer, DecodeError> bomb =
      decode_woff2(read_file(kRegressions / "woff2" / "brotli-bomb-1gib-past-directory.woff2"));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().display_text(), "Unexpected EOF");

  // A transformed glyf header whose stream sizes claim 4 GiB in a 36-byte
  // table sized a 4 GiB reservation of the output before decoding failed.
  EXPECT_EQ(glyf_size_bound(read_file(kRegressions / "glyf" / "stream-sizes-claim-4gib.glyf")), 0u);

  // Fonts that were encoded and did not come back as they read: a simple
  // glyph whose last flag repeats past its last point; a font of a
  // collection whose head gives loca format 2, sharing its glyf and loca
  // with a font whose head gives 0 (the same head alone is refused); and
  // fonts of collections that read a glyf shared with another font through
  // a long loca format, or with more glyphs, that their loca cannot hold.
  const std::pair<const char*, std::string_view> refused[] = {
      {"flag-repeat-past-last-point.sfnt", "Flag repeat runs past the last point"},
      {"collection-font-with-loca-format-2.sfnt", "Invalid indexToLocFormat in head table"},
      {"collection-glyf-read-with-long-loca-by-one-font.sfnt", "loca table does not fit glyf table"},
      {"collection-glyf-read-with-more-glyphs-by-one-font.sfnt", "loca table does not fit glyf table"},
  };
  for (const auto& [name, message] : refused) {
    Result<ByteBuffer, Error> woff2 = encode_woff2(read_file(kRegressions / "sfnt" / name), EncodeOptions{0});
    ASSERT_FALSE(woff2) << name;
    EXPECT_EQ(text(woff2.error()), message) << name;
  }
}

}  // namespace
}  // namespace unwoff2::test
