// The WOFF2 header and table directory: what the file is, which flavor it
// carries, and where each table lies in the decompressed block.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/tag.h"
#include "lib/decode_error.h"
#include "woff2/byte_reader.h"

namespace unwoff2 {

inline constexpr uint64_t kWoff2HeaderSize = 48;
inline constexpr Tag kWoff2Signature("wOF2");

// The header fields that later stages use. The file length, reserved field,
// compressed size, versions and the metadata and private blocks are read and
// ignored: the output is built from the directories and the data alone.
struct Woff2Header {
  Tag flavor;                // 00 01 00 00, "OTTO" or "ttcf"
  uint16_t num_tables = 0;   // numTables: entries in the table directory
  uint32_t total_sfnt_size;  // totalSfntSize: a size hint only, never trusted
};

enum class HeaderReason : uint8_t { TruncatedHeader, InvalidMagicWord };

constexpr std::string_view text(HeaderReason r) {
  switch (r) {
    case HeaderReason::TruncatedHeader: return "Truncated header";
    case HeaderReason::InvalidMagicWord: return "Invalid magic word";
  }
  return {};
}

// Reads the 48-byte header from a reader at position 0.
Result<Woff2Header, DecodeError> read_header(ByteReader& reader);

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

enum class DirectoryReason : uint8_t {
  TableDirectoryTruncated,
  InvalidNumericValue,
  TooLarge,  // the lengths add up to 4 GiB or more
};

constexpr std::string_view text(DirectoryReason r) {
  switch (r) {
    case DirectoryReason::TableDirectoryTruncated: return "Table Directory truncated";
    case DirectoryReason::InvalidNumericValue: return "Invalid numeric value";
    case DirectoryReason::TooLarge: return "Table data exceed 4 GiB";
  }
  return {};
}

// Reads num_tables entries from where the header ended.
Result<TableDirectory, DecodeError> read_table_directory(ByteReader& reader, uint16_t num_tables);

}  // namespace unwoff2
