/*
 * Checks a WOFF 2.0 file for conformance in stages around its Brotli streams, with a
 * Woff2Validation as the shared state. begin_woff2_validation comes first: it reads the header and
 * directories, checks them and the layout, and notes which bytes are to be decompressed. The
 * request functions turn that into work for the caller, whose outcomes then go to the font data
 * check, which also rebuilds the font, and to the metadata check. Each stage adds to the same
 * problem list, and later ones look there to avoid naming one cause twice. The input must stay in
 * memory throughout, as the state keeps views of it.
 */
#include "inspect/validate_woff2.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/big_endian.h"
#include "decode/glyf_loca_pairing.h"
#include "glyf/glyf_streams.h"
#include "metadata/metadata_schema.h"
#include "woff2/compressed_block.h"
#include "woff2/woff2_header.h"

namespace unwoff2 {

namespace {

// The conformance statements that a decoder's own failures break, where
// one names the failure; every other failure is reported under its name.
std::string_view code_for(Error e) {
  // report_rebuild_failure looks for these codes among the problems already found, so a check that
  // reports the same cause earlier has to use the same code.
  switch (e) {
    case Error::InvalidMagicWord: return "conform-magicNumber";
    case Error::InvalidNumericValue: return "conform-mustRejectInvalidBase128";
    case Error::DecompressionFailed: return "conform-mustUseBrotli-FontData";
    case Error::GlyfLocaTransformMismatch: return "conform-transformedLocaMustAccompanyGlyf";
    case Error::CompositeWithoutBbox: return "conform-mustHaveCompositeBBox";
    default: return entry(e).name;
  }
}

void fatal(Problems& problems, std::string_view code, std::string message) {
  problems.push_back(Problem{std::string(code), std::move(message), true});
}
void fatal(Problems& problems, Error e) { fatal(problems, code_for(e), std::string(text(e))); }
// Invalid, but not a reason that the format gives user agents to refuse
// the file (the font still decodes).
void invalid(Problems& problems, std::string_view code, std::string message) {
  problems.push_back(Problem{std::string(code), std::move(message), false});
}
void invalid(Problems& problems, Error e) { invalid(problems, code_for(e), std::string(text(e))); }

// Compares codes alone, so a problem about one table also counts for another table with the same
// code.
bool reported(const Problems& problems, std::string_view code) {
  return std::any_of(problems.begin(), problems.end(), [&](const Problem& p) { return p.code == code; });
}

std::string tag_text(Tag t) { return std::string(t.bytes.begin(), t.bytes.end()); }

constexpr Tag kCff("CFF ");
constexpr Tag kCff2("CFF2");

// The transform versions that the format defines: 0 (the glyf transform)
// and 3 (none) for glyf and loca, 0 (none) and 1 for hmtx, 0 for the rest.
bool known_transform(const TableDirectoryEntry& e) {
  // The version comes from two bits and is 0 to 3: versions 1 and 2 are unknown for glyf and loca,
  // 2 and 3 for hmtx, and 1 to 3 for the rest.
  if (e.tag == tags::kGlyf || e.tag == tags::kLoca) return e.transform_version == 0 || e.transform_version == 3;
  if (e.tag == tags::kHmtx) return e.transform_version <= 1;
  return e.transform_version == 0;
}

// One font's tables: its flavor agrees with its outlines, and it lists no
// tag twice.
void check_font_tables(Tag flavor, std::span<const TableDirectoryEntry> entries, std::span<const uint16_t> indices,
                       Problems& problems) {
  // Each index must lie within entries, as it is used unchecked. The same function serves a single
  // font, with all its entries, and each font of a collection.
  bool glyf = false, cff = false;
  std::vector<Tag> listed;
  listed.reserve(indices.size());
  for (uint16_t i : indices) {
    const Tag tag = entries[i].tag;
    glyf |= tag == tags::kGlyf;
    cff |= tag == kCff || tag == kCff2;
    listed.push_back(tag);
  }
  // Sorted, so that a font of 65,535 tables costs no more than its sort.
  std::sort(listed.begin(), listed.end());
  // However many tags repeat, the font gets one problem for it.
  if (std::adjacent_find(listed.begin(), listed.end()) != listed.end()) invalid(problems, Error::DuplicateTable);
  // Needs outlines of the other kind without the flavor's own, so a font with both glyf and CFF
  // tables, or with neither, is not reported.
  if ((flavor == flavors::kTrueType && cff && !glyf) || (flavor == flavors::kCff && glyf && !cff)) {
    invalid(problems, "FlavorMismatch", "Header flavor does not match the font's outlines");
  }
}

void check_directory(const Woff2Directories& d, Problems& problems) {
  const std::span<const TableDirectoryEntry> entries = d.directory.entries;
  // Looks at each entry by itself first; pairs of glyf and loca, and then whole fonts, follow
  // below.
  for (const TableDirectoryEntry& e : entries) {
    if (!known_transform(e)) {
      fatal(problems, "conform-mustBeRejected-FailTransform",
            "Table " + tag_text(e.tag) + " has transform version " + std::to_string(e.transform_version) +
                ", which the format does not define");
    }
    // A transformed loca carries no data of its own, since the rebuild derives it from the glyf
    // table.
    if (e.tag == tags::kLoca && e.transformed && e.length != 0) {
      fatal(problems, "conform-transformedLocaMustBeZero", "The transformed loca table's transformLength is not 0");
    }
  }
  const GlyfLocaPairing pairing(entries);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].tag != tags::kGlyf) continue;
    const std::optional<size_t> loca = pairing.loca_for(i);
    if (!loca) continue;  // the decoder's MissingLoca, reported with the font data
    // Either both are transformed or neither is: a loca rebuilt from glyf data would have no
    // source if the glyf table were stored as it is.
    if (entries[i].transformed != entries[*loca].transformed) {
      fatal(problems, Error::GlyfLocaTransformMismatch);
    }
    // A single font's loca follows its glyf; a collection's right after.
    if (*loca < i) invalid(problems, "conform-tableOrdering", "The loca table comes before the glyf table");
  }
  if (d.collection) {
    for (size_t i = 0; i < entries.size(); ++i) {
      // Checked from both sides: a glyf needs a loca right behind it, and a loca a glyf right
      // before it. The order glyf, loca, glyf, loca passes, while glyf, glyf, loca, loca fails at
      // index 0. The bounds are tested first, so a glyf at the end or a loca at the start counts
      // as unpaired.
      const bool paired = entries[i].tag == tags::kGlyf
                              ? i + 1 < entries.size() && entries[i + 1].tag == tags::kLoca
                              : entries[i].tag != tags::kLoca || (i > 0 && entries[i - 1].tag == tags::kGlyf);
      if (!paired) {
        invalid(problems, "conform-tableOrdering", "A collection's loca table does not follow its glyf table at once");
        // One problem is enough for the whole directory.
        break;
      }
    }
    // For each entry, the number of the last font that listed it, counted from 1, with 0 for none.
    // Storing the number saves clearing the list between fonts.
    std::vector<uint32_t> listed_by(entries.size(), 0);
    bool mismatched = false;
    for (uint32_t f = 0; f < d.collection->fonts.size(); ++f) {
      const CollectionFontEntry& font = d.collection->fonts[f];
      check_font_tables(font.flavor, entries, font.table_indices, problems);
      // The font's entries are all marked before any partner is looked up, since a partner may
      // come later in the font's list.
      for (uint16_t index : font.table_indices) listed_by[index] = f + 1;
      for (uint16_t index : font.table_indices) {
        // A table that is neither glyf nor loca is its own partner and passes. Say the first font
        // lists glyf 3 and loca 4, marking both 1, and the second lists 3 alone: entry 3 becomes
        // 2, entry 4 stays 1, and the second font is mismatched.
        std::optional<size_t> partner = entries[index].tag == tags::kGlyf   ? pairing.loca_for(index)
                                        : entries[index].tag == tags::kLoca ? pairing.glyf_for(index)
                                                                            : std::optional<size_t>(index);
        if (!partner || listed_by[*partner] != f + 1) mismatched = true;
      }
    }
    if (mismatched) {
      fatal(problems, "conform-mustCheckRejectMismatchedTables",
            "A font of the collection lists a glyf or loca table without its partner");
    }
  } else {
    // A single font has no list of indices, so one that names every entry is made for it; the
    // directory's 16-bit table count keeps the indices within uint16_t.
    std::vector<uint16_t> all(entries.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i);
    check_font_tables(d.header.flavor, entries, all, problems);
  }
}

