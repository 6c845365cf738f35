#include "woff2/table_directory/table_directory.h"

namespace unwoff2 {

namespace {

DecodeError to_error(HeaderReason r) { return DecodeError::invalid(text(r)); }
DecodeError to_error(DirectoryReason r) { return DecodeError::invalid(text(r)); }

// Only a number cut off by the end of the input is a truncated directory.
DirectoryReason from_base128(Base128Error e) {
  return e == Base128Error::Truncated ? DirectoryReason::TableDirectoryTruncated
                                      : DirectoryReason::InvalidNumericValue;
}

constexpr uint8_t kExplicitTagIndex = 63;

}  // namespace

Result<Woff2Header, DecodeError> read_header(ByteReader& reader) {
  if (reader.remaining() < kWoff2HeaderSize) return Fail{to_error(HeaderReason::TruncatedHeader)};
  // All 48 bytes are present, so none of these reads can fail.
  Tag signature = *reader.read_tag();
  Woff2Header header;
  header.flavor = *reader.read_tag();
  (void)reader.read_u32();  // length: not checked against the input
  header.num_tables = *reader.read_u16();
  (void)reader.read_u16();  // reserved: any value is accepted
  header.total_sfnt_size = *reader.read_u32();
  (void)reader.read_u32();  // totalCompressedSize: the Brotli stream ends where it ends
  (void)reader.read_u16();  // majorVersion
  (void)reader.read_u16();  // minorVersion
  (void)reader.read_u32();  // metaOffset
  (void)reader.read_u32();  // metaLength
  (void)reader.read_u32();  // metaOrigLength
  (void)reader.read_u32();  // privOffset
  (void)reader.read_u32();  // privLength

  // The signature is tested first: a file wrong in both reports the signature.
  if (signature != kWoff2Signature) return Fail{to_error(HeaderReason::InvalidMagicWord)};
  // Strict on purpose: the TrueType flavor spelled "true" is refused too.
  if (header.flavor != flavors::kTrueType && header.flavor != flavors::kCff &&
      header.flavor != flavors::kCollection) {
    return Fail{DecodeError::invalid(error_text::kInvalidFontFlavor)};
  }
  return header;
}

Result<TableDirectory, DecodeError> read_table_directory(ByteReader& reader, uint16_t num_tables) {
  TableDirectory dir;
  dir.entries.reserve(num_tables);
  uint64_t running_offset = 0;
  for (uint32_t i = 0; i < num_tables; ++i) {
    std::optional<uint8_t> flags = reader.read_u8();
    if (!flags) return Fail{to_error(DirectoryReason::TableDirectoryTruncated)};

    TableDirectoryEntry entry;
    uint8_t index = *flags & 0x3F;
    if (index == kExplicitTagIndex) {
      std::optional<Tag> tag = reader.read_tag();
      if (!tag) return Fail{to_error(DirectoryReason::TableDirectoryTruncated)};
      entry.tag = *tag;
    } else {
      entry.tag = kKnownTags[index];
    }

    Result<uint32_t, Base128Error> orig_length = reader.read_uint_base128();
    if (!orig_length) return Fail{to_error(from_base128(orig_length.error()))};
    entry.orig_length = *orig_length;

    // The null transform is version 3 for glyf and loca, version 0 for the rest.
    entry.transform_version = static_cast<uint8_t>(*flags >> 6);
    bool glyf_or_loca = entry.tag == tags::kGlyf || entry.tag == tags::kLoca;
    entry.transformed = glyf_or_loca ? entry.transform_version != 3 : entry.transform_version != 0;

    if (entry.transformed) {
      Result<uint32_t, Base128Error> transform_length = reader.read_uint_base128();
      if (!transform_length) return Fail{to_error(from_base128(transform_length.error()))};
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
  if (running_offset > UINT32_MAX) return Fail{to_error(DirectoryReason::TooLarge)};
  dir.total_length = static_cast<uint32_t>(running_offset);
  return dir;
}

}  // namespace unwoff2
