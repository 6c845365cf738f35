#include "woff2/collection_directory.h"

#include <algorithm>

namespace unwoff2 {

uint64_t CollectionDirectory::calculate_header_size() const { return collection_header_size(fonts); }

Result<CollectionDirectory, DecodeError> read_collection_directory(ByteReader& reader, uint16_t num_tables) {
  if (reader.remaining() < 4) return Fail{Error::TruncatedCollectionHeader};
  CollectionDirectory dir;
  dir.version = reader.read_u32_unchecked();
  if (dir.version != CollectionDirectory::kVersion1 && dir.version != CollectionDirectory::kVersion2) {
    return Fail{Error::InvalidCollectionVersion};
  }
  std::optional<uint16_t> num_fonts = reader.read_255_uint16();
  if (!num_fonts) return Fail{Error::TruncatedCollectionHeader};
  // A collection of no fonts would decode to one that no font reader can
  // use and that encode refuses with the same error: its tables belong to
  // no font, so nothing of them could be encoded again.
  if (*num_fonts == 0) return Fail{Error::CollectionWithoutFonts};

  // Each font takes at least 6 bytes, so the input bounds what is reserved.
  dir.fonts.reserve(std::min<uint64_t>(*num_fonts, reader.remaining() / 6));
  for (uint32_t f = 0; f < *num_fonts; ++f) {
    std::optional<uint16_t> font_num_tables = reader.read_255_uint16();
    if (!font_num_tables) return Fail{Error::TruncatedCollectionHeader};
    if (*font_num_tables == 0) return Fail{Error::NoTablesInFont};
    std::optional<Tag> flavor = reader.read_tag();
    if (!flavor) return Fail{Error::TruncatedCollectionHeader};

    CollectionFontEntry font;
    font.flavor = *flavor;
    font.table_indices.reserve(std::min<uint64_t>(*font_num_tables, reader.remaining()));
    for (uint32_t t = 0; t < *font_num_tables; ++t) {
      std::optional<uint16_t> index = reader.read_255_uint16();
      if (!index) return Fail{Error::TruncatedCollectionHeader};
      if (*index >= num_tables) return Fail{Error::InvalidTableIndex};
      font.table_indices.push_back(*index);
    }
    dir.fonts.push_back(std::move(font));
  }
  return dir;
}


}  // namespace unwoff2