// What the decoder cannot tell from a transformed glyf table alone: the
// loca origLength its numGlyphs and indexFormat give, and the bounding box
// that an empty glyph must not have.
void check_transformed_glyf(const TableDirectoryEntry& glyf, const TableDirectoryEntry& loca,
                            std::span<const uint8_t> block, Problems& problems) {
  // A table that runs past the block is left to the rebuild, which check_font_data starts after
  // these checks.
  if (uint64_t{glyf.offset} + glyf.length > block.size()) return;
  const std::span<const uint8_t> table = block.subspan(glyf.offset, glyf.length);
  const std::optional<TransformedGlyfHeader> header = TransformedGlyfHeader::read(table);
  if (!header) return;  // the decoder's StreamTruncated
  // There is one offset more than there are glyphs: 9 glyphs give 10 offsets, so 20 bytes with an
  // index_format of 0 and 40 with another.
  const uint64_t loca_size = (uint64_t{header->num_glyphs} + 1) * (header->index_format == 0 ? 2 : 4);
  if (loca.orig_length != loca_size) {
    fatal(problems, "conform-OriginalLocaSize",
          "The loca table's origLength is " + std::to_string(loca.orig_length) + ", not the " +
              std::to_string(loca_size) + " bytes that numGlyphs and indexFormat give");
  }
  Result<GlyfStreams, Error> streams = GlyfStreams::cut(*header, table);
  if (!streams) return;
  ByteReader contours = streams->n_contour_stream;
  // Each glyph takes one 16-bit contour count, so the reader has to advance for every glyph, with
  // or without a box, to stay in step with the bitmap's bit g.
  for (uint32_t g = 0; g < header->num_glyphs; ++g) {
    const std::optional<uint16_t> n = contours.read_u16();
    if (!n) return;
    // A contour count of 0 marks an empty glyph, which has no outline for a box to enclose.
    if (*n == 0 && streams->bbox_bitmap.test(g)) {
      fatal(problems, "conform-mustRejectNonEmptyBBox2",
            "Glyph " + std::to_string(g) + " is empty but has a bounding box");
      // The first such glyph stands for all, which keeps a damaged font from filling the list.
      return;
    }
  }
}

