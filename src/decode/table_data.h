// Table data assembly: lays every table of the decompressed block into the
// output behind the header area, with its checksum and 4-byte padding,
// rebuilding glyf and loca from a transformed glyf table and hmtx from a
// transformed hmtx table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "decode/output_limit.h"
#include "decode/stored_tables.h"
#include "sfnt/table_record.h"
#include "woff2/collection_directory.h"
#include "woff2/table_directory.h"

namespace unwoff2 {

// Appends every entry's table to `out` (whose size is a multiple of 4) and
// returns one record per directory entry: the record of entry j at position j,
// whatever order the data are laid out in. A transformed hmtx table is
// rebuilt last, against the glyf table of the fonts that list it (those of
// `collection`, or the whole directory when it is null). An output that
// would grow past `limit` fails with the limit's error.
Result<std::vector<TableRecord>, DecodeError> write_tables(std::span<const TableDirectoryEntry> entries,
                                                           std::span<const uint8_t> block, ByteBuffer& out,
                                                           const CollectionDirectory* collection = nullptr,
                                                           OutputLimit limit = {});

// The same, from a block that a TablePlacer laid out in `out` as it came:
// `out` holds the header area, and its capacity the placed tables behind it.
Result<std::vector<TableRecord>, DecodeError> write_tables(std::span<const TableDirectoryEntry> entries,
                                                           const StoredTables& stored, ByteBuffer& out,
                                                           const CollectionDirectory* collection = nullptr,
                                                           OutputLimit limit = {});

}  // namespace unwoff2
