// inspect, validate, strict decoding, the metadata's XML checks and the
// metadata and private blocks that encoding writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder.h"
#include "decode/decode_font.h"
#include "decode/decode_woff2.h"
#include "encode/encode_woff.h"
#include "encode/encode_woff2.h"
#include "inspect/file_info.h"
#include "inspect/with_brotli.h"
#include "inspect/with_zlib.h"
#include "metadata/metadata_schema.h"

namespace unwoff2 {
namespace {

namespace fs = std::filesystem;
using test::Builder;
using test::Bytes;

// A file that cannot be opened gives empty bytes rather than a failure, since the iterators meet
// the end at once. MetadataAndPrivateDataComeBackFromEncoding relies on this to try the .ttf name
// first and then the .otf one.
Bytes read_fixture(const char* name) {
  std::ifstream in(fs::path(UNWOFF2_FIXTURES_DIR) / name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// validate_woff2's problems, which only memory could keep from it.
Problems problems_of(std::span<const uint8_t> file) {
  Result<Problems, DecodeError> problems = validate_woff2(file);
  EXPECT_TRUE(problems);
  // EXPECT_TRUE lets the test run on, so a failed result must not be dereferenced here; the empty
  // list stands in for it, and the test has already been marked as failed.
  return problems ? std::move(*problems) : Problems{};
}

// Puts code and severity into one string, so that a single comparison of lists checks which
// problems were found, their order and which are fatal. A fatal HeaderLengthMismatch becomes
// "HeaderLengthMismatch!", a problem that is not fatal keeps its bare code.
std::vector<std::string> codes(const Problems& problems) {
  std::vector<std::string> out;
  for (const Problem& p : problems) out.push_back(p.code + (p.fatal ? "!" : ""));
  return out;
}

// --- the metadata's XML ---------------------------------------------------

struct XmlCase {
  // A C string, so the text under test ends at its first NUL byte.
  const char* xml;
  std::vector<std::string> codes;  // none: valid
};

// The parameterized cases run as the suite Cases/MetadataXml. That is why the plain TESTs below
// can use the bare name MetadataXml, although their fixture is a different class.
class MetadataXml : public ::testing::TestWithParam<XmlCase> {};

// Compares the whole list, so an extra problem fails a case as much as a missing one. The XML is
// printed on failure because these cases have no names of their own.
TEST_P(MetadataXml, ReportsWhatTheFormatRefuses) {
  EXPECT_EQ(codes(check_metadata_xml(GetParam().xml)), GetParam().codes) << GetParam().xml;
}

// Neither this code nor the next is expected with a "!": bad metadata is reported, but it does not
// make a font fatal.
constexpr const char* kSchema = "conform-metadata-schemavalid";
constexpr const char* kWellFormed = "conform-metadata-wellformed";

// The order inside an expected list counts: for the vendor with dir="up", the bad attribute value
// comes before the missing name. Two cases guard the reading of character references.
// &#x0000000041; is long only through its leading zeros and is valid, while &#x100000041; is past
// the last Unicode character, yet its low 32 bits are 0x41, so a value wrapped to 32 bits would
// pass for the letter A.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataXml,
    ::testing::Values(
        XmlCase{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata version=\"1.0\"><uniqueid id=\"a\"/>"
                "<vendor name=\"V\" dir=\"rtl\"/><credits><credit name=\"C\" role=\"r\"/></credits>"
                "<description url=\"u\"><text xml:lang=\"en\">A <div>b<span dir=\"ltr\">c</span></div></text>"
                "<text lang=\"fr\">d &amp; &#x41;<![CDATA[<e>]]></text></description><license/>"
                "<extension><item><name>n</name><value>v</value></item></extension>"
                "<extension id=\"2\"><name>x</name><item><name>m</name><value/></item></extension>"
                "<!-- c --></metadata>",
                {}},
        XmlCase{"\xEF\xBB\xBF<metadata version=\"1\"/>", {}},
        // Not well-formed, or not UTF-8: one problem, nothing of the structure checked.
        XmlCase{"<metadata version=\"1.0\"><description><text>a < b</text></description></metadata>", {kWellFormed}},
        XmlCase{"<metadata version=\"1.0\"><description><text>a & b</text></description></metadata>", {kWellFormed}},
        XmlCase{"<metadata version=\"1.0\"><description></mismatch></metadata>", {kWellFormed}},
        XmlCase{"<metadata version=\"1.0\"><description><text></description></metadata>", {kWellFormed}},
        XmlCase{"<metadata version=\"1.0\"></metadata><metadata version=\"1.0\"/>", {kWellFormed}},
        XmlCase{"<metadata version=\"1.0\" version=\"2\"/>", {kWellFormed}},
        XmlCase{"<metadata version=\"1.0\">&nbsp;</metadata>", {kWellFormed}},
        XmlCase{"<metadata version=\"1.0\"><!-- a -- b --></metadata>", {kWellFormed}},
        XmlCase{"<metadata version=\"1.0\">", {kWellFormed}},
        XmlCase{"<![CDATA[a]]><metadata version=\"1.0\"/>", {kWellFormed}},
        XmlCase{"<![CDATA[ ]]>", {kWellFormed}},
        XmlCase{"<?xml?><metadata version=\"1.0\"/>", {kWellFormed}},
        XmlCase{"<?xml encoding=\"UTF-8\"?><metadata version=\"1.0\"/>", {kWellFormed}},
        XmlCase{"<?xml version=\"1.x\"?><metadata version=\"1.0\"/>", {kWellFormed}},
        XmlCase{"<!DOCTYPE><metadata version=\"1.0\"/>", {kWellFormed}},
        XmlCase{"<!DOCTYPE metadata SYSTEM \"[x]\"><metadata version=\"1.0\"/>", {}},
        XmlCase{"<metadata version=\"1.0\"><uniqueid id=\"&#x0000000041;&#00000000065;\"/></metadata>", {}},
        XmlCase{"<metadata version=\"1.0\"><uniqueid id=\"&#x100000041;\"/></metadata>", {kWellFormed}},
        XmlCase{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><metadata version=\"1.0\"/>", {"conform-metadata-encoding"}},
        XmlCase{"<metadata version=\"1.0\">\xC3</metadata>", {"conform-metadata-encoding"}},
        XmlCase{"\xFF\xFE<\0m\0", {"conform-metadata-encoding"}},
        // Well-formed, but not what the schema allows.
        XmlCase{"<meta version=\"1.0\"/>", {"conform-metadataelement-required"}},
        XmlCase{"<metadata/>", {"conform-metadataversion-required"}},
        XmlCase{"<metadata version=\"1.0\">text</metadata>", {kSchema}},
        XmlCase{"<metadata version=\"1.0\"><foo/></metadata>", {kSchema}},
        XmlCase{"<metadata version=\"1.0\"><vendor name=\"a\"/><vendor name=\"b\"/></metadata>", {kSchema}},
        XmlCase{"<metadata version=\"1.0\"><vendor dir=\"up\"/></metadata>", {kSchema, "conform-metadata-vendor-required"}},
        XmlCase{"<metadata version=\"1.0\"><uniqueid/></metadata>", {"conform-metadata-id-required"}},
        XmlCase{"<metadata version=\"1.0\"><credits/></metadata>", {kSchema}},
        XmlCase{"<metadata version=\"1.0\"><copyright/></metadata>", {"conform-localizable-text-required"}},
        XmlCase{"<metadata version=\"1.0\"><licensee name=\"a\">b</licensee></metadata>", {kSchema}},
        XmlCase{"<metadata version=\"1.0\"><extension/></metadata>", {"conform-extension-itemrequired"}},
        XmlCase{"<metadata version=\"1.0\"><extension><item/></extension></metadata>",
                {"conform-namerequired", "conform-valuerequired"}},
        XmlCase{"<metadata version=\"1.0\"><trademark><text><div><p/></div></text></trademark></metadata>", {kSchema}},
        XmlCase{"<metadata version=\"1.0\"><trademark><text><span><div/></span></text></trademark></metadata>",
                {kSchema}}));

// A tag may hold as many attributes as the text has room for; the last
// repeats the first.
TEST(MetadataXml, ATagWithManyAttributesIsCheckedForRepeatedNames) {
  // The count is chosen to be too large for comparing each name with all earlier ones: 200000
  // names make about 20 billion pairs, which would stall the test.
  std::string xml = "<metadata version=\"1.0\"";
  for (int i = 0; i < 200000; ++i) xml += " a" + std::to_string(i) + "=\"\"";
  const Problems each = check_metadata_xml(xml + "/>");  // every attribute is one, counted past the listed
  // Must be an ASSERT, because back() on the next line needs a list that is not empty. The one
  // entry above the bound is the summary of those left out.
  ASSERT_EQ(each.size(), kMaxMetadataProblems + 1);
  EXPECT_EQ(each.back().message,
            std::to_string(200000 - kMaxMetadataProblems) + " more problems of the metadata schema are not listed");
  // Here a0 appears a second time, as the last attribute. That makes the text not well-formed, so
  // this single problem replaces the whole list of schema problems seen above.
  EXPECT_EQ(codes(check_metadata_xml(xml + " a0=\"\"/>")), std::vector<std::string>{kWellFormed});
}

TEST(MetadataXml, ListsAtMostTheFirstProblemsAndCountsTheRest) {
  std::string xml = "<metadata version=\"1.0\">";
  // Each <a/> is one schema problem, so exactly 50 are left for the summary to count.
  for (size_t i = 0; i < kMaxMetadataProblems + 50; ++i) xml += "<a/>";
  xml += "</metadata>";
  const Problems problems = check_metadata_xml(xml);
  ASSERT_EQ(problems.size(), kMaxMetadataProblems + 1);
  // The last listed problem is still an ordinary one with its own message; the summary comes after
  // the full number of listed problems and does not take the place of one.
  EXPECT_EQ(problems[kMaxMetadataProblems - 1].message, "Element <a> is not allowed in <metadata>");
  EXPECT_EQ(problems.back().code, kSchema);
  EXPECT_EQ(problems.back().message, "50 more problems of the metadata schema are not listed");
  EXPECT_FALSE(problems.back().fatal);
}

TEST(MetadataXml, DeepNestingIsRefusedWithoutRecursion) {
  // The tags are left open, which alone would be a problem of well-formedness, as in the case of a
  // lone <metadata> above. Expecting the schema code instead means that the check must give up at
  // some depth, before it reaches the end of the text. A call for each of the 100000 levels could
  // exhaust the stack.
  std::string xml = "<metadata version=\"1.0\"><description><text>";
  for (int i = 0; i < 100000; ++i) xml += "<span>";
  EXPECT_EQ(codes(check_metadata_xml(xml)), std::vector<std::string>{kSchema});
}

// --- a hand-built WOFF2 file ----------------------------------------------

// A single TrueType-less font: head and a table of four bytes, stored as
// they are.
test::Woff2Spec small_font() {
  test::Woff2Spec spec;
  spec.flavor = flavors::kCff;
  // The order matters to the tests below, which change head as tables[0] and the CFF table as
  // tables[1].
  spec.tables = {{tags::kHead, test::head_table()}, {Tag("CFF "), Bytes{1, 2, 3, 4}}};
  return spec;
}

TEST(ValidateWoff2, AWellFormedFileHasNoProblemAndDecodesStrictlyToTheSameBytes) {
  const Bytes file = test::build_woff2(small_font());
  EXPECT_TRUE(problems_of(file).empty());
  Result<ByteBuffer, StrictError> strict = decode_woff2_strict(file);
  Result<ByteBuffer, DecodeError> plain = decode_woff2(file);
  ASSERT_TRUE(strict && plain);
  // The form of std::equal with four iterators also compares the lengths, so a shorter output that
  // is a prefix of the other does not pass.
  EXPECT_TRUE(std::equal(strict->bytes().begin(), strict->bytes().end(), plain->bytes().begin(), plain->bytes().end()));
}

// One way to break the file of small_font(). The name becomes part of the test's name, so it must
// be unique and made of letters, digits or underscores. The function is a plain pointer, so the
// lambdas given for it cannot capture anything; they may resize the file.
struct Damage {
  const char* name;
  void (*apply)(Bytes& file);
  std::vector<std::string> codes;  // '!' marks a fatal one
};

class DamagedWoff2 : public ::testing::TestWithParam<Damage> {};

// Strict decoding stops at one problem where validation lists them all, so the two are tied
// together by the first fatal entry. For CompressedSizeTooShort that is conform-noextraneous,
// though a second fatal problem follows. If no listed problem is fatal, as with ReservedSet,
// strict decoding must succeed.
TEST_P(DamagedWoff2, ReportsEveryProblemAndStrictDecodingTheFirstFatalOne) {
  Bytes file = test::build_woff2(small_font());
  GetParam().apply(file);
  const Problems problems = problems_of(file);
  EXPECT_EQ(codes(problems), GetParam().codes);
  const auto first_fatal = std::find_if(problems.begin(), problems.end(), [](const Problem& p) { return p.fatal; });
  Result<ByteBuffer, StrictError> strict = decode_woff2_strict(file);
  if (first_fatal == problems.end()) {
    EXPECT_TRUE(strict);
  } else {
    ASSERT_FALSE(strict);
    // A strict error need not carry a problem, so this is asserted before the code is read through
    // it.
    ASSERT_TRUE(strict.error().problem);
    EXPECT_EQ(strict.error().problem->code, first_fatal->code);
  }
}

// Writes big-endian, as the header's fields are: 0x00010000 becomes the bytes 00 01 00 00. There
// is no range check, so at + 4 must not pass the end of the file.
void set_u32(Bytes& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// The top byte is widened before its shift, because as a promoted int a value of 0x80 or more
// would be shifted into the sign bit. The other three bytes fit an int.
uint32_t get_u32(const Bytes& f, size_t at) { return uint32_t{f[at]} << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3]; }
// Offset 8 is the header's total length. Call this last, after all changes of size, or the file
// also gets a HeaderLengthMismatch.
void fix_length(Bytes& f) { set_u32(f, 8, static_cast<uint32_t>(f.size())); }

// The offsets are those of the 48-byte WOFF2 header: 4 flavor, 8 length, 14 reserved, 20
// totalCompressedSize, 28 metaOffset, 32 metaLength, 40 privOffset and 44 privLength. In
// CompressedSizeTooShort, one byte less puts the stream's last byte outside the font data, which
// is then extraneous, and leaves a stream that is cut short; hence two problems from one change.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedWoff2,
    ::testing::Values(
        Damage{"ReservedSet", [](Bytes& f) { f[15] = 1; }, {"conform-mustSetReserved2Zero"}},
        Damage{"LengthWrong", [](Bytes& f) { set_u32(f, 8, static_cast<uint32_t>(f.size() + 4)); },
               {"HeaderLengthMismatch!"}},
        Damage{"ZerosAfterTheData",
               [](Bytes& f) {
                 while (f.size() % 4 != 0) f.push_back(0);  // padding is allowed
                 // The loop above has already reached a multiple of four, so these four zeros are
                 // a whole word that alignment does not account for.
                 f.insert(f.end(), 4, 0);
                 fix_length(f);
               },
               {"conform-noextraneous!"}},
        Damage{"PaddingNotZero",
               [](Bytes& f) {
                 // The byte that is not zero makes the difference; the zeros after it only bring
                 // the file to a multiple of four, so that its size is not what is refused.
                 f.push_back(1);
                 while (f.size() % 4 != 0) f.push_back(0);
                 fix_length(f);
               },
               {"conform-noextraneous!"}},
        Damage{"CompressedSizeTooShort", [](Bytes& f) { set_u32(f, 20, get_u32(f, 20) - 1); },
               {"conform-noextraneous!", "conform-mustUseBrotli-FontData!"}},
        Damage{"FlavorOfTheOtherOutlines", [](Bytes& f) { set_u32(f, 4, 0x00010000); }, {"FlavorMismatch"}},
        Damage{"MetadataOffsetWithoutMetadata",
               [](Bytes& f) { set_u32(f, 28, static_cast<uint32_t>(f.size())); },
               {"conform-metadata-afterfonttable"}},
        Damage{"PrivateBlockPastTheEnd",
               [](Bytes& f) {
                 while (f.size() % 4 != 0) f.push_back(0);
                 // The block starts exactly at the end of the file, so all of its 8 bytes lie
                 // outside. The padding above keeps the offset a multiple of four, which leaves
                 // the range as the only thing wrong.
                 set_u32(f, 40, static_cast<uint32_t>(f.size()));
                 set_u32(f, 44, 8);
                 fix_length(f);
               },
               {"conform-overlap-reject!"}},
        Damage{"MetadataOverTheDirectory",
               [](Bytes& f) {
                 // The header ends at 48, so the range 48 to 52 covers the first bytes of the
                 // directory. Those bytes are not a Brotli stream either, which adds the second
                 // problem; only the overlap is fatal.
                 set_u32(f, 28, 48);  // metaOffset: where the table directory is
                 set_u32(f, 32, 4);   // metaLength
               },
               {"conform-overlap-reject!", "conform-mustBeBrotliCompressedMetadata"}}),
    [](const ::testing::TestParamInfo<Damage>& param) { return std::string(param.param.name); });

TEST(ValidateWoff2, TransformsThatTheFormatDoesNotDefineAreFatal) {
  test::Woff2Spec spec = small_font();
  // Only the directory's transform version changes; the table's bytes stay an ordinary head. That
  // is how the lenient decoder can still produce a font from it below.
  spec.tables[0].version = 1;  // head, transformed: no such transform
  const Bytes file = test::build_woff2(spec);
  EXPECT_EQ(codes(problems_of(file)), std::vector<std::string>{"conform-mustBeRejected-FailTransform!"});
  EXPECT_EQ(decode_woff2_strict(file).error().problem->code, "conform-mustBeRejected-FailTransform");
  EXPECT_TRUE(decode_woff2(file));  // lenient without strict
}

TEST(ValidateWoff2, TheBlockMustDecompressToExactlyTheDirectorysLength) {
  test::Woff2Spec longer = small_font();
  // Compressing the block by hand, with 8 more zeros, leaves the directory describing the original
  // lengths. The stream itself is valid, so what is reported is the difference in size and the
  // data left over.
  Bytes block = test::block_of(longer.tables);
  block.insert(block.end(), 8, 0);
  longer.compressed = test::brotli(block);
  EXPECT_EQ(codes(problems_of(test::build_woff2(longer))),
            (std::vector<std::string>{"conform-mustMatchUncompressedSize!", "conform-noExtraData!"}));
  test::Woff2Spec shorter = small_font();
  // The opposite case: the directory's total is now 4 bytes more than the block holds. Nothing is
  // left over, so the mismatch stands alone.
  shorter.tables[1].orig_length = 8;  // CFF claims 8 bytes, the block holds 4
  EXPECT_EQ(codes(problems_of(test::build_woff2(shorter))),
            (std::vector<std::string>{"conform-mustMatchUncompressedSize!"}));
  EXPECT_TRUE(decode_woff2(test::build_woff2(longer)));  // lenient without strict
}

// A metadata block is checked when its metaOrigLength is at most the bound,
// else it is one problem and is not decompressed; a stream longer than
// metaOrigLength stops there. Strict decoding never looks at the metadata.
TEST(ValidateMetadata, MaxMetadataLengthBoundsWhatIsChecked) {
  const Bytes sfnt = read_fixture("katex-main-regular.ttf");
  // The unknown element <x/> gives exactly one schema problem, so seeing kSchema below proves that
  // the XML was really decompressed and checked.
  const std::string xml = "<metadata version=\"1.0\"><x/></metadata>";
  const uint64_t length = xml.size();
  for (const bool woff : {false, true}) {
    SCOPED_TRACE(woff ? "WOFF 1.0" : "WOFF2");
    WoffEncodeOptions woff_options;
    EncodeOptions woff2_options;
    woff_options.quality = woff2_options.quality = 0;
    woff_options.metadata = woff2_options.metadata = xml;
    Result<ByteBuffer, Error> encoded = woff ? encode_woff(sfnt, woff_options) : encode_woff2(sfnt, woff2_options);
    ASSERT_TRUE(encoded);
    Bytes file(encoded->bytes().begin(), encoded->bytes().end());
    // Takes the file by reference, so the last call below sees the header as patched by then.
    auto validated = [&](uint64_t bound) {
      Result<Problems, DecodeError> problems = woff ? validate_woff(file, bound) : validate_woff2(file, bound);
      EXPECT_TRUE(problems);
      return problems ? codes(*problems) : std::vector<std::string>{};
    };
    // The bound is inclusive. The XML has 39 bytes: with a bound of 39 it is checked, with 38 it
    // is one problem about the bound and the schema problem no longer appears.
    EXPECT_EQ(validated(length), std::vector<std::string>{kSchema});
    EXPECT_EQ(validated(length - 1), std::vector<std::string>{"MaxMetadataLengthExceeded"});
    Result<ByteBuffer, StrictError> strict = woff ? decode_woff_strict(file) : decode_woff2_strict(file);
    EXPECT_TRUE(strict);
    // metaOrigLength a byte short of the XML, and the bound with it
    set_u32(file, woff ? 32 : 36, static_cast<uint32_t>(length - 1));
    // The field is at 32 in WOFF 1.0 and at 36 in WOFF2, whose header has totalCompressedSize
    // before it. With 38 both declared and allowed, the check goes ahead, but the stream holds 39
    // bytes. The wrong length is then the only problem, without one from the schema.
    EXPECT_EQ(validated(length - 1), std::vector<std::string>{"conform-metaOrigLength"});
  }
}

// --- the fixtures -----------------------------------------------------------

class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, InspectAgreesWithTheDecodedFont) {
  const Bytes woff2 = read_fixture(GetParam());
  // Inspecting the WOFF2 file reads no font data, so its table list comes from the directory
  // alone. The decoded font is inspected as well, to hold that list to what decoding really
  // produces.
  Result<FileInfo, DecodeError> info = inspect_file(woff2);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->format, FileFormat::Woff2);
  Result<ByteBuffer, DecodeError> font = decode_woff2(woff2);
  ASSERT_TRUE(font);
  Result<FileInfo, DecodeError> decoded = inspect_file(font->bytes());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->format, FileFormat::Sfnt);
  ASSERT_EQ(decoded->tables.size(), info->tables.size());
  for (const TableInfo& t : info->tables) {
    const auto same = std::find_if(decoded->tables.begin(), decoded->tables.end(),
                                   [&](const TableInfo& d) { return d.tag == t.tag; });
    // Must be an ASSERT, because the iterator is dereferenced just below.
    ASSERT_NE(same, decoded->tables.end());
    // A rebuilt glyf or loca may differ in length; every other table is copied.
    if (!t.transformed || t.tag == tags::kHmtx) {
      // A transformed hmtx is held to this too: its rebuilt length follows from the numbers of
      // metrics and glyphs, so it cannot differ the way a rebuilt glyf can.
      EXPECT_EQ(same->length, t.orig_length);
    }
  }
  EXPECT_TRUE(problems_of(woff2).empty());
  Result<ByteBuffer, StrictError> strict = decode_woff2_strict(woff2);
  ASSERT_TRUE(strict);
  EXPECT_TRUE(std::equal(strict->bytes().begin(), strict->bytes().end(), font->bytes().begin(), font->bytes().end()));
}

