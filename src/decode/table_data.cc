#include "decode/table_data.h"

#include <optional>
#include <utility>

#include "base/big_endian.h"
#include "decode/glyf_loca_pairing.h"
#include "decode/table_writer.h"
#include "decode/transformed_hmtx.h"
#include "glyf/glyf_streams.h"
#include "sfnt/table_checksum.h"
#include "sfnt/table_fields.h"

namespace unwoff2 {

namespace {

// indexToLocFormat: 0 for a loca of 16-bit offsets, 1 for 32-bit ones.
constexpr uint16_t kShortLoca = 0;
constexpr uint16_t kLongLoca = 1;

// A transformed glyf's loca is rebuilt in its own indexFormat, whatever
// head says; a head that said otherwise would make every reader misread the
// font. So each head gets the format of the loca that the fonts listing it
// read: the rebuilt one's where their glyf was transformed, the stored one's
// (head's own value) where it was not. Fonts that share a head but read
// loca tables of two formats cannot all be right, and are refused. A head
// too short to hold the field is left as it is. The head's record takes the
// checksum of its new bytes (checkSumAdjustment still 0).
Status<DecodeError> match_head_loca_formats(const TablePlan& plan, const StoredTables& stored, ByteBuffer& out,
                                            std::vector<TableRecord>& records) {
  const std::span<const TablePlan::HeadLocaSource> sources = plan.head_loca_sources;
  for (size_t first = 0, last = 0; first < sources.size(); first = last) {
    const uint32_t head = sources[first].head;
    while (last < sources.size() && sources[last].head == head) ++last;
    TableRecord& record = records[head];
    if (record.length < head::kIndexToLocFormatOffset + 2) continue;
    uint8_t* field = out.data() + record.offset + head::kIndexToLocFormatOffset;
    const uint16_t as_stored = load_u16_unchecked(field);
    std::optional<uint16_t> wanted;
    for (size_t k = first; k < last; ++k) {
      const uint32_t glyf = sources[k].glyf;
      uint16_t format = as_stored;
      if (plan.entries[glyf].transformed) {
        // The table was rebuilt, so its header reads.
        const std::optional<TransformedGlyfHeader> h =
            TransformedGlyfHeader::read(stored.bytes_proven(glyf, plan.entries));
        format = h && h->index_format == 0 ? kShortLoca : kLongLoca;
      }
      if (wanted && *wanted != format) return Fail{Error::HeadLocaFormatMismatch};
      wanted = format;
    }
    if (*wanted == as_stored) continue;
    store_u16(field, *wanted);
    record.checksum = table_checksum(out.bytes().subspan(record.offset, record.length));
  }
  return Ok{};
}

}  // namespace

Result<std::vector<TableRecord>, DecodeError> write_tables(const TablePlan& plan, const StoredTables& stored,
                                                           ByteBuffer& out, OutputLimit limit) {
  const std::span<const TableDirectoryEntry> entries = plan.entries;
  const CollectionDirectory* collection = plan.collection;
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
  if (collection != nullptr) {
    Status<DecodeError> pairs = check_collection_glyf_pairs(*collection, entries);
    if (!pairs) return Fail{std::move(pairs).error()};
  }
  Status<DecodeError> formats = match_head_loca_formats(plan, stored, out, records);
  if (!formats) return Fail{std::move(formats).error()};
  return records;
}

}  // namespace unwoff2
