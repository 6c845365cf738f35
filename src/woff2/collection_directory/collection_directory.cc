/*
 * Takes a collection's directory from input to output: reads it, checks that a font with a glyf
 * table also lists the loca paired with it, and writes the collection header followed by one
 * offset table per font. Indices are checked against num_tables only while reading. The later
 * steps use them unchecked, so entries and records must both hold an element for every index and
 * follow the table directory's order.
 */
#include "woff2/collection_directory/collection_directory.h"

#include <algorithm>

namespace unwoff2 {

namespace {

Fail<DecodeError> fail(CollectionReason r) { return Fail{DecodeError::invalid(text(r))}; }

}  // namespace

uint64_t CollectionDirectory::calculate_header_size() const {
  uint64_t size = 12;
  // The qualifier is needed: inside this member, the plain name would find the member itself, not
  // the free function.
  for (const CollectionFontEntry& font : fonts) size += 4 + unwoff2::calculate_header_size(font.table_indices.size());
  return size;
}

Result<CollectionDirectory, DecodeError> read_collection_directory(ByteReader& reader, uint16_t num_tables) {
  if (reader.remaining() < 4) return fail(CollectionReason::TruncatedCollectionHeader);
  CollectionDirectory dir;
  dir.version = *reader.read_u32();
  if (dir.version != CollectionDirectory::kVersion1 && dir.version != CollectionDirectory::kVersion2) {
    return fail(CollectionReason::InvalidCollectionVersion);
  }
  std::optional<uint16_t> num_fonts = reader.read_255_uint16();
  if (!num_fonts) return fail(CollectionReason::TruncatedCollectionHeader);

  // Each font takes at least 6 bytes, so the input bounds what is reserved.
  dir.fonts.reserve(std::min<uint64_t>(*num_fonts, reader.remaining() / 6));
  for (uint32_t f = 0; f < *num_fonts; ++f) {
    std::optional<uint16_t> font_num_tables = reader.read_255_uint16();
    if (!font_num_tables) return fail(CollectionReason::TruncatedCollectionHeader);
    if (*font_num_tables == 0) return fail(CollectionReason::NoTablesInFont);
    std::optional<Tag> flavor = reader.read_tag();
    if (!flavor) return fail(CollectionReason::TruncatedCollectionHeader);

    CollectionFontEntry font;
    font.flavor = *flavor;
    font.table_indices.reserve(std::min<uint64_t>(*font_num_tables, reader.remaining()));
    for (uint32_t t = 0; t < *font_num_tables; ++t) {
      std::optional<uint16_t> index = reader.read_255_uint16();
      if (!index) return fail(CollectionReason::TruncatedCollectionHeader);
      // With 10 tables, index 9 passes and 10 fails.
      if (*index >= num_tables) return fail(CollectionReason::InvalidTableIndex);
      font.table_indices.push_back(*index);
    }
    dir.fonts.push_back(std::move(font));
  }
  return dir;
}

Status<DecodeError> check_collection_glyf_pairs(const CollectionDirectory& collection,
                                                std::span<const TableDirectoryEntry> entries) {
  const GlyfLocaPairing pairing(entries);
  // listed_by[j] == f + 1 when font f lists entry j: one pass per font over
  // its own indices, however many fonts and entries there are.
  std::vector<uint32_t> listed_by(entries.size(), 0);
  for (uint32_t f = 0; f < collection.fonts.size(); ++f) {
    const std::vector<uint16_t>& indices = collection.fonts[f].table_indices;
    // All marks are set before the check, since a loca may be listed after its glyf. Marks of
    // earlier fonts need no clearing: if font 0 marked an entry with 1, font 1 looks for 2 and
    // doesn't take it as its own. The + 1 keeps 0 for entries that no font has listed.
    for (uint16_t index : indices) listed_by[index] = f + 1;
    for (uint16_t index : indices) {
      if (entries[index].tag != tags::kGlyf) continue;
      std::optional<size_t> loca = pairing.loca_for(index);
      if (!loca || listed_by[*loca] != f + 1) return Fail{DecodeError::invalid(table_error_text::kMissingLoca)};
    }
  }
  return Ok{};
}

void write_collection_header(const CollectionDirectory& collection, std::span<const TableRecord> records,
                             HeaderWindow& window) {
  window.write_tag(flavors::kCollection);
  // A 2.0 header would have three more DSIG fields after the offsets, which the offsets computed
  // below leave no room for.
  window.write_u32(CollectionDirectory::kVersion1);
  window.write_u32(static_cast<uint32_t>(collection.fonts.size()));

  // The first offset table follows the list of offsets: for 2 fonts, at 12 + 8 = 20.
  uint64_t offset = 12 + 4 * uint64_t{collection.fonts.size()};
  for (const CollectionFontEntry& font : collection.fonts) {
    window.write_u32(static_cast<uint32_t>(offset));
    // This must equal what write_into emits for the font below, in the same font order, or later
    // offsets miss their tables.
    offset += calculate_header_size(font.table_indices.size());
  }
  for (const CollectionFontEntry& font : collection.fonts) {
    std::vector<TableRecord> font_records;
    font_records.reserve(font.table_indices.size());
    // Record offsets count from the start of the file, so fonts that share a table can each carry
    // a copy of its record.
    for (uint16_t index : font.table_indices) font_records.push_back(records[index]);
    SfntHeader::from_records(font.flavor, std::move(font_records)).write_into(window);
  }
}

}  // namespace unwoff2