TEST_P(Fixture, MetadataAndPrivateDataComeBackFromEncoding) {
  // Takes off the five letters of "woff2" and keeps the dot, so "katex-main-regular." only needs
  // "ttf" or "otf" added. Each parameter must therefore end in .woff2 and have its source font
  // beside it.
  const std::string stem = std::string(GetParam()).substr(0, std::string(GetParam()).size() - 5);
  Bytes sfnt = read_fixture((stem + "ttf").c_str());
  if (sfnt.empty()) sfnt = read_fixture((stem + "otf").c_str());
  ASSERT_FALSE(sfnt.empty());
  // The name is one letter of two UTF-8 bytes, and the declaration gives no encoding, so UTF-8
  // applies by default. The text must come back byte for byte.
  const std::string xml = "<?xml version=\"1.0\"?><metadata version=\"1.0\"><vendor name=\"\xC3\xA9\"/></metadata>";
  // Five bytes, not a multiple of four, so a range that took in padding would fail the comparison
  // below.
  const Bytes priv = {1, 2, 3, 4, 5};
  // The second round has no metadata, so the private block must also be found when no metadata
  // block comes before it.
  for (const bool with_metadata : {true, false}) {
    EncodeOptions options;
    options.quality = 4;
    if (with_metadata) options.metadata = xml;
    options.private_data = priv;
    Result<ByteBuffer, Error> woff2 = encode_woff2(sfnt, options);
    ASSERT_TRUE(woff2);
    Result<FileInfo, DecodeError> info = inspect_file(woff2->bytes());
    ASSERT_TRUE(info);
    Result<std::optional<std::string>, DecodeError> metadata = read_metadata(*info, kDefaultMaxMetadataLength);
    ASSERT_TRUE(metadata);
    // Absent metadata is a successful read that holds no value, not an error; "none" makes that
    // case comparable with the other.
    EXPECT_EQ(metadata->value_or("none"), with_metadata ? xml : "none");
    EXPECT_TRUE(std::equal(info->ranges.private_data.begin(), info->ranges.private_data.end(), priv.begin(), priv.end()));
    EXPECT_TRUE(problems_of(woff2->bytes()).empty());
    if (with_metadata) {
      // A bound of 10 is below the length of the XML. The read must fail with the error for the
      // bound, not return the first 10 bytes.
      EXPECT_EQ(read_metadata(*info, 10).error().error(), Error::MaxMetadataLengthExceeded);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, Fixture,
                         ::testing::Values("font-awesome-4-webfont.woff2", "katex-main-regular.woff2",
                                           "source-code-pro-it-otf.woff2"));

TEST(InspectFile, ReadsSfntFontsAndRefusesWhatDecodingRefuses) {
  Result<FileInfo, DecodeError> otf = inspect_file(read_fixture("source-code-pro-it-otf.otf"));
  ASSERT_TRUE(otf);
  EXPECT_EQ(otf->format, FileFormat::Sfnt);
  EXPECT_EQ(otf->flavor, flavors::kCff);
  ASSERT_EQ(otf->fonts.size(), 1u);
  // In a single font, the font's own list of tables must cover the file's whole list.
  EXPECT_EQ(otf->fonts[0].table_indices.size(), otf->tables.size());
  EXPECT_EQ(inspect_file(Bytes(10)).error().error(), Error::TruncatedHeader);
  // Long enough not to be refused as truncated, unlike the 10 bytes above, so that the check of
  // the signature is reached.
  Bytes no_magic(48);
  EXPECT_EQ(inspect_file(no_magic).error().error(), Error::InvalidMagicWord);
  // A damaged Brotli stream is not looked at: inspect reads no font data.
  test::Woff2Spec spec = small_font();
  spec.compressed = Bytes{0xFF, 0xFF};
  EXPECT_TRUE(inspect_file(test::build_woff2(spec)));
}

// Every input that ever broke the decoder (test/fuzz/regressions/woff2):
// validate and strict decoding agree on it as the fuzz targets demand.
TEST(Regressions, ValidateAndStrictDecodingAgreeOnEveryKeptInput) {
  // The directory is read in no fixed order, so the trace with the file's name is what identifies
  // an input that fails.
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(UNWOFF2_REGRESSIONS_DIR) / "woff2")) {
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them this line would
    // declare a function named input.
    const Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Problems problems = problems_of(input);
    const auto fatal = std::find_if(problems.begin(), problems.end(), [](const Problem& p) { return p.fatal; });
    Result<ByteBuffer, StrictError> strict = decode_woff2_strict(input);
    // There are three outcomes. Success requires that validation found nothing fatal; an error
    // with a problem must name the first fatal one; an error without a problem is not compared
    // with the list.
    if (strict) {
      EXPECT_EQ(fatal, problems.end());
    } else if (strict.error().problem) {
      ASSERT_NE(fatal, problems.end());
      EXPECT_EQ(strict.error().problem->code, fatal->code);
    }
    (void)inspect_file(input);
  }
}

