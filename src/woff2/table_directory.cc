#include "woff2/table_directory.h"

namespace unwoff2 {

namespace {

// Only a number cut off by the end of the input is a truncated directory.
Error from_base128(Base128Error e) {
  return e == Base128Error::Truncated ? Error::TableDirectoryTruncated : Error::InvalidNumericValue;
}

// The low six bits of an entry's flags index the known tags
// (kExplicitTagIndex: four tag bytes follow); the high two hold the
// transform version.
constexpr uint8_t kTagIndexMask = 0x3F;
constexpr int kTransformVersionShift = 6;

}  // namespace

Result<TableDirectory, DecodeError> read_table_directory(ByteReader& reader, uint16_t num_tables) {
  TableDirectory dir;
  dir.entries.reserve(num_tables);
  uint64_t running_offset = 0;
  for (uint32_t i = 0; i < num_tables; ++i) {
    std::optional<uint8_t> flags = reader.read_u8();
    if (!flags) return Fail{Error::TableDirectoryTruncated};

    TableDirectoryEntry entry;
    uint8_t index = *flags & kTagIndexMask;
    if (index == kExplicitTagIndex) {
      std::optional<Tag> tag = reader.read_tag();
      if (!tag) return Fail{Error::TableDirectoryTruncated};
      entry.tag = *tag;
    } else {
      entry.tag = kKnownTags[index];
    }

    Result<uint32_t, Base128Error> orig_length = reader.read_uint_base128();
    if (!orig_length) return Fail{from_base128(orig_length.error())};
    entry.orig_length = *orig_length;

    // The null transform is version 3 for glyf and loca, version 0 for the rest.
    entry.transform_version = static_cast<uint8_t>(*flags >> kTransformVersionShift);
    bool glyf_or_loca = entry.tag == tags::kGlyf || entry.tag == tags::kLoca;
    entry.transformed = glyf_or_loca ? entry.transform_version != 3 : entry.transform_version != 0;

    if (entry.transformed) {
      Result<uint32_t, Base128Error> transform_length = reader.read_uint_base128();
      if (!transform_length) return Fail{from_base128(transform_length.error())};
      entry.length = *transform_length;
    } else {
      entry.length = entry.orig_length;
    }

    entry.offset = static_cast<uint32_t>(running_offset);
    running_offset += entry.length;
    dir.entries.push_back(entry);
  }
  // Offsets into the block are 32-bit; a directory whose tables add up to
  // 4 GiB or more describes no block that a font could come from. Tested
  // after the loop so that a directory cut short still reports that first.
  if (running_offset > UINT32_MAX) return Fail{Error::TableDataTooLarge};
  dir.total_length = static_cast<uint32_t>(running_offset);
  return dir;
}

}  // namespace unwoff2
