/*
 * Finds the defects of a WOFF 1.0 file in three stages that share one WoffValidation, and rebuilds
 * its font on the way. The first stage reads the header and directory, checks the layout and
 * leaves requests for the zlib streams; the caller inflates those and brings the outcomes to the
 * table stage and the metadata stage, which both need the first to have run. Problems gather in
 * one list, and a fatal one keeps the font from being built. The state holds views of the input,
 * not copies, so the input's memory must outlive all the stages.
 */
#include "inspect/validate_woff.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/big_endian.h"
#include "metadata/metadata_schema.h"
#include "sfnt/sfnt_reader.h"
#include "sfnt/table_checksum.h"
#include "sfnt/table_record.h"
#include "woff/woff_sfnt.h"

namespace unwoff2 {

namespace {

// The last field of Problem is its fatal flag: has_fatal looks for it, and check_woff_tables
// builds no font once it is set.
void fatal(Problems& problems, std::string_view code, std::string message) {
  problems.push_back(Problem{std::string(code), std::move(message), true});
}
void fatal(Problems& problems, Error e) { fatal(problems, entry(e).name, std::string(text(e))); }
// The file breaks a rule but its font can still be built, so later steps go on.
void invalid(Problems& problems, std::string_view code, std::string message) {
  problems.push_back(Problem{std::string(code), std::move(message), false});
}

bool has_fatal(const Problems& problems) {
  return std::any_of(problems.begin(), problems.end(), [](const Problem& p) { return p.fatal; });
}

std::string tag_text(Tag t) { return std::string(t.bytes.begin(), t.bytes.end()); }
std::string table_text(const WoffTableEntry& e) { return "Table " + tag_text(e.tag); }

constexpr Tag kCff("CFF ");
constexpr Tag kCff2("CFF2");
// The sum of the whole font, with head's adjustment counted as 0, is taken from this number to get
// the adjustment that head must store, modulo 2^32.
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;
constexpr size_t kHeadAdjustmentOffset = 8;

// The header's fields, from its 44 bytes, for a file whose directory is
// cut short (read_woff_file gives nothing then).
WoffHeader read_header(std::span<const uint8_t> input) {
  // The caller has made sure of kWoffHeaderSize bytes, so the unchecked loads, the last of which
  // takes bytes 40 to 43, stay inside the input.
  const uint8_t* p = input.data();
  WoffHeader h;
  h.flavor = Tag::from_u32(load_u32_unchecked(p + 4));
  h.length = load_u32_unchecked(p + 8);
  h.num_tables = load_u16_unchecked(p + 12);
  h.reserved = load_u16_unchecked(p + 14);
  h.total_sfnt_size = load_u32_unchecked(p + 16);
  h.meta_offset = load_u32_unchecked(p + 24);
  h.meta_length = load_u32_unchecked(p + 28);
  h.meta_orig_length = load_u32_unchecked(p + 32);
  h.priv_offset = load_u32_unchecked(p + 36);
  h.priv_length = load_u32_unchecked(p + 40);
  return h;
}

// Uses nothing but the header, so it serves equally when the directory could not be read.
void check_header(const WoffHeader& h, uint64_t file_size, Problems& problems) {
  if (h.reserved != 0) fatal(problems, "conform-reserved", "The header's reserved field is not 0");
  if (h.length != file_size) fatal(problems, Error::WoffLengthMismatch);
  if (h.num_tables == 0) fatal(problems, Error::NoTablesInFont);
  // An absent block has both fields 0; a length without an offset puts the
  // block over the header, which the layout reports too.
  if ((h.meta_length == 0) != (h.meta_offset == 0)) {
    invalid(problems, "conform-zerometaprivate", "The metadata block's offset and length are not both 0 or both set");
  }
  if ((h.priv_length == 0) != (h.priv_offset == 0)) {
    invalid(problems, "conform-zerometaprivate", "The private block's offset and length are not both 0 or both set");
  }
}

// The directory's entries, each on its own, and the tags they list.
void check_entries(const WoffFile& file, uint64_t file_size, Problems& problems) {
  for (const WoffTableEntry& e : file.entries) {
    // The sum is taken in 64 bits: an offset of 0xFFFFFFFC with a length of 8 would wrap to 4 in
    // 32 bits and seem to lie inside the file.
    if (uint64_t{e.offset} + e.comp_length > file_size) {
      fatal(problems, "conform-diroverlap-reject", table_text(e) + " lies outside the file");
    }
    // The two length checks exclude each other, so an entry gets at most one of them. A compressed
    // entry with a comp_length of 0 falls to the second, since its origLength is at least 0 times
    // the ratio.
    if (e.comp_length > e.orig_length) {
      fatal(problems, "conform-compressedlarger", table_text(e) + "'s compLength exceeds its origLength");
    } else if (e.compressed() && e.orig_length >= kMaxInflateRatio * e.comp_length) {
      fatal(problems, "conform-origLength", table_text(e) + "'s origLength is more than its compLength can inflate to");
    }
  }
  std::vector<Tag> tags;
  tags.reserve(file.entries.size());
  for (const WoffTableEntry& e : file.entries) tags.push_back(e.tag);
  // Looks for a neighbour pair that does not rise, so equal tags count as out of order too. It has
  // to run before the sort below, which destroys the file's order.
  const bool ascending = std::adjacent_find(tags.begin(), tags.end(), std::greater_equal<Tag>()) == tags.end();
  std::sort(tags.begin(), tags.end());
  // After sorting, equal tags are neighbours: A, C, A becomes A, A, C and is a duplicate, while A,
  // C, B has no equal pair and is reported for its order alone.
  if (std::adjacent_find(tags.begin(), tags.end()) != tags.end()) {
    fatal(problems, Error::DuplicateTable);
  } else if (!ascending) {
    invalid(problems, "conform-ascending", "The table directory's tags are not in ascending order");
  }
  // begin_woff_validation makes the same comparison again and asks for no table streams when it
  // fails.
  if (file.header.total_sfnt_size != implied_sfnt_size(file)) {
    fatal(problems, "conform-totalsize-longword",
          "totalSfntSize is " + std::to_string(file.header.total_sfnt_size) + ", not the " +
              std::to_string(implied_sfnt_size(file)) + " bytes that the tables make");
  }
}

// The values follow the order that the parts must have in the file; check_layout compares them
// with < and std::max, so they cannot be reordered freely.
enum class Part : uint8_t { Table, Metadata, Private };

// A stretch of the file that a table or block claims. Offset and length are 64 bits wide so that
// their sum cannot wrap.
struct Piece {
  uint64_t offset;
  uint64_t length;
  Part part;
  // Points into the WoffFile's entries, which must outlive the piece; null for the two blocks, so
  // piece_text looks at part before it follows the pointer.
  const WoffTableEntry* table;  // for a table
};

bool all_zero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string piece_text(const Piece& p) {
  return p.part == Part::Table ? table_text(*p.table) : p.part == Part::Metadata ? "The metadata block" : "The private block";
}

// Tables, then the metadata, then the private data, each on a 4-byte
// boundary where the one before ends (padded to it with zeros), nothing
// overlapping and nothing left over: the decoder's layout, each defect
// under the statement it breaks.
void check_layout(const WoffFile& file, std::span<const uint8_t> input, Problems& problems) {
  const WoffHeader& h = file.header;
  const uint64_t file_size = input.size();
  std::vector<Piece> pieces;
  pieces.reserve(file.entries.size() + 2);
  for (const WoffTableEntry& e : file.entries) {
    // A table outside the file was reported by check_entries and is left out here, which keeps
    // each subspan below within the input.
    if (uint64_t{e.offset} + e.comp_length <= file_size) pieces.push_back({e.offset, e.comp_length, Part::Table, &e});
  }
  auto block = [&](uint32_t offset, uint32_t length, Part part, const char* what) {
    // A length of 0 means no block; an offset set without a length is reported by check_header.
    if (length == 0) return;
    if (uint64_t{offset} + length > file_size) {
      fatal(problems, "conform-overlap-reject", std::string(what) + " lies outside the file");
      return;
    }
    pieces.push_back({offset, length, part, nullptr});
  };
  block(h.meta_offset, h.meta_length, Part::Metadata, "The metadata block");
  block(h.priv_offset, h.priv_length, Part::Private, "The private block");
  // At equal offsets the shorter piece goes first, so that an empty table does not seem to overlap
  // its neighbour. With lengths 0 and 20 at offset 100, the empty one leaves end at 100 and the
  // other starts there; the other way round, the empty one would start before an end of 120.
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  });

