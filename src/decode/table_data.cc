/*
 * Walks the directory once, choosing by tag how each table reaches the output, and stops at the
 * first failure. A glyf entry brings its loca with it, so the loca's own turn only checks that the
 * pair exists. Transformed hmtx entries are collected on the way and rebuilt after the walk. The
 * writer and the hmtx step share the output, the records and the limit.
 */
#include "decode/table_data.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "decode/glyf_loca_pairing.h"
#include "decode/stored_tables.h"
#include "decode/table_writer.h"
#include "decode/tables_size_bound.h"
#include "decode/transformed_hmtx.h"

namespace unwoff2 {

namespace {

// hmtx transform version 1 is the one the format defines; 2 and 3 are reserved.
constexpr uint8_t kHmtxTransformVersion = 1;

}  // namespace

Result<std::vector<TableRecord>, DecodeError> write_tables(std::span<const TableDirectoryEntry> entries,
                                                           std::span<const uint8_t> block, ByteBuffer& out,
                                                           const CollectionDirectory* collection,
                                                           OutputLimit limit) {
  // Reserves capacity only, capped by the limit so that large lengths in the directory cannot ask
  // for more.
  out.reserve(out.size() + static_cast<size_t>(std::min(tables_size_bound(entries, block), limit.max)));
  return write_tables(entries, StoredTables(block), out, collection, limit);
}

Result<std::vector<TableRecord>, DecodeError> write_tables(std::span<const TableDirectoryEntry> entries,
                                                           const StoredTables& stored, ByteBuffer& out,
                                                           const CollectionDirectory* collection,
                                                           OutputLimit limit) {
  // Sized in full up front because records are not filled in directory order: a loca at index 9 is
  // written during the turn of its glyf at index 4.
  std::vector<TableRecord> records(entries.size());
  TableWriter writer(stored, entries, out, records, limit);
  const GlyfLocaPairing pairing(entries);
  std::vector<size_t> transformed_hmtx;

  for (size_t i = 0; i < entries.size(); ++i) {
    const TableDirectoryEntry& e = entries[i];
    Status<DecodeError> done = Ok{};
    if (e.tag == tags::kGlyf) {
      std::optional<size_t> loca_index = pairing.loca_for(i);
      if (!loca_index) return Fail{Error::MissingLoca};
      const TableDirectoryEntry& loca = entries[*loca_index];
      // The two must agree: a pair is either rebuilt together or copied together.
      if (e.transformed != loca.transformed) return Fail{Error::GlyfLocaTransformMismatch};
      if (e.transformed) {
        done = writer.append_transformed_glyf(i, e, *loca_index, loca);
      } else {
        done = writer.append_entry(i, e);
        // The loca's data go right behind the glyf's, the order that TablePlacer plans for too.
        // Entries glyf, head, loca are thus laid out as glyf, loca, head. A failed glyf skips this
        // step and keeps its own error.
        if (done) done = writer.append_entry(*loca_index, loca);
      }
    } else if (e.tag == tags::kLoca) {
      // Written with its glyf, before or after this point.
      if (!pairing.glyf_for(i)) return Fail{Error::LocaWithoutGlyf};
    } else if (e.tag == tags::kHmtx && e.transformed) {
      if (e.transform_version != kHmtxTransformVersion) {
        return Fail{Error::TransformedHmtxVersion};
      }
      // Rebuilt once glyf is written, wherever it stands in the directory.
      if (!stored.bytes(i, entries)) return Fail{Error::TableOutOfBounds};
      // Only the index is kept; with hmtx at 2 and glyf at 5, entry 2 waits until the loop has
      // passed 5.
      transformed_hmtx.push_back(i);
    } else if (e.tag == tags::kHead) {
      done = writer.append_head(i, e);
    } else {
      // Any other table is copied as stored, whatever transform its entry names.
      done = writer.append_entry(i, e);
    }
    if (!done) return Fail{std::move(done).error()};
  }

  if (!transformed_hmtx.empty()) {
    Status<DecodeError> done =
        write_transformed_hmtx(transformed_hmtx, entries, stored, collection, pairing, out, records, limit);
    if (!done) return Fail{std::move(done).error()};
  }
  return records;
}

}  // namespace unwoff2
