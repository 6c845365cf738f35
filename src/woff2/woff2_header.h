// The WOFF2 header: what the file is and which flavor it carries.
#pragma once

#include <cstdint>

#include "base/byte_reader.h"
#include "base/errors.h"
#include "base/result.h"
#include "base/tag.h"

namespace unwoff2 {

inline constexpr uint64_t kWoff2HeaderSize = 48;
inline constexpr Tag kWoff2Signature("wOF2");

// The header fields that later stages use. The file length, reserved field,
// totalSfntSize (a size hint, never trusted), compressed size, versions and the metadata and private blocks are read and
// ignored: the output is built from the directories and the data alone.
struct Woff2Header {
  Tag flavor;                // 00 01 00 00, "OTTO" or "ttcf"
  uint16_t num_tables = 0;   // numTables: entries in the table directory
};

// Reads the 48-byte header from a reader at position 0.
Result<Woff2Header, DecodeError> read_header(ByteReader& reader);

}  // namespace unwoff2