void check_transformed_hmtx(const TableDirectoryEntry& hmtx, std::span<const uint8_t> block, Problems& problems) {
  // The flags are the table's first byte, so an empty table has none to read.
  if (hmtx.length == 0 || uint64_t{hmtx.offset} + hmtx.length > block.size()) return;
  const uint8_t flags = block[hmtx.offset];
  constexpr uint8_t kLsbAbsent = 0x01, kLeftSideBearingAbsent = 0x02;
  // The two tests are independent: flags of 0x01 pass both, 0x00 fails this one, 0x04 fails both,
  // and 0x05 fails the second alone.
  if ((flags & (kLsbAbsent | kLeftSideBearingAbsent)) == 0) {
    fatal(problems, "conform-transformFlagsMustBeSet", "The transformed hmtx table's flags set neither bit 0 nor bit 1");
  }
  if ((flags & ~(kLsbAbsent | kLeftSideBearingAbsent)) != 0) {
    fatal(problems, "conform-reservedFlagsMustBeZero", "The transformed hmtx table's reserved flags are set");
  }
}

// The rebuild's failure as a problem, unless a problem found before names
// its cause.
void report_rebuild_failure(Error e, Problems& problems) {
  // The checks before the rebuild are more exact about some causes than the decoder's error is,
  // and the rebuild then stumbles over the same defect; each test here drops such a second report.
  const std::string_view code = code_for(e);
  if (reported(problems, code)) return;
  // The two codes differ, so the link between a box on an empty glyph and the rebuild's ExtraData
  // has to be spelled out.
  if (e == Error::ExtraData && reported(problems, "conform-mustRejectNonEmptyBBox2")) return;
  if (e == Error::HmtxInvalidFlags &&
      (reported(problems, "conform-transformFlagsMustBeSet") || reported(problems, "conform-reservedFlagsMustBeZero"))) {
    return;
  }
  if (e == Error::TransformedHmtxVersion && reported(problems, "conform-mustBeRejected-FailTransform")) return;
  fatal(problems, e);
}

