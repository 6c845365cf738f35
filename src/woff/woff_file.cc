/*
 * Copies the header and directory of a WOFF 1.0 file into a WoffFile, then judges that record
 * against the bytes it came from. read_woff_file takes offsets and lengths as they stand, so they
 * may point anywhere until check_woff_layout has returned Ok for the same input. The check first
 * tests each range against the file size and collects it as a Span. It then sorts the spans and
 * walks them once, carrying the end of the previous one, so that overlaps, gaps and wrong order
 * show up between neighbours.
 */
#include "woff/woff_file.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "sfnt/sfnt_header.h"
#include "sfnt/table_record.h"

namespace unwoff2 {

namespace {

// One table or block of the file, for the layout check.
enum class Part : uint8_t { Table, Metadata, Private };

// The fields are 64 bits wide so that offset + length, both read from 32-bit fields, cannot wrap.
// The layout check compares parts with <, so the enumerators of Part must stay in their required
// file order.
struct Span {
  uint64_t offset;
  uint64_t length;
  Part part;
};

// True for an empty range, which lets a table start exactly where the one before it ends.
bool all_zero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// The bytes from `from` to `to` (inside the file) are padding up to a
// 4-byte boundary: fewer than 4 of them, all zero, ending where `to` is.
bool is_padding(std::span<const uint8_t> input, uint64_t from, uint64_t to) {
  // `to >= from` has to come first: the subtraction is unsigned and would wrap to a huge gap.
  return to >= from && to - from < 4 && all_zero(input.subspan(from, to - from));
}

}  // namespace

bool has_woff_signature(std::span<const uint8_t> input) {
  return input.size() >= 4 && Tag(std::array<uint8_t, 4>{input[0], input[1], input[2], input[3]}) == kWoffSignature;
}

Result<WoffFile, DecodeError> read_woff_file(std::span<const uint8_t> input) {
  ByteReader reader(input);
  if (reader.remaining() < kWoffHeaderSize) return Fail{Error::TruncatedHeader};
  // All 44 bytes are present, so none of these reads can fail.
  const Tag signature = reader.read_tag_unchecked();
  if (signature != kWoffSignature) return Fail{Error::InvalidMagicWord};
  WoffFile file;
  WoffHeader& h = file.header;
  h.flavor = reader.read_tag_unchecked();
  h.length = reader.read_u32_unchecked();
  h.num_tables = reader.read_u16_unchecked();
  h.reserved = reader.read_u16_unchecked();
  h.total_sfnt_size = reader.read_u32_unchecked();
  h.major_version = reader.read_u16_unchecked();
  h.minor_version = reader.read_u16_unchecked();
  h.meta_offset = reader.read_u32_unchecked();
  h.meta_length = reader.read_u32_unchecked();
  h.meta_orig_length = reader.read_u32_unchecked();
  h.priv_offset = reader.read_u32_unchecked();
  h.priv_length = reader.read_u32_unchecked();

  // Tested before the resize, so a directory that the input does not hold costs no memory, and the
  // unchecked reads below stay inside it.
  if (reader.remaining() < kWoffEntrySize * h.num_tables) return Fail{Error::TableDirectoryTruncated};
  file.entries.resize(h.num_tables);
  for (WoffTableEntry& e : file.entries) {
    e.tag = reader.read_tag_unchecked();
    e.offset = reader.read_u32_unchecked();
    e.comp_length = reader.read_u32_unchecked();
    e.orig_length = reader.read_u32_unchecked();
    e.orig_checksum = reader.read_u32_unchecked();
  }
  return file;
}

uint64_t implied_sfnt_size(const WoffFile& file) {
  uint64_t size = calculate_header_size(file.entries.size());
  for (const WoffTableEntry& e : file.entries) size += padded(e.orig_length);
  return size;
}

Status<DecodeError> check_woff_layout(const WoffFile& file, std::span<const uint8_t> input) {
  const WoffHeader& h = file.header;
  const uint64_t file_size = input.size();
  if (h.reserved != 0) return Fail{Error::WoffReservedNotZero};
  if (h.length != file_size) return Fail{Error::WoffLengthMismatch};
  if (file.entries.empty()) return Fail{Error::NoTablesInFont};

  std::vector<Span> spans;
  spans.reserve(file.entries.size() + 2);
  for (const WoffTableEntry& e : file.entries) {
    // Widened before adding: in 32 bits, offset 0xFFFFFFFC with length 8 would wrap to 4 and pass.
    if (uint64_t{e.offset} + e.comp_length > file_size) return Fail{Error::WoffTableOutsideFile};
    if (e.comp_length > e.orig_length) return Fail{Error::WoffCompLengthTooLarge};
    // With 10 compressed bytes, an origLength of 10319 passes and 10320 fails. An empty entry that
    // claims a nonzero origLength fails here too.
    if (e.compressed() && e.orig_length >= kMaxInflateRatio * e.comp_length) return Fail{Error::WoffInflatedLength};
    spans.push_back({e.offset, e.comp_length, Part::Table});
  }
  // A copy is sorted, which makes equal tags neighbours and leaves the entries in directory order.
  std::vector<Tag> tags;
  tags.reserve(file.entries.size());
  for (const WoffTableEntry& e : file.entries) tags.push_back(e.tag);
  std::sort(tags.begin(), tags.end());
  if (std::adjacent_find(tags.begin(), tags.end()) != tags.end()) return Fail{Error::DuplicateTable};

  // Passing this also proves that the sum fits in 32 bits, which plan_woff_sfnt relies on when it
  // narrows its offsets.
  if (h.total_sfnt_size != implied_sfnt_size(file)) return Fail{Error::WoffTotalSfntSizeMismatch};

  // With a length of 0 the offset is not looked at, whatever it holds.
  if (h.meta_length != 0) {
    if (uint64_t{h.meta_offset} + h.meta_length > file_size) return Fail{Error::WoffBlockOutsideFile};
    spans.push_back({h.meta_offset, h.meta_length, Part::Metadata});
  }
  if (h.priv_length != 0) {
    if (uint64_t{h.priv_offset} + h.priv_length > file_size) return Fail{Error::WoffBlockOutsideFile};
    spans.push_back({h.priv_offset, h.priv_length, Part::Private});
  }

  // In file order; a table of length 0 sorts before one that starts at the
  // same offset, so that neither overlaps the other.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  });
  // Starting after the directory makes a table that points into the header or directory an
  // overlap. One table gives 44 + 20 = 64.
  uint64_t end = kWoffHeaderSize + kWoffEntrySize * file.entries.size();  // of what came before
  Part last = Part::Table;
  for (const Span& s : spans) {
    if (s.offset % 4 != 0) return Fail{Error::WoffMisaligned};
    // If a table at 64 has 10 bytes, `end` is 74: a next start of 72 overlaps, 76 is right after
    // two zero bytes, and 80 leaves a gap of 6, which is_padding refuses.
    if (s.offset < end) return Fail{Error::WoffOverlap};
    if (s.part < last) return Fail{Error::WoffBlocksOutOfOrder};
    if (!is_padding(input, end, s.offset)) return Fail{Error::WoffExtraneousData};
    end = s.offset + s.length;
    last = s.part;
  }
  // The file ends with the last table's padding, or with the last block
  // (the metadata's padding is optional there).
  const uint64_t padded_end = padded(end);
  // The size comparisons stand before is_padding to keep its range inside the input. For an `end`
  // of 74, a last table needs a file of 76 bytes, metadata allows 74 to 76, and private data needs
  // exactly 74.
  const bool ends_right = last == Part::Table     ? file_size == padded_end && is_padding(input, end, padded_end)
                          : last == Part::Private ? file_size == end
                                                  : file_size <= padded_end && is_padding(input, end, file_size);
  if (!ends_right) return Fail{Error::WoffExtraneousData};
  return Ok{};
}

}  // namespace unwoff2
