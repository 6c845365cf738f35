#include "decode/transformed_hmtx.h"

#include <cassert>
#include <optional>
#include <utility>

#include "base/big_endian.h"
#include "decode/stored_tables.h"
#include "glyf/glyf_decoder.h"
#include "hmtx/hmtx_transform.h"
#include "sfnt/table_checksum.h"
#include "sfnt/table_fields.h"

namespace unwoff2 {

namespace {

// The tables that rebuilding a transformed hmtx needs, from one font.
struct HmtxSources {
  // Directory indices; an empty one means that the font lists no such table.
  std::optional<size_t> hhea, maxp, glyf, head;

  void note(size_t index, Tag tag) {
    // The first table of a tag wins, and later duplicates in the same font are ignored.
    auto first = [index](std::optional<size_t>& slot) {
      if (!slot) slot = index;
    };
    if (tag == tags::kHhea) first(hhea);
    if (tag == tags::kMaxp) first(maxp);
    if (tag == tags::kGlyf) first(glyf);
    if (tag == tags::kHead) first(head);
  }
  friend bool operator==(const HmtxSources&, const HmtxSources&) = default;
};

// What a transformed hmtx is rebuilt against: the same for every font that lists it.
struct HmtxContext {
  // Equality over these fields decides both whether fonts can share an hmtx and whether cached
  // xMin values can be reused.
  size_t glyf = 0;
  size_t loca = 0;
  bool long_loca = false;
  uint16_t number_of_h_metrics = 0;
  uint16_t num_glyphs = 0;
  friend bool operator==(const HmtxContext&, const HmtxContext&) = default;
};

Result<HmtxContext, DecodeError> hmtx_context(const HmtxSources& src, std::span<const TableDirectoryEntry> entries,
                                              const StoredTables& stored, const GlyfLocaPairing& pairing,
                                              const ByteBuffer& out, std::span<const TableRecord> records) {
  // A missing head is not an error yet: it matters only when glyf was stored untransformed.
  if (!src.hhea) return Fail{Error::HmtxMissingHhea};
  if (!src.maxp) return Fail{Error::HmtxMissingMaxp};
  if (!src.glyf) return Fail{Error::HmtxMissingGlyf};
  // Every table below was written already: hhea, maxp and head are read
  // from the output, where they hold their stored bytes (head with its
  // checkSumAdjustment cleared, which is not read here).
  auto written = [&](size_t index) {
    return out.bytes().subspan(records[index].offset, records[index].length);
  };
  std::span<const uint8_t> hhea = written(*src.hhea);
  std::span<const uint8_t> maxp = written(*src.maxp);
  // These length checks are what permit the unchecked loads below.
  if (hhea.size() < hhea::kNumberOfHMetricsOffset + 2) return Fail{Error::HmtxShortHhea};
  if (maxp.size() < maxp::kNumGlyphsOffset + 2) return Fail{Error::HmtxShortMaxp};

  HmtxContext c;
  c.glyf = *src.glyf;
  c.loca = pairing.loca_for_written(c.glyf);
  c.number_of_h_metrics = load_u16_unchecked(hhea.data() + hhea::kNumberOfHMetricsOffset);
  c.num_glyphs = load_u16_unchecked(maxp.data() + maxp::kNumGlyphsOffset);
  const TableDirectoryEntry& glyf = entries[c.glyf];
  if (glyf.transformed) {
    // The rebuilt loca follows the transformed table's own format, not head's.
    const std::optional<TransformedGlyfHeader> header =
        TransformedGlyfHeader::read(stored.bytes_proven(c.glyf, entries));
    assert(header.has_value());  // the table was decoded already
    // The value is tested again because the assert disappears in NDEBUG builds.
    c.long_loca = header.has_value() && header->index_format != 0;
  } else {
    if (!src.head) return Fail{Error::HmtxMissingHead};
    std::span<const uint8_t> head_table = written(*src.head);
    if (head_table.size() < head::kIndexToLocFormatOffset + 2) return Fail{Error::HmtxShortHead};
    c.long_loca = load_u16_unchecked(head_table.data() + head::kIndexToLocFormatOffset) != 0;
  }
  return c;
}

}  // namespace

Status<DecodeError> write_transformed_hmtx(std::span<const size_t> hmtx_entries,
                                           std::span<const TableDirectoryEntry> entries,
                                           const StoredTables& stored, const CollectionDirectory* collection,
                                           const GlyfLocaPairing& pairing, ByteBuffer& out,
                                           std::vector<TableRecord>& records, OutputLimit limit) {
  // The fonts that list each hmtx entry, found in one pass over the fonts.
  std::vector<std::vector<HmtxSources>> users(entries.size());
  if (collection != nullptr) {
    std::vector<bool> is_hmtx(entries.size(), false);
    for (size_t h : hmtx_entries) is_hmtx[h] = true;
    for (const CollectionFontEntry& font : collection->fonts) {
      HmtxSources src;
      bool lists_hmtx = false;
      for (uint16_t index : font.table_indices) {
        src.note(index, entries[index].tag);
        lists_hmtx = lists_hmtx || is_hmtx[index];
      }
      if (!lists_hmtx) continue;
      for (uint16_t index : font.table_indices) {
        if (is_hmtx[index] && (users[index].empty() || users[index].back() != src)) users[index].push_back(src);
      }
    }
  } else {
    HmtxSources whole;
    for (size_t i = 0; i < entries.size(); ++i) whole.note(i, entries[i].tag);
    for (size_t h : hmtx_entries) users[h].push_back(whole);
  }

  // xMin values are read once per glyf table that some hmtx needs.
  std::optional<HmtxContext> cached_context;
  std::vector<int16_t> cached_x_mins;
  for (size_t h : hmtx_entries) {
    if (users[h].empty()) return Fail{Error::HmtxWithoutFont};
    // The bearings come from the glyf of the first font (in collection
    // order) that lists this hmtx. Fonts with glyf tables of their own may
    // share it, as an encoder that checked the bearings against each of
    // them writes; they must agree on the counts that size it.
    std::optional<HmtxContext> context;
    for (const HmtxSources& src : users[h]) {
      Result<HmtxContext, DecodeError> c = hmtx_context(src, entries, stored, pairing, out, records);
      if (!c) return Fail{std::move(c).error()};
      if (!context) {
        context = *c;
      } else if (c->num_glyphs != context->num_glyphs) {
        return Fail{Error::HmtxSharedNumGlyphs};
      } else if (c->number_of_h_metrics != context->number_of_h_metrics) {
        return Fail{Error::HmtxSharedNumberOfHMetrics};
      }
    }
    std::span<const uint8_t> hmtx = stored.bytes_proven(h, entries);
    Status<Error> checked = check_transformed_hmtx(hmtx, context->number_of_h_metrics, context->num_glyphs);
    if (!checked) return Fail{checked.error()};

    if (cached_context != context) {
      const TableRecord& glyf = records[context->glyf];
      const TableRecord& loca = records[context->loca];
      Result<std::vector<int16_t>, Error> x_mins =
          glyph_x_mins(out.bytes().subspan(glyf.offset, glyf.length), out.bytes().subspan(loca.offset, loca.length),
                       context->long_loca, context->num_glyphs);
      if (!x_mins) return Fail{x_mins.error()};
      cached_x_mins = std::move(*x_mins);
      cached_context = context;
    }

    const uint64_t size = hmtx_size(context->number_of_h_metrics, context->num_glyphs);
    if (!limit.allows(out.size() + padded(size))) return Fail{limit.error};
    const size_t at = out.size();
    rebuild_hmtx(hmtx, context->number_of_h_metrics, context->num_glyphs, cached_x_mins, out);
    records[h] = TableRecord{entries[h].tag, table_checksum(out.bytes().subspan(at)), static_cast<uint32_t>(at),
                             static_cast<uint32_t>(size)};
    out.pad_to_4();
  }
  return Ok{};
}

}  // namespace unwoff2