  // One past the last byte accounted for so far, starting behind the directory: with two tables,
  // 44 + 2 * 20 = 84.
  uint64_t end = kWoffHeaderSize + kWoffEntrySize * file.entries.size();
  Part last = Part::Table;
  bool reported_order = false;
  for (const Piece& p : pieces) {
    if (p.offset % 4 != 0) {
      if (p.part == Part::Table) {
        fatal(problems, "conform-tablesize-longword", piece_text(p) + " does not start on a 4-byte boundary");
      } else if (p.part == Part::Private) {
        fatal(problems, "conform-private-padalign", "The private block does not start on a 4-byte boundary");
      } else {
        fatal(problems, Error::WoffMisaligned);
      }
    }
    if (p.offset < end) {
      // The one that starts inside the other is the one out of its place.
      fatal(problems, p.part == Part::Table ? "conform-diroverlap-reject" : "conform-overlap-reject",
            piece_text(p) + " overlaps what comes before it");
    } else if (!(end + 4 > p.offset && all_zero(input.subspan(end, p.offset - end)))) {
      // The gap is either too long or not all zeros. From end 90 to offset 92 there are 2 bytes of
      // padding, which must be zeros; from 92 to 96 there are 4, more than alignment can need, so
      // they are extraneous whatever they hold.
      if (p.offset - end >= 4) {
        fatal(problems, "conform-noextraneous",
              std::to_string(p.offset - end) + " bytes before " + piece_text(p) + " belong to nothing");
      } else if (p.part == Part::Private && last == Part::Metadata) {
        fatal(problems, "conform-private-padalign", "The padding before the private block is not zeros");
      } else {
        fatal(problems, "conform-tablesize-longword", "The padding before " + piece_text(p) + " is not zeros");
      }
    }
    // last is the furthest part seen, so a smaller part here is out of order. The flag limits this
    // to one problem, though many tables may follow a block.
    if (p.part < last && !reported_order) {
      reported_order = true;
      if (p.part == Part::Table) {
        fatal(problems, "conform-afterdirectory", piece_text(p) + " comes after the metadata or private block");
      } else {
        fatal(problems, "conform-private-last", "The metadata block comes after the private block");
      }
    }
    // An overlapping piece may end inside an earlier one: after 100 to 200, a piece from 120 to
    // 140 must leave end at 200, or the bytes behind it would be taken for a gap.
    end = std::max(end, p.offset + p.length);
    last = std::max(last, p.part);
  }
  // The file ends with the last table's padding, with the private block, or
  // with the metadata (its padding may be left out there, and should be).
  const uint64_t padded_end = padded(end);
  // The subspans below need end to lie within the file.
  if (file_size < end) return;  // reported with the piece that runs past it
  const std::span<const uint8_t> after = input.subspan(end);
  if (last == Part::Table) {
    // With end 150 and padded_end 152, a file of 151 bytes lacks padding, one of 152 needs two
    // zeros, and one of 156 has 4 bytes too many. The size is tested first because the padding can
    // be looked at only when it is there.
    if (file_size < padded_end) {
      fatal(problems, "conform-tablesize-longword", "The last table is not padded to a 4-byte boundary");
    } else if (!all_zero(input.subspan(end, padded_end - end))) {
      fatal(problems, "conform-tablesize-longword", "The padding of the last table is not zeros");
    }
    if (file_size > padded_end) {
      fatal(problems, "conform-noextraneous", std::to_string(file_size - padded_end) + " bytes after the last table");
    }
  } else if (last == Part::Private) {
    // Nothing may follow the private block, not even zeros up to a 4-byte boundary.
    if (!after.empty()) {
      fatal(problems, "conform-noextraneous", std::to_string(after.size()) + " bytes after the private block");
    }
  } else if (file_size > padded_end || !all_zero(after)) {
    // Up to three zero bytes that reach the boundary are merely invalid, below; more bytes, or any
    // that is not 0, are fatal. The count in the message includes the padding.
    fatal(problems, "conform-noextraneous", std::to_string(after.size()) + " bytes after the metadata block");
  } else if (!after.empty()) {
    invalid(problems, "conform-metadata-noprivatepad", "The metadata block, the last in the file, is padded");
  }
}

