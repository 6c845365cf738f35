// Table data assembly: lays every table of the decompressed block into the
// output behind the header area, with its checksum and 4-byte padding, and
// rebuilds glyf and loca from a transformed glyf table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/byte_buffer.h"
#include "common/cpu.h"
#include "common/result.h"
#include "common/tag.h"
#include "lib/decode_error.h"
#include "woff2/table_directory/table_directory.h"

namespace unwoff2 {

// One table of the output.
struct TableRecord {
  Tag tag;                // as it stands in the table directory entry
  uint32_t checksum = 0;  // table_checksum of the bytes written, without padding
  uint32_t offset = 0;    // from the start of the output file
  uint32_t length = 0;    // without padding
  friend bool operator==(const TableRecord&, const TableRecord&) = default;
};

// The largest output, in bytes: record offsets and lengths are 32-bit.
inline constexpr uint64_t kMaxOutputSize = UINT32_MAX;

// The OpenType table checksum: the sum modulo 2^32 of the bytes read as
// big-endian 32-bit words, a last partial word filled with zeros on its right.
uint32_t table_checksum(std::span<const uint8_t> bytes);

// The same sum a portable way, and in AVX-512 (only where cpu_has_avx512()).
uint32_t table_checksum_portable(std::span<const uint8_t> bytes);
uint32_t table_checksum_avx512(std::span<const uint8_t> bytes);

// Which loca entry belongs to which glyf entry. Each glyf entry is paired
// with the loca entry right after it; when the whole directory has a single
// glyf and a single loca entry they pair wherever they stand.
class GlyfLocaPairing {
 public:
  explicit GlyfLocaPairing(std::span<const TableDirectoryEntry> entries);
  // The loca entry paired with the glyf entry at `glyf_index`, if any.
  std::optional<size_t> loca_for(size_t glyf_index) const;
  // The glyf entry paired with the loca entry at `loca_index`, if any.
  std::optional<size_t> glyf_for(size_t loca_index) const;

 private:
  std::span<const TableDirectoryEntry> entries_;
  std::optional<size_t> single_glyf_, single_loca_;
};

// Which directory entries make up which font. A single font is the whole
// directory; a collection lists each font's directory indices.
struct FontTables {
  bool collection = false;
  std::vector<std::span<const uint16_t>> fonts;  // collection only
};

// What write_tables can add to the output at most, from what the directory
// and the block prove; write_tables reserves it once, so that the table
// data are never moved.
uint64_t tables_size_bound(std::span<const TableDirectoryEntry> entries, std::span<const uint8_t> block);

// Appends every entry's table to `out` (whose size is a multiple of 4) and
// returns one record per directory entry: the record of entry j at position j,
// whatever order the data are laid out in. A transformed hmtx table is
// rebuilt last, against the glyf table of the fonts that list it.
Result<std::vector<TableRecord>, DecodeError> write_tables(std::span<const TableDirectoryEntry> entries,
                                                           std::span<const uint8_t> block, ByteBuffer& out,
                                                           const FontTables& fonts = {});

// Texts of the table assembly's failures.
namespace table_error_text {
inline constexpr std::string_view kMissingLoca = "missing loca table in the font";
inline constexpr std::string_view kGlyfLocaTransformMismatch =
    "glyf table and loca table have different transformations";
inline constexpr std::string_view kLocaWithoutGlyf = "loca table without glyf table";
inline constexpr std::string_view kTableOutOfBounds = "Table data lie outside the decompressed data";
inline constexpr std::string_view kTransformedHmtx = "transformed hmtx table";  // an Unsupported feature
inline constexpr std::string_view kHmtxWithoutFont = "transformed hmtx table used by no font";
inline constexpr std::string_view kHmtxSharedMismatch =
    "fonts that share a transformed hmtx table do not share its glyf, hhea and maxp";
inline constexpr std::string_view kHmtxMissingHhea = "missing hhea table for transformed hmtx";
inline constexpr std::string_view kHmtxMissingMaxp = "missing maxp table for transformed hmtx";
inline constexpr std::string_view kHmtxMissingGlyf = "missing glyf table for transformed hmtx";
inline constexpr std::string_view kHmtxMissingHead = "missing head table for transformed hmtx";
inline constexpr std::string_view kHmtxShortHhea = "hhea table too short for transformed hmtx";
inline constexpr std::string_view kHmtxShortMaxp = "maxp table too short for transformed hmtx";
inline constexpr std::string_view kHmtxShortHead = "head table too short for transformed hmtx";
}  // namespace table_error_text

}  // namespace unwoff2
