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
#include "decode/table_plan.h"
#include "sfnt/table_record.h"

namespace unwoff2 {

// Runs the plan's steps: appends their tables to `out` (whose size is a
// multiple of 4) from where `stored` finds their stored bytes, and returns
// one record per directory entry: the record of entry j at position j,
// whatever order the data are laid out in. The transformed hmtx tables are
// rebuilt last, against the glyf table of the fonts that list them (those
// of the plan's collection, or the whole directory for a single font); then
// a collection whose fonts list a glyf without its loca is refused, and each
// head's indexToLocFormat made to name the loca its fonts read. An output
// that would grow past `limit` fails with the limit's error.
Result<std::vector<TableRecord>, DecodeError> write_tables(const TablePlan& plan, const StoredTables& stored,
                                                           ByteBuffer& out, OutputLimit limit = {});

}  // namespace unwoff2
