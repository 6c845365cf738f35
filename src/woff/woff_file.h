// The WOFF 1.0 container: its 44-byte header and its table directory, read
// as they stand, and the checks of their layout that a conforming user agent
// applies before it uses any table.
//
// Reading and checking are two steps, so that a caller that reports on a
// file (rather than decoding it) can read a damaged one and judge it itself.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/errors.h"
#include "base/result.h"
#include "base/tag.h"

namespace unwoff2 {

inline constexpr uint64_t kWoffHeaderSize = 44;
inline constexpr uint64_t kWoffEntrySize = 20;
inline constexpr Tag kWoffSignature("wOFF");

// Whether the bytes start with the WOFF 1.0 signature.
bool has_woff_signature(std::span<const uint8_t> input);

// Every field of the header, as stored.
struct WoffHeader {
  Tag flavor;  // the sfnt version of the font inside, unchecked
  uint32_t length = 0;
  uint16_t num_tables = 0;
  uint16_t reserved = 0;
  uint32_t total_sfnt_size = 0;
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
  uint32_t meta_offset = 0;
  uint32_t meta_length = 0;
  uint32_t meta_orig_length = 0;
  uint32_t priv_offset = 0;
  uint32_t priv_length = 0;
};

// One table directory entry, as stored.
struct WoffTableEntry {
  Tag tag;
  uint32_t offset = 0;       // from the start of the file
  uint32_t comp_length = 0;  // without padding
  uint32_t orig_length = 0;  // without padding
  uint32_t orig_checksum = 0;

  // Equal lengths mean that the table is stored as it is.
  bool compressed() const { return comp_length != orig_length; }
};

struct WoffFile {
  WoffHeader header;
  std::vector<WoffTableEntry> entries;  // in directory order
};

// Reads the header and the table directory. Fails only when the file is
// too short for them (TruncatedHeader, TableDirectoryTruncated) or does not
// carry the signature (InvalidMagicWord); nothing else is judged here.
Result<WoffFile, DecodeError> read_woff_file(std::span<const uint8_t> input);

// The most that deflate can expand: a zlib stream of n bytes inflates to
// fewer than kMaxInflateRatio * n. A table that claims more cannot
// decompress to its origLength, which is known before any memory is taken.
inline constexpr uint64_t kMaxInflateRatio = 1032;

// The sfnt size that the directory implies: the offset table, 16 bytes per
// table record, and every table padded to 4 bytes.
uint64_t implied_sfnt_size(const WoffFile& file);

// The checks of a conforming user agent, in this order; the first defect
// found is the result:
//  - the header: reserved is 0 (WoffReservedNotZero), length is the file's
//    size (WoffLengthMismatch), numTables is not 0 (NoTablesInFont);
//  - each entry in directory order: its bytes lie inside the file
//    (WoffTableOutsideFile), compLength is at most origLength
//    (WoffCompLengthTooLarge), a compressed table can inflate to its
//    origLength at all (WoffInflatedLength), no tag is listed twice
//    (DuplicateTable);
//  - totalSfntSize is implied_sfnt_size (WoffTotalSfntSizeMismatch);
//  - the metadata and private blocks, each present when its length is not
//    0, lie inside the file (WoffBlockOutsideFile);
//  - the layout, with every table and block in file order: each starts on a
//    4-byte boundary (WoffMisaligned), none overlaps what comes before it
//    (WoffOverlap), tables come first, then the metadata, then the private
//    data (WoffBlocksOutOfOrder), and nothing lies between or after them
//    but 0 to 3 zero bytes where the next start or a table's end is padded
//    to 4 bytes (WoffExtraneousData). The file ends where its last table's
//    padding ends, where the metadata ends (its padding, 0 to 3 zero bytes,
//    may be there or not) or where the private data end.
// The metadata is not decompressed and the private data are not read: a
// font's use never depends on them.
Status<DecodeError> check_woff_layout(const WoffFile& file, std::span<const uint8_t> input);

}  // namespace unwoff2
