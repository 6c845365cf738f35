// The WOFF2 table directory: where each table lies in the decompressed block.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "base/tag.h"
#include "base/errors.h"
#include "base/byte_reader.h"

namespace unwoff2 {

// The Known Table Tags of WOFF2, by the index in the low six bits of an
// entry's flags; index 63 means that four explicit tag bytes follow.
inline constexpr std::array<Tag, 63> kKnownTags = {
    Tag("cmap"), Tag("head"), Tag("hhea"), Tag("hmtx"), Tag("maxp"), Tag("name"), Tag("OS/2"),
    Tag("post"), Tag("cvt "), Tag("fpgm"), Tag("glyf"), Tag("loca"), Tag("prep"), Tag("CFF "),
    Tag("VORG"), Tag("EBDT"), Tag("EBLC"), Tag("gasp"), Tag("hdmx"), Tag("kern"), Tag("LTSH"),
    Tag("PCLT"), Tag("VDMX"), Tag("vhea"), Tag("vmtx"), Tag("BASE"), Tag("GDEF"), Tag("GPOS"),
    Tag("GSUB"), Tag("EBSC"), Tag("JSTF"), Tag("MATH"), Tag("CBDT"), Tag("CBLC"), Tag("COLR"),
    Tag("CPAL"), Tag("SVG "), Tag("sbix"), Tag("acnt"), Tag("avar"), Tag("bdat"), Tag("bloc"),
    Tag("bsln"), Tag("cvar"), Tag("fdsc"), Tag("feat"), Tag("fmtx"), Tag("fvar"), Tag("gvar"),
    Tag("hsty"), Tag("just"), Tag("lcar"), Tag("mort"), Tag("morx"), Tag("opbd"), Tag("prop"),
    Tag("trak"), Tag("Zapf"), Tag("Silf"), Tag("Glat"), Tag("Gloc"), Tag("Feat"), Tag("Sill")};
static_assert(kKnownTags[10] == tags::kGlyf && kKnownTags[11] == tags::kLoca);
static_assert(kKnownTags[1] == tags::kHead && kKnownTags[3] == tags::kHmtx);
static_assert(kKnownTags[62] == Tag("Sill"));

// The index that stands for four explicit tag bytes in an entry's flags.
inline constexpr uint8_t kExplicitTagIndex = 63;

// The index of `tag` in kKnownTags (what an encoder must write for a tag
// that has one), or kExplicitTagIndex for any other tag.
constexpr uint8_t known_tag_index(Tag tag) {
  for (uint8_t i = 0; i < kKnownTags.size(); ++i) {
    if (kKnownTags[i] == tag) return i;
  }
  return kExplicitTagIndex;
}
static_assert(known_tag_index(Tag("glyf")) == 10 && known_tag_index(Tag("DSIG")) == kExplicitTagIndex);

struct TableDirectoryEntry {
  Tag tag;                        // from the known-tag index, or the explicit four bytes
  uint32_t orig_length = 0;       // origLength
  uint32_t length = 0;            // bytes in the decompressed block: transformLength when transformed, else origLength
  uint32_t offset = 0;            // start in the decompressed block; entries lie back to back
  bool transformed = false;       // the entry carried a transformLength
  uint8_t transform_version = 0;  // bits 6 and 7 of flags
};

struct TableDirectory {
  std::vector<TableDirectoryEntry> entries;  // in file order
  uint32_t total_length = 0;                 // sum of every entry's length: the decompressed block's size
};

// Reads num_tables entries from where the header ended.
Result<TableDirectory, DecodeError> read_table_directory(ByteReader& reader, uint16_t num_tables);

}  // namespace unwoff2