// The table's checksum, as its directory entry should give it: head's with
// its checkSumAdjustment taken as 0.
uint32_t checksum_of(const WoffTableEntry& e, std::span<const uint8_t> table) {
  // The checksum adds up big-endian 32-bit words modulo 2^32, so subtracting the word at offset 8
  // gives the sum as if it were 0. A head table under 12 bytes has no such word and is summed as
  // it is.
  uint32_t sum = table_checksum(table);
  if (e.tag == tags::kHead && table.size() >= kHeadAdjustmentOffset + 4) {
    sum -= load_u32_unchecked(table.data() + kHeadAdjustmentOffset);
  }
  return sum;
}

}  // namespace

// The pointer goes into problems, and adding a problem afterwards can leave it dangling.
const Problem* WoffValidation::first_fatal() const {
  for (const Problem& p : problems) {
    if (p.fatal) return &p;
  }
  return nullptr;
}

WoffValidation begin_woff_validation(std::span<const uint8_t> input, uint64_t max_metadata_length) {
  WoffValidation v;
  v.input = input;
  // Both the signature test and read_header rely on these bytes being there.
  if (input.size() < kWoffHeaderSize) {
    fatal(v.problems, Error::TruncatedHeader);
    return v;
  }
  if (!has_woff_signature(input)) {
    fatal(v.problems, "conform-magicnumber", std::string(text(Error::InvalidMagicWord)));
    return v;
  }
  Result<WoffFile, DecodeError> file = read_woff_file(input);
  // Runs before the directory's failure is reported, so that an unreadable directory does not hide
  // what is wrong with the header.
  check_header(file ? file->header : read_header(input), input.size(), v.problems);
  if (!file) {
    // Returning here leaves v.file empty, at which both later stages do nothing.
    fatal(v.problems, file.error().error());
    return v;
  }
  check_entries(*file, input.size(), v.problems);
  check_layout(*file, input, v.problems);
  // The decoder's own verdict, which the statements above are meant to
  // cover: a defect that it refuses for and they do not name is reported
  // under its own name.
  if (!has_fatal(v.problems)) {
    Status<DecodeError> layout = check_woff_layout(*file, input);
    if (!layout) fatal(v.problems, layout.error().error());
  }

  const WoffHeader& h = file->header;
  // Otherwise v.tables stays empty and check_woff_tables returns at once.
  if (h.total_sfnt_size == implied_sfnt_size(*file)) {
    // One slot for each entry, so that a request, its outcome and its directory entry share an
    // index; the slots skipped below keep an empty stream.
    v.tables.resize(file->entries.size());
    for (size_t i = 0; i < file->entries.size(); ++i) {
      const WoffTableEntry& e = file->entries[i];
      if (!e.compressed() || uint64_t{e.offset} + e.comp_length > input.size()) continue;
      // The bound of check_entries again, which also turns away a comp_length of 0, so no request
      // made here has an empty stream.
      if (e.orig_length >= kMaxInflateRatio * e.comp_length) continue;
      // origLength is both the expected length and the most to inflate, whereas font_data_request
      // for WOFF 2.0 leaves some room past the end.
      v.tables[i] = StreamRequest{input.subspan(e.offset, e.comp_length), e.orig_length, e.orig_length};
    }
  }
  if (h.meta_length != 0 && uint64_t{h.meta_offset} + h.meta_length <= input.size()) {
    // Over the limit, v.metadata keeps its empty stream, by which check_woff_metadata knows to do
    // nothing.
    if (h.meta_orig_length <= max_metadata_length) {
      v.metadata = StreamRequest{input.subspan(h.meta_offset, h.meta_length), h.meta_orig_length, h.meta_orig_length};
    } else {
      v.problems.push_back(metadata_not_checked(h.meta_orig_length, max_metadata_length));
    }
  }
  // Moved last, because h refers into the file until here.
  v.file = std::move(*file);
  return v;
}

