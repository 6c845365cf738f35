#include "sfnt/sfnt_reader.h"

#include <algorithm>

#include "base/byte_reader.h"

namespace unwoff2 {

namespace {

constexpr uint64_t kOffsetTableSize = 12;  // sfntVersion, numTables, searchRange, entrySelector, rangeShift
constexpr uint64_t kTableRecordSize = 16;  // tag, checksum, offset, length
constexpr uint64_t kTtcHeaderSize = 12;    // ttcTag, majorVersion, minorVersion, numFonts
constexpr uint32_t kTtcVersion1 = 0x00010000;
constexpr uint32_t kTtcVersion2 = 0x00020000;

bool is_single_font_version(Tag v) {
  return v == flavors::kTrueType || v == flavors::kAppleTrueType || v == flavors::kCff;
}

// The offset table at `offset`; searchRange, entrySelector and rangeShift
// are read past: nothing in the encoder relies on them.
Result<SfntFont, Error> read_offset_table(std::span<const uint8_t> input, uint64_t offset) {
  if (offset > input.size() || input.size() - offset < kOffsetTableSize) {
    return Fail{offset == 0 ? Error::FontHeaderTruncated : Error::FontDirectoryPastEnd};
  }
  ByteReader reader(input.subspan(static_cast<size_t>(offset)));
  SfntFont font;
  font.sfnt_version = *reader.read_tag();
  const uint16_t num_tables = *reader.read_u16();
  (void)reader.read_bytes(6);  // searchRange, entrySelector, rangeShift
  if (reader.remaining() < kTableRecordSize * num_tables) return Fail{Error::FontDirectoryPastEnd};

  font.records.reserve(num_tables);
  for (uint32_t i = 0; i < num_tables; ++i) {
    SfntTableRecord r;
    r.tag = *reader.read_tag();
    r.checksum = *reader.read_u32();
    r.offset = *reader.read_u32();
    r.length = *reader.read_u32();
    if (uint64_t{r.offset} + r.length > input.size()) return Fail{Error::TableOutsideFile};
    font.records.push_back(r);
  }

  std::vector<Tag> tags;
  tags.reserve(font.records.size());
  for (const SfntTableRecord& r : font.records) tags.push_back(r.tag);
  std::sort(tags.begin(), tags.end());
  if (std::adjacent_find(tags.begin(), tags.end()) != tags.end()) return Fail{Error::DuplicateTable};
  return font;
}

}  // namespace

Result<SfntFile, Error> read_sfnt_file(std::span<const uint8_t> input) {
  ByteReader reader(input);
  std::optional<Tag> first = reader.read_tag();
  if (!first) return Fail{Error::FontHeaderTruncated};

  SfntFile file;
  if (is_single_font_version(*first)) {
    Result<SfntFont, Error> font = read_offset_table(input, 0);
    if (!font) return Fail{font.error()};
    file.fonts.push_back(std::move(*font));
    return file;
  }
  if (*first != flavors::kCollection) return Fail{Error::UnknownFontFormat};

  if (input.size() < kTtcHeaderSize) return Fail{Error::FontHeaderTruncated};
  file.collection = true;
  file.collection_version = *reader.read_u32();
  if (file.collection_version != kTtcVersion1 && file.collection_version != kTtcVersion2) {
    return Fail{Error::FontCollectionVersion};
  }
  const uint32_t num_fonts = *reader.read_u32();
  if (num_fonts == 0) return Fail{Error::CollectionWithoutFonts};
  if (reader.remaining() / 4 < num_fonts) return Fail{Error::FontDirectoryPastEnd};
  // Version 2.0 adds ulDsigTag, ulDsigLength and ulDsigOffset after the
  // offsets; they describe the DSIG table, which the encoder drops.

  // Each font's offset table and records take bytes of their own in the
  // input: fonts that point at one offset table would let a small input
  // claim a directory far larger than itself.
  uint64_t directory_bytes = kTtcHeaderSize + 4 * uint64_t{num_fonts};
  file.fonts.reserve(num_fonts);
  for (uint32_t i = 0; i < num_fonts; ++i) {
    const uint32_t offset = *reader.read_u32();
    Result<SfntFont, Error> font = read_offset_table(input, offset);
    if (!font) return Fail{font.error() == Error::FontHeaderTruncated ? Error::FontDirectoryPastEnd
                                                                          : font.error()};
    directory_bytes += kOffsetTableSize + kTableRecordSize * font->records.size();
    if (directory_bytes > input.size()) return Fail{Error::FontsOverlap};
    file.fonts.push_back(std::move(*font));
  }
  return file;
}

}  // namespace unwoff2
