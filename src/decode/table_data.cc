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

// The first glyf entry of a font (the whole directory for a single font,
// `font` for one of a collection): the first of its glyf records, since
// records with one tag keep the order in which the font lists them.
std::optional<size_t> first_glyf(std::span<const TableDirectoryEntry> entries, const CollectionFontEntry* font) {
  if (font == nullptr) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].tag == tags::kGlyf) return i;
    }
  } else {
    for (uint16_t index : font->table_indices) {
      if (entries[index].tag == tags::kGlyf) return index;
    }
  }
  return std::nullopt;
}

// The format of the loca rebuilt from a written transformed glyf; nothing
// for a stored glyf, whose loca is in the format its head says.
std::optional<uint16_t> rebuilt_loca_format(const TablePlan& plan, const StoredTables& stored, size_t glyf) {
  if (!plan.entries[glyf].transformed) return std::nullopt;
  const std::optional<TransformedGlyfHeader> h = TransformedGlyfHeader::read(stored.bytes_proven(glyf, plan.entries));
  return h && h->index_format == 0 ? kShortLoca : kLongLoca;
}

bool holds_loca_format(const TableRecord& head) { return head.length >= head::kIndexToLocFormatOffset + 2; }

uint16_t loca_format(const ByteBuffer& out, const TableRecord& head) {
  return load_u16_unchecked(out.data() + head.offset + head::kIndexToLocFormatOffset);
}

// Stores `format` in the written head, and the checksum of its new bytes
// (checkSumAdjustment still 0) in its record.
void set_loca_format(ByteBuffer& out, TableRecord& head, uint16_t format) {
  if (!holds_loca_format(head) || loca_format(out, head) == format) return;
  store_u16(out.data() + head.offset + head::kIndexToLocFormatOffset, format);
  head.checksum = table_checksum(out.bytes().subspan(head.offset, head.length));
}

// A transformed glyf's loca is rebuilt in its own indexFormat, whatever
// head says; a head that said otherwise would make every reader misread the
// font. So each head is made to name the format of the loca that the fonts
// listing it read: the rebuilt one's where their first glyf is transformed,
// head's own value where it is stored. Fonts that share a head but read
// loca tables of two formats cannot all be right, and are refused. A head
// too short to hold the field is left as it is.
Status<DecodeError> match_head_loca_formats(const TablePlan& plan, const StoredTables& stored, ByteBuffer& out,
                                            std::vector<TableRecord>& records) {
  const std::span<const TableDirectoryEntry> entries = plan.entries;
  if (plan.collection == nullptr) {
    const std::optional<size_t> glyf = first_glyf(entries, nullptr);
    const std::optional<uint16_t> format = glyf ? rebuilt_loca_format(plan, stored, *glyf) : std::nullopt;
    if (!format) return Ok{};
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].tag == tags::kHead) set_loca_format(out, records[i], *format);
    }
    return Ok{};
  }
  // What each head must say, from the first font that lists it with a glyf.
  std::vector<std::optional<uint16_t>> wanted(entries.size());
  for (const CollectionFontEntry& font : plan.collection->fonts) {
    const std::optional<size_t> glyf = first_glyf(entries, &font);
    if (!glyf) continue;
    const std::optional<uint16_t> rebuilt = rebuilt_loca_format(plan, stored, *glyf);
    for (uint16_t index : font.table_indices) {
      if (entries[index].tag != tags::kHead || !holds_loca_format(records[index])) continue;
      const uint16_t format = rebuilt ? *rebuilt : loca_format(out, records[index]);
      if (wanted[index] && *wanted[index] != format) return Fail{Error::HeadLocaFormatMismatch};
      wanted[index] = format;
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (wanted[i]) set_loca_format(out, records[i], *wanted[i]);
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
