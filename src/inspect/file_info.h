// inspect: what a font file holds, read from its headers and directories
// alone. No table is decompressed or rebuilt; the metadata block is only
// located (decompressing it is the caller's, as it needs Brotli).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/errors.h"
#include "base/result.h"
#include "base/tag.h"
#include "inspect/woff2_layout.h"
#include "woff/woff_file.h"

namespace unwoff2 {

enum class FileFormat : uint8_t { Woff2, Woff, Sfnt, Collection };

// One table as the file lists it. WOFF2 files fill the first group of
// fields, WOFF 1.0 files the second, sfnt fonts and collections the third.
struct TableInfo {
  Tag tag;
  // WOFF2: its directory entry.
  uint8_t transform_version = 0;            // bits 6 and 7 of flags
  bool transformed = false;                 // stored transformed, with a transformLength
  uint32_t orig_length = 0;                 // origLength
  std::optional<uint32_t> transform_length; // transformLength, where transformed
  // WOFF 1.0: its directory entry (and origLength above).
  uint32_t comp_length = 0;
  uint32_t orig_checksum = 0;
  // sfnt: its table record.
  uint32_t checksum = 0;
  uint32_t offset = 0;  // from the start of the file (WOFF 1.0 too)
  uint32_t length = 0;
};

struct FontInfo {
  Tag flavor;                         // the font's sfnt version
  std::vector<uint32_t> table_indices;  // into FileInfo::tables, in the font's own order
};

struct FileInfo {
  FileFormat format = FileFormat::Woff2;
  Tag flavor;  // the header's flavor (WOFF2), sfnt version (sfnt) or "ttcf"
  // The tables in file order: a WOFF2 file's directory; a font's records;
  // for a collection every distinct table (by tag, offset and length), in the
  // order the fonts first list them.
  std::vector<TableInfo> tables;
  std::vector<FontInfo> fonts;      // one for a single font
  uint32_t collection_version = 0;  // collections: the collection header's version
  Woff2HeaderBlocks woff2;          // WOFF2: the header's lengths and offsets
  WoffHeader woff;                  // WOFF 1.0: its header
  Woff2Ranges ranges;               // WOFF2 and WOFF 1.0: where the metadata and private blocks lie in the input
};

// Reads a WOFF2 or WOFF 1.0 file, an sfnt font or a TrueType collection.
// The checks are those that decoding (WOFF2, WOFF 1.0: its whole layout) or
// encoding (sfnt) makes of the same bytes, with their errors; besides, a
// WOFF2 file's metadata and private blocks must lie inside the file
// (ExtendedBlockOutsideFile).
Result<FileInfo, DecodeError> inspect_file(std::span<const uint8_t> input);

}  // namespace unwoff2