// Where the directory would end if no entry carried a transformLength:
// nothing when no entry is transformed or the directory cannot be read so.
std::optional<uint64_t> end_without_transform_lengths(std::span<const uint8_t> input, uint16_t num_tables) {
  // The caller has checked that the input is at least as long as the header, which subspan needs.
  ByteReader reader(input.subspan(kWoff2HeaderSize));
  bool any_transformed = false;
  for (uint32_t i = 0; i < num_tables; ++i) {
    const std::optional<uint8_t> flags = reader.read_u8();
    if (!flags) return std::nullopt;
    // The low six bits are an index of 0 to 63; the clamp keeps the lookup in range for the value
    // that announces an explicit tag, which then replaces the looked-up one.
    Tag tag = kKnownTags[std::min<uint8_t>(*flags & 0x3F, 62)];
    if ((*flags & 0x3F) == kExplicitTagIndex) {
      const std::optional<Tag> explicit_tag = reader.read_tag();
      if (!explicit_tag) return std::nullopt;
      tag = *explicit_tag;
    }
    // Reads the origLength and nothing after it, even for a transformed entry, where a proper
    // directory has a transformLength next.
    if (!reader.read_uint_base128()) return std::nullopt;
    // The top two bits: flags of 0xCA hold index 10 and version 3.
    const uint8_t version = *flags >> 6;
    // For glyf and loca version 3 is the untransformed one, for other tables version 0.
    any_transformed |= (tag == tags::kGlyf || tag == tags::kLoca) ? version != 3 : version != 0;
  }
  if (!any_transformed) return std::nullopt;
  // The reader runs to the end of the input, so this is an offset from the file's start: 1000
  // bytes with 900 remaining give 100.
  return input.size() - reader.remaining();
}

}  // namespace

// Call it after begin_woff2_validation; without directories the request is empty. The bound lies a
// little past the expected length, so that a slightly overlong stream can still be kept and its
// tables checked.
StreamRequest font_data_request(const Woff2Validation& v) {
  if (!v.directories) return {};
  const uint64_t total = v.directories->directory.total_length;
  return {v.ranges.compressed_font_data, total, total + kMaxBytesPastTotalLength};
}

// The expected length of 0 has no bearing on the result: check_font_data looks at whether this
// stream decoded and where it ended, not at its size.
StreamRequest without_transform_lengths_request(const Woff2Validation& v) {
  if (!v.directories) return {};
  return {v.data_without_transform_lengths, 0, v.directories->directory.total_length + kMaxBytesPastTotalLength};
}

// The stream is empty when there is no metadata block inside the file or when its metaOrigLength
// is over the caller's limit.
StreamRequest metadata_request(const Woff2Validation& v) {
  return {v.metadata_to_check, v.header.meta_orig_length, v.header.meta_orig_length};
}

// Both formats report a metadata block over the limit through this function. It is not fatal,
// since the limit is the caller's and says nothing against the font.
Problem metadata_not_checked(uint32_t meta_orig_length, uint64_t max_metadata_length) {
  return Problem{std::string(entry(Error::MaxMetadataLengthExceeded).name),
                 "The metadata block was not checked: its metaOrigLength (" + std::to_string(meta_orig_length) +
                     " bytes) exceeds maxMetadataLength (" + std::to_string(max_metadata_length) + " bytes)",
                 false};
}

bool Woff2Validation::has_fatal() const { return first_fatal() != nullptr; }

// The pointer goes into problems, and adding a problem afterwards can leave it dangling.
const Problem* Woff2Validation::first_fatal() const {
  for (const Problem& p : problems) {
    if (p.fatal) return &p;
  }
  return nullptr;
}

