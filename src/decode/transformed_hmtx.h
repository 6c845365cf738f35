// Rebuilding the transformed hmtx tables of a font or collection, against
// the glyf, loca, hhea, maxp (and head) of the fonts that list them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "decode/glyf_loca_pairing.h"
#include "decode/output_limit.h"
#include "decode/stored_tables.h"
#include "sfnt/table_record.h"
#include "woff2/collection_directory.h"
#include "woff2/table_directory.h"

namespace unwoff2 {

// Rebuilds the transformed hmtx entries, after every other table is
// written (their records are in `records`). `collection` is null for a
// single font, which is the whole directory.
Status<DecodeError> write_transformed_hmtx(std::span<const size_t> hmtx_entries,
                                           std::span<const TableDirectoryEntry> entries,
                                           const StoredTables& stored, const CollectionDirectory* collection,
                                           const GlyfLocaPairing& pairing, ByteBuffer& out,
                                           std::vector<TableRecord>& records, OutputLimit limit = {});

}  // namespace unwoff2
