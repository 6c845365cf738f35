/*
 * Picks a reader by the first four bytes of the input and turns what it parsed into one FileInfo.
 * The three readers share a pattern: parse, return at the first error, copy the directory entries
 * into info.tables, and describe each font as a list of indices into that vector. Entries are only
 * ever appended, so an index taken along the way stays right.
 */
#include "inspect/file_info.h"

#include <map>
#include <tuple>
#include <utility>

#include "decode/decode_stages.h"
#include "sfnt/sfnt_reader.h"

namespace unwoff2 {

namespace {

Result<FileInfo, DecodeError> inspect_woff2(std::span<const uint8_t> input) {
  Result<Woff2Directories, DecodeError> d = read_directories(input);
  if (!d) return Fail{std::move(d).error()};
  FileInfo info;
  info.format = FileFormat::Woff2;
  info.flavor = d->header.flavor;
  // first(48) is undefined on a shorter span, so this has to stay behind the successful
  // read_directories.
  info.woff2 = read_woff2_header_blocks(input.first(48));
  info.ranges = woff2_ranges(input, info.woff2, d->block_offset);
  // An absent block passes whatever its inside flag says. A FileInfo returned from here thus never
  // has a block that is present but outside the file.
  if ((info.ranges.metadata_present && !info.ranges.metadata_inside) ||
      (info.ranges.private_present && !info.ranges.private_inside)) {
    return Fail{Error::ExtendedBlockOutsideFile};
  }
  for (const TableDirectoryEntry& e : d->directory.entries) {
    TableInfo t;
    t.tag = e.tag;
    t.transform_version = e.transform_version;
    t.transformed = e.transformed;
    t.orig_length = e.orig_length;
    // Stays empty for an untransformed table, which is how the JSON writer knows to leave the key
    // out.
    if (e.transformed) t.transform_length = e.length;
    info.tables.push_back(t);
  }
  if (d->collection) {
    info.collection_version = d->collection->version;
    for (const CollectionFontEntry& f : d->collection->fonts) {
      info.fonts.push_back(FontInfo{f.flavor, std::vector<uint32_t>(f.table_indices.begin(), f.table_indices.end())});
    }
  } else {
    FontInfo font{d->header.flavor, {}};
    // Without a collection the one font owns the whole directory: 3 tables give the indices 0, 1,
    // 2.
    for (uint32_t i = 0; i < info.tables.size(); ++i) font.table_indices.push_back(i);
    info.fonts.push_back(std::move(font));
  }
  return info;
}

Result<FileInfo, DecodeError> inspect_woff(std::span<const uint8_t> input) {
  Result<WoffFile, DecodeError> file = read_woff_file(input);
  if (!file) return Fail{std::move(file).error()};
  // Has to come before the subspan calls below, which are undefined for a range that runs past the
  // input.
  Status<DecodeError> layout = check_woff_layout(*file, input);
  if (!layout) return Fail{std::move(layout).error()};
  FileInfo info;
  info.format = FileFormat::Woff;
  info.flavor = file->header.flavor;
  info.woff = file->header;
  const WoffHeader& h = file->header;
  // Inside the file, as the layout check holds them.
  info.ranges.metadata_present = info.ranges.metadata_inside = h.meta_length != 0;
  info.ranges.private_present = info.ranges.private_inside = h.priv_length != 0;
  // A block of length 0 keeps its default range, and its offset is not looked at.
  if (h.meta_length != 0) info.ranges.metadata = input.subspan(h.meta_offset, h.meta_length);
  if (h.priv_length != 0) info.ranges.private_data = input.subspan(h.priv_offset, h.priv_length);
  FontInfo font{h.flavor, {}};
  for (const WoffTableEntry& e : file->entries) {
    TableInfo t;
    t.tag = e.tag;
    t.orig_length = e.orig_length;
    t.comp_length = e.comp_length;
    t.offset = e.offset;
    t.orig_checksum = e.orig_checksum;
    // Taken before the push, so the current size is the index that the entry is about to get.
    font.table_indices.push_back(static_cast<uint32_t>(info.tables.size()));
    info.tables.push_back(t);
  }
  info.fonts.push_back(std::move(font));
  return info;
}

Result<FileInfo, DecodeError> inspect_sfnt(std::span<const uint8_t> input) {
  Result<SfntFile, Error> file = read_sfnt_file(input);
  if (!file) return Fail{file.error()};
  FileInfo info;
  info.format = file->collection ? FileFormat::Collection : FileFormat::Sfnt;
  // A collection reports its own tag here, while each of its fonts keeps its version in FontInfo.
  info.flavor = file->collection ? flavors::kCollection : file->fonts[0].sfnt_version;
  info.collection_version = file->collection_version;
  // A table that several fonts of a collection list (the same tag over the
  // same bytes) is listed once. A single font's records are listed as they
  // are, each one, even where two of them share their bytes.
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> index_of;
  for (const SfntFont& f : file->fonts) {
    FontInfo font{f.sfnt_version, {}};
    for (const SfntTableRecord& r : f.records) {
      uint32_t index = static_cast<uint32_t>(info.tables.size());
      bool added = true;
      if (file->collection) {
        // The first record with a key decides the index, and its checksum is the one kept, as the
        // checksum is not part of the key. If font 0 lists A and B, and font 1 lists A and C, then
        // A gets 0, B 1, the second A finds 0 and adds nothing, and C gets 2, so font 1 holds 0,
        // 2.
        const auto [it, inserted] = index_of.try_emplace({r.tag.as_u32(), r.offset, r.length}, index);
        index = it->second;
        added = inserted;
      }
      if (added) {
        TableInfo t;
        t.tag = r.tag;
        t.checksum = r.checksum;
        t.offset = r.offset;
        t.length = r.length;
        info.tables.push_back(t);
      }
      font.table_indices.push_back(index);
    }
    info.fonts.push_back(std::move(font));
  }
  return info;
}

}  // namespace

Result<FileInfo, DecodeError> inspect_file(std::span<const uint8_t> input) {
  if (has_woff_signature(input)) return inspect_woff(input);
  // The size test must come first, as indexing a span has no defined result past its end.
  if (input.size() >= 4 && Tag(std::array<uint8_t, 4>{input[0], input[1], input[2], input[3]}) == kWoff2Signature) {
    return inspect_woff2(input);
  }
  if (input.size() >= 4) {
    const Tag version(std::array<uint8_t, 4>{input[0], input[1], input[2], input[3]});
    if (version == flavors::kTrueType || version == flavors::kCff || version == flavors::kAppleTrueType ||
        version == flavors::kCollection) {
      return inspect_sfnt(input);
    }
  }
  // Neither: it fails as decoding fails on it.
  return inspect_woff2(input);
}

}  // namespace unwoff2