Woff2Validation begin_woff2_validation(std::span<const uint8_t> input, uint64_t max_metadata_length) {
  Woff2Validation v;
  if (input.size() < kWoff2HeaderSize) {
    fatal(v.problems, Error::TruncatedHeader);
    return v;
  }
  if (Tag(std::array<uint8_t, 4>{input[0], input[1], input[2], input[3]}) != kWoff2Signature) {
    fatal(v.problems, Error::InvalidMagicWord);
    return v;
  }
  // Read apart from the directories, so that v.header is filled and the length can be compared
  // even when read_directories fails.
  v.header = read_woff2_header_blocks(input.first(kWoff2HeaderSize));
  Result<Woff2Directories, DecodeError> d = read_directories(input);
  // Reported only for a file whose directories could be read.
  if (d && v.header.reserved != 0) {
    v.problems.push_back(Problem{"conform-mustSetReserved2Zero", "The header's reserved field is not 0", false});
  }
  if (v.header.length != input.size()) {
    fatal(v.problems, "HeaderLengthMismatch", "Header length does not match the file size");
  }
  // The stages for the font data depend on v.directories, which stays empty here, so their
  // requests are empty and check_font_data does nothing.
  if (!d) {
    fatal(v.problems, d.error().error());
    return v;
  }
  check_directory(*d, v.problems);
  check_woff2_layout(input, v.header, d->block_offset, v.problems);
  v.ranges = woff2_ranges(input, v.header, d->block_offset);
  if (v.ranges.metadata_inside) {
    // Over the limit, metadata_to_check stays empty while v.ranges still holds the block.
    if (v.header.meta_orig_length <= max_metadata_length) v.metadata_to_check = v.ranges.metadata;
    else v.problems.push_back(metadata_not_checked(v.header.meta_orig_length, max_metadata_length));
  }
  // In a collection, more directory data follow the table entries, so the end of the entries would
  // not be where a stream could start.
  if (!d->collection) {
    const std::optional<uint64_t> start = end_without_transform_lengths(input, d->header.num_tables);
    // An equal offset would mean the same stream again, with nothing to learn from a second
    // attempt.
    if (start && *start != d->block_offset) {
      // The sum is made in 64 bits and cut to the file's end: from a start of 100, a compressed
      // size of 950 in a file of 1000 bytes gives the 900 bytes up to 1000. The start cannot lie
      // past the input, so the length is not negative.
      const uint64_t end = std::min<uint64_t>(*start + v.header.total_compressed_size, input.size());
      v.data_without_transform_lengths = input.subspan(static_cast<size_t>(*start), static_cast<size_t>(end - *start));
    }
  }
  v.directories = std::move(*d);
  return v;
}

// Goes from the stream, to its length, to the transformed tables, to the rebuild, and stops where
// the next step would have nothing to work on. An empty optional means that no font was built; a
// font can come back although v holds fatal problems, so the caller has to look at both.
Result<std::optional<ByteBuffer>, DecodeError> check_font_data(Woff2Validation& v, const StreamOutcome& block,
                                                               OutputLimit limit,
                                                               const StreamOutcome* without_transform_lengths) {
  if (!v.directories) return std::optional<ByteBuffer>();
  const Woff2Directories& d = *v.directories;
  Problems& problems = v.problems;
  if (!block.decoded) {
    fatal(problems, Error::DecompressionFailed);
    // The directory read as if it had no transformLength put the stream in
    // its place: the encoder left them out.
    if (without_transform_lengths != nullptr && without_transform_lengths->decoded &&
        !without_transform_lengths->ended_early) {
      fatal(problems, "conform-mustIncludeTransformLength",
            "The table directory leaves out the transformLength of its transformed tables");
    }
    return std::optional<ByteBuffer>();
  }
  // Fatal, but the decompressed data are there, so the checks go on and may find more.
  if (block.ended_early) {
    fatal(problems, "conform-noextraneous", "The compressed font data hold bytes after their Brotli stream");
  }
  const uint32_t total = d.directory.total_length;
  const bool more = block.longer || block.size > total;
  // For a total of 1000, a block of 990 bytes is too short and ends the check; one of 1004 within
  // the request's bound is reported and goes on with its first 1000 bytes; one beyond the bound
  // ends it too.
  if (more || block.size < total) {
    fatal(problems, "conform-mustMatchUncompressedSize",
          "The font data decompress to " + std::string(more ? "more" : "fewer") +
              " bytes than the table directory gives");
    // Bytes past the last table, as the directory lays them out, are
    // extraneous data of the stream as well.
    if (more) fatal(problems, "conform-noExtraData", "The decompressed font data hold bytes that no table takes");
    // A block too short for its tables has nothing to rebuild them from;
    // one past the bound was not kept.
    if (block.longer || block.size < total) return std::optional<ByteBuffer>();
  }
  // At least total bytes are there at this point, and those past it belong to no table.
  const std::span<const uint8_t> tables = block.bytes.first(total);

  const std::span<const TableDirectoryEntry> entries = d.directory.entries;
  const GlyfLocaPairing pairing(entries);
  for (size_t i = 0; i < entries.size(); ++i) {
    const TableDirectoryEntry& e = entries[i];
    // A glyf whose transform version is unknown has no layout to read, and a loca that is not
    // transformed has been reported as a mismatch.
    if (e.tag == tags::kGlyf && e.transformed && e.transform_version == 0) {
      const std::optional<size_t> loca = pairing.loca_for(i);
      if (loca && entries[*loca].transformed) check_transformed_glyf(e, entries[*loca], tables, problems);
    }
    if (e.tag == tags::kHmtx && e.transform_version == 1) check_transformed_hmtx(e, tables, problems);
  }

  // Runs even after fatal problems, as the decoder may come upon defects that the checks above do
  // not look for.
  Result<ByteBuffer, DecodeError> font = assemble_font(d, tables, nullptr, limit);
  if (!font) {
    const DecodeError& error = font.error();
    // Errors of other kinds, and a font over the limit, say nothing about the file, so they go to
    // the caller rather than into the problems.
    if (error.code() != ErrorCode::Invalid && error.code() != ErrorCode::Unsupported) return Fail{error};
    if (error.error() == Error::OutputTooLarge) return Fail{error};
    report_rebuild_failure(error.error(), problems);
    return std::optional<ByteBuffer>();
  }
  return std::optional<ByteBuffer>(std::move(*font));
}