// WOFF 1.0: the shipped files and damaged copies of one, under the
// sanitizers of this suite's second run, with strict decoding held to
// decoding (which reads WOFF 1.0 as strictly).
TEST(ValidateWoff, ShippedFilesAndDamagedCopies) {
  for (const char* name : {"katex-main-regular.woff", "source-code-pro-it-otf.woff", "font-awesome-4-webfont.woff"}) {
    SCOPED_TRACE(name);
    const Bytes file = read_fixture(name);
    Result<Problems, DecodeError> problems = validate_woff(file);
    ASSERT_TRUE(problems);
    // Problems that are not fatal are tolerated in the shipped files, since strict decoding is
    // expected to accept them regardless.
    for (const Problem& p : *problems) EXPECT_FALSE(p.fatal) << p.code;
    Result<ByteBuffer, StrictError> strict = decode_woff_strict(file);
    Result<ByteBuffer, DecodeError> decoded = decode_font(file);
    ASSERT_TRUE(strict && decoded);
    EXPECT_TRUE(std::ranges::equal(strict->bytes(), decoded->bytes()));
  }
  const Bytes good = read_fixture("katex-main-regular.woff");
  // In WOFF 1.0, 14 is in the reserved field and 16 in totalSfntSize. The header ends at 44, so 44
  // + 4 and 44 + 8 are the offset and compressed length of the first directory entry. The last two
  // positions lie near the end and at the final byte of the file.
  for (size_t at : {size_t{14}, size_t{16}, size_t{44 + 4}, size_t{44 + 8}, good.size() - 200, good.size() - 1}) {
    Bytes damaged = good;
    // XOR with a value that is not zero is sure to change the byte, whatever it was.
    damaged[at] ^= 0x5A;
    SCOPED_TRACE(at);
    Result<Problems, DecodeError> problems = validate_woff(damaged);
    ASSERT_TRUE(problems);
    const bool fatal = std::any_of(problems->begin(), problems->end(), [](const Problem& p) { return p.fatal; });
    // No outcome is fixed for a position, as it depends on what the byte means there. The test
    // requires agreement instead: a fatal problem exactly when decode_font fails, and strict
    // decoding succeeding exactly when there is none.
    EXPECT_EQ(fatal, !decode_font(damaged));
    Result<ByteBuffer, StrictError> strict = decode_woff_strict(damaged);
    EXPECT_EQ(strict.has_value(), !fatal);
  }
}

}  // namespace
}  // namespace unwoff2