// Gives an empty optional when there is no font to build, with the reasons in v.problems where
// there are any; it fails for nothing but a font over the limit.
Result<std::optional<ByteBuffer>, DecodeError> check_woff_tables(WoffValidation& v,
                                                                 std::span<const StreamOutcome> outcomes,
                                                                 OutputLimit limit) {
  if (!v.file || v.tables.empty()) return std::optional<ByteBuffer>();
  const WoffFile& file = *v.file;
  Problems& problems = v.problems;
  // Each table's bytes, where they are known: stored in the file, or
  // inflated to exactly its origLength.
  std::vector<std::optional<std::span<const uint8_t>>> bytes(file.entries.size());
  for (size_t i = 0; i < file.entries.size(); ++i) {
    const WoffTableEntry& e = file.entries[i];
    if (!e.compressed()) {
      if (uint64_t{e.offset} + e.orig_length <= v.input.size()) bytes[i] = v.input.subspan(e.offset, e.orig_length);
      continue;
    }
    // An empty stream was not asked for, and check_entries has already reported the entry as
    // fatal.
    if (v.tables[i].stream.empty() || i >= outcomes.size()) continue;
    const StreamOutcome& o = outcomes[i];
    if (!o.decoded) {
      // A stream that fails and one of the wrong length are both fatal and leave bytes[i] unset,
      // so the checksum below skips that table.
      fatal(problems, "conform-mustzlib", table_text(e) + " does not decompress with zlib");
    } else if (o.longer || o.size != e.orig_length) {
      fatal(problems, "conform-origLength",
            table_text(e) + " decompresses to " + (o.longer || o.size > e.orig_length ? "more" : "fewer") +
                " bytes than its origLength");
    } else {
      bytes[i] = o.bytes;
    }
  }

  bool glyf = false, cff = false;
  for (size_t i = 0; i < file.entries.size(); ++i) {
    const WoffTableEntry& e = file.entries[i];
    glyf |= e.tag == tags::kGlyf;
    cff |= e.tag == kCff || e.tag == kCff2;
    // A wrong checksum is not fatal, so the font is still built from such a table.
    if (bytes[i] && checksum_of(e, *bytes[i]) != e.orig_checksum) {
      invalid(problems, "conform-checksumvalidate", table_text(e) + "'s origChecksum is not its checksum");
    }
  }
  const Tag flavor = file.header.flavor;
  // A mismatch needs outlines of the other kind and none of the flavor's own: a TrueType flavor
  // with CFF alone is one, while a font with both glyf and CFF, or with neither, passes.
  if (((flavor == flavors::kTrueType || flavor == flavors::kAppleTrueType) && cff && !glyf) ||
      (flavor == flavors::kCff && glyf && !cff)) {
    invalid(problems, "FlavorMismatch", "Header flavor does not match the font's outlines");
  }
  // Counts the problems of the first stage as well. The checks after this one add no fatal
  // problem.
  if (has_fatal(problems)) return std::optional<ByteBuffer>();

  // The font, as decoding lays it out, and head's checkSumAdjustment in it.
  const WoffSfntLayout layout = plan_woff_sfnt(file);
  // Tested before the buffer is allocated, so a font over the limit costs no memory.
  if (!limit.allows(layout.size)) return Fail{DecodeError(limit.error)};
  ByteBuffer font;
  uint8_t* out = font.grow_uninitialized(static_cast<size_t>(layout.size));
  // The buffer starts uninitialized and the loop below copies just the compressed tables, so the
  // rest of its bytes have to come from this call, which is given the input for that.
  write_woff_sfnt_frame(file, layout, v.input, {out, static_cast<size_t>(layout.size)});
  std::optional<uint32_t> head_at;
  for (const WoffPlacedTable& t : layout.tables) {
    const WoffTableEntry& e = file.entries[t.entry];
    // An empty table is skipped, since it may have no data pointer to copy from. t.entry leads
    // back to the directory, whose order the placed tables need not share.
    if (e.compressed() && e.orig_length != 0) std::memcpy(out + t.out_offset, bytes[t.entry]->data(), e.orig_length);
    if (e.tag == tags::kHead && e.orig_length >= kHeadAdjustmentOffset + 4 && !head_at) head_at = t.out_offset;
  }
  if (head_at) {
    const uint32_t stored = load_u32_unchecked(out + *head_at + kHeadAdjustmentOffset);
    // The sum covers the rebuilt font, not the file, and has the stored word taken out again. If
    // what remains is 0xB1B0AFB0, head must hold 0xB1B0AFBA - 0xB1B0AFB0 = 10.
    const uint32_t sum = table_checksum(font.bytes()) - stored;
    if (stored != kChecksumMagic - sum) {
      invalid(problems, "conform-checksumvalidate", "head's checkSumAdjustment is not the font's");
    }
  }
  return std::optional<ByteBuffer>(std::move(font));
}

