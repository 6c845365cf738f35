// Where the blocks of a WOFF2 file lie: the header's lengths and offsets,
// read in full (the decoder keeps only what it builds the font from), and
// the layout of the compressed data, extended metadata and private data
// blocks that they describe.
#pragma once

#include <cstdint>
#include <span>

#include "base/problem.h"

namespace unwoff2 {

// The header's fields past signature, flavor and numTables, at their
// offsets in the 48-byte header.
struct Woff2HeaderBlocks {
  uint32_t length = 0;                 // length: the whole file
  uint16_t reserved = 0;               // reserved: 0
  uint32_t total_sfnt_size = 0;        // totalSfntSize: a hint
  uint32_t total_compressed_size = 0;  // totalCompressedSize: the Brotli stream of the font data
  uint16_t major_version = 0;          // majorVersion
  uint16_t minor_version = 0;          // minorVersion
  uint32_t meta_offset = 0;            // metaOffset
  uint32_t meta_length = 0;            // metaLength: the compressed metadata
  uint32_t meta_orig_length = 0;       // metaOrigLength: the metadata's XML
  uint32_t priv_offset = 0;            // privOffset
  uint32_t priv_length = 0;            // privLength
};

// The fields of a header that is known to be 48 bytes long.
Woff2HeaderBlocks read_woff2_header_blocks(std::span<const uint8_t> header);

// The byte ranges of the file that the header and the directories describe.
struct Woff2Ranges {
  std::span<const uint8_t> compressed_font_data;  // as much of it as the file holds
  std::span<const uint8_t> metadata;              // empty when absent or outside the file
  std::span<const uint8_t> private_data;          // likewise
  bool metadata_present = false;                  // metaLength is not 0
  bool metadata_inside = false;                   // and its range lies inside the file
  bool private_present = false;
  bool private_inside = false;
};

// `block_offset`: where the compressed data start, right after the
// directories.
Woff2Ranges woff2_ranges(std::span<const uint8_t> input, const Woff2HeaderBlocks& h, uint64_t block_offset);

// The problems of the layout: blocks in the order that the format sets
// (font data, metadata, private data), each where the one before ends,
// padded to 4 bytes with zeros where the format asks, nothing after the
// last and nothing outside the file. Extraneous bytes (padding that is not
// zero included) and ranges that overlap or leave the file are fatal, as
// user agents must refuse them; a block that is only out of its place or
// alignment, and padding after a metadata block that ends the file, are
// not.
void check_woff2_layout(std::span<const uint8_t> input, const Woff2HeaderBlocks& h, uint64_t block_offset,
                        Problems& problems);

}  // namespace unwoff2