// For callers that want the problems and not the font, which is built and dropped. It sets no
// limit of its own, and of the errors that check_font_data returns, it passes on OutOfMemory
// alone.
Status<DecodeError> validate_font_data(Woff2Validation& v, const StreamOutcome& block,
                                       const StreamOutcome& without_transform_lengths) {
  Result<std::optional<ByteBuffer>, DecodeError> font = check_font_data(v, block, {}, &without_transform_lengths);
  if (font) return Ok{};
  const DecodeError& error = font.error();
  if (error.error() == Error::OutOfMemory) return Fail{error};
  // An error that is no defect by check_font_data's measure still means that the font could not be
  // rebuilt, so here it makes the file fail.
  fatal(v.problems, std::string(entry(error.error()).name), error.display_text());
  return Ok{};
}

// Belongs after a metadata_request with a stream: an outcome that is not decoded adds a problem
// here even if nothing was asked for. Nothing it adds is fatal.
void check_metadata(Woff2Validation& v, const StreamOutcome& metadata) {
  Problems& problems = v.problems;
  auto add = [&](std::string_view code, std::string message) {
    problems.push_back(Problem{std::string(code), std::move(message), false});
  };
  if (!metadata.decoded) {
    // XML stored as it is begins with its first markup.
    const std::span<const uint8_t> raw = v.ranges.metadata;
    // Tells uncompressed XML from a damaged stream: it starts with '<', or has it behind a
    // three-byte UTF-8 byte order mark, of which the first byte is tested. The size is checked
    // first, so a block of one byte is not read past its end.
    const bool plain = !raw.empty() && (raw[0] == '<' || (raw.size() >= 4 && raw[0] == 0xEF && raw[3] == '<'));
    if (plain) add("conform-metadata-alwayscompress", "The metadata block is not compressed");
    else add("conform-mustBeBrotliCompressedMetadata", "The metadata block is not a Brotli stream");
    return;
  }
  // The XML came out before the extra bytes, so its length and content are still checked.
  if (metadata.ended_early) {
    add("conform-mustBeBrotliCompressedMetadata", "The metadata block holds bytes after its Brotli stream");
  }
  const bool more = metadata.longer || metadata.size > v.header.meta_orig_length;
  if (more || metadata.size < v.header.meta_orig_length) {
    add("conform-metaOrigLength",
        "The metadata decompress to " + std::string(more ? "more" : "fewer") + " bytes than metaOrigLength");
  }
  // A stream that runs past metaOrigLength was not decompressed to its end.
  if (more) return;
  // A view of the outcome's bytes without a copy, so these have to stay in place until the check
  // is done. Metadata shorter than metaOrigLength are checked as well.
  const std::string_view xml(reinterpret_cast<const char*>(metadata.bytes.data()), metadata.bytes.size());
  for (Problem& p : check_metadata_xml(xml)) problems.push_back(std::move(p));
}

}  // namespace unwoff2