void check_woff_metadata(WoffValidation& v, const StreamOutcome& metadata) {
  if (v.metadata.stream.empty() || !v.file) return;
  Problems& problems = v.problems;
  const uint32_t orig = v.file->header.meta_orig_length;
  if (!metadata.decoded) {
    // XML stored as it is begins with its first markup.
    const std::span<const uint8_t> raw = v.metadata.stream;
    // The stream is not empty, as a request needs a meta_length other than 0, so raw[0] exists.
    // The second case is markup behind a three-byte UTF-8 byte order mark, of which the first byte
    // is tested.
    const bool plain = raw[0] == '<' || (raw.size() >= 4 && raw[0] == 0xEF && raw[3] == '<');
    if (plain) invalid(problems, "conform-metadata-alwayscompress", "The metadata block is not compressed");
    else invalid(problems, "conform-metadata-decompressible", "The metadata block does not decompress with zlib");
    return;
  }
  const bool more = metadata.longer || metadata.size > orig;
  if (more || metadata.size < orig) {
    invalid(problems, "conform-metaOrigLength",
            "The metadata decompress to " + std::string(more ? "more" : "fewer") + " bytes than metaOrigLength");
  }
  // What was kept of an overlong stream is cut off, and checking it would report XML errors that
  // the metadata may not have. A stream that is too short is complete and is still checked.
  if (more) return;
  const std::string_view xml(reinterpret_cast<const char*>(metadata.bytes.data()), metadata.bytes.size());
  for (Problem& p : check_metadata_xml(xml)) problems.push_back(std::move(p));
}

}  // namespace unwoff2
