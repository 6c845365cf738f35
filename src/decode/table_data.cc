#include "decode/table_data.h"

#include <utility>

#include "decode/table_writer.h"
#include "decode/transformed_hmtx.h"

namespace unwoff2 {

Result<std::vector<TableRecord>, DecodeError> write_tables(const TablePlan& plan, const StoredTables& stored,
                                                           ByteBuffer& out, const CollectionDirectory* collection,
                                                           OutputLimit limit) {
  const std::span<const TableDirectoryEntry> entries = plan.entries;
  std::vector<TableRecord> records(entries.size());
  TableWriter writer(stored, entries, out, records, limit);

  for (const TablePlan::Step& s : plan.steps) {
    const TableDirectoryEntry& e = entries[s.entry];
    Status<DecodeError> done = Ok{};
    switch (s.action) {
      case TablePlan::Action::Copy:
        done = writer.append_entry(s.entry, e);
        break;
      case TablePlan::Action::Head:
        done = writer.append_head(s.entry, e);
        break;
      case TablePlan::Action::RebuildGlyf:
        done = writer.append_transformed_glyf(s.entry, e, s.loca, entries[s.loca]);
        break;
      case TablePlan::Action::HoldHmtx:
        if (!stored.bytes(s.entry, entries)) done = Fail{Error::TableOutOfBounds};
        break;
    }
    if (!done) return Fail{std::move(done).error()};
  }
  if (plan.failure) return Fail{*plan.failure};

  if (!plan.transformed_hmtx.empty()) {
    Status<DecodeError> done = write_transformed_hmtx(plan.transformed_hmtx, entries, stored, collection,
                                                      plan.pairing, out, records, limit);
    if (!done) return Fail{std::move(done).error()};
  }
  return records;
}

}  // namespace unwoff2
