#include "decode/table_plan.h"

#include <algorithm>

#include "decode/stored_tables.h"
#include "glyf/glyf_decoder.h"
#include "glyf/point_loop.h"
#include "sfnt/table_fields.h"
#include "sfnt/table_record.h"

namespace unwoff2 {

namespace {

// hmtx transform version 1 is the one the format defines; 2 and 3 are reserved.
constexpr uint8_t kHmtxTransformVersion = 1;

// What a transformed glyf table of `length` bytes can rebuild to, before its
// stream sizes are at hand: glyf_size_bound's terms, where each byte of a
// stream adds at most 2 and each glyph, which takes 2 bytes of the contour
// count stream, 15. Only a reservation is sized from it.
uint64_t glyf_size_estimate(uint64_t length) {
  return kPointLoopSlack + 15 * std::min<uint64_t>(UINT16_MAX, length / 2) + 2 * length;
}

// The rebuilt loca of a transformed glyf table of num_glyphs glyphs, with
// its padding.
uint64_t loca_size_bound(uint64_t num_glyphs) { return 4 * (num_glyphs + 1) + 3; }

// A rebuilt hmtx holds 2 bytes per glyph more than the advances and side
// bearings that its transformed table keeps, and that table holds at least
// its flags byte.
uint64_t hmtx_size_bound(uint64_t length) { return padded(length + 2 * uint64_t{UINT16_MAX}); }

}  // namespace

TablePlan plan_tables(std::span<const TableDirectoryEntry> entries, const CollectionDirectory* collection) {
  using Action = TablePlan::Action;
  TablePlan plan{entries, collection, GlyfLocaPairing(entries), {}, {}, std::nullopt};
  plan.steps.reserve(entries.size());
  auto step = [&plan](Action action, size_t entry, size_t loca = 0) {
    plan.steps.push_back({action, static_cast<uint32_t>(entry), static_cast<uint32_t>(loca)});
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const TableDirectoryEntry& e = entries[i];
    if (e.tag == tags::kGlyf) {
      const std::optional<size_t> loca = plan.pairing.loca_for(i);
      if (!loca) {
        plan.failure = Error::MissingLoca;
        break;
      }
      if (entries[*loca].transformed != e.transformed) {
        plan.failure = Error::GlyfLocaTransformMismatch;
        break;
      }
      if (e.transformed) {
        step(Action::RebuildGlyf, i, *loca);
      } else {
        step(Action::Copy, i);
        step(Action::Copy, *loca);
      }
    } else if (e.tag == tags::kLoca) {
      // Written with its glyf, before or after this point.
      if (!plan.pairing.glyf_for(i)) {
        plan.failure = Error::LocaWithoutGlyf;
        break;
      }
    } else if (e.tag == tags::kHmtx && e.transformed) {
      if (e.transform_version != kHmtxTransformVersion) {
        plan.failure = Error::TransformedHmtxVersion;
        break;
      }
      step(Action::HoldHmtx, i);
      plan.transformed_hmtx.push_back(i);
    } else if (e.tag == tags::kHead) {
      if (e.length < head::kCheckSumAdjustmentEnd) {
        plan.failure = Error::TruncatedHead;
        break;
      }
      step(Action::Head, i);
    } else {
      step(Action::Copy, i);
    }
  }
  return plan;
}

uint64_t tables_size_bound(const TablePlan& plan, std::span<const uint8_t> known, bool complete) {
  uint64_t total = 0;
  for (const TablePlan::Step& s : plan.steps) {
    const TableDirectoryEntry& e = plan.entries[s.entry];
    const std::optional<std::span<const uint8_t>> bytes = stored_bytes(e, known);
    if (!bytes && complete) continue;
    switch (s.action) {
      case TablePlan::Action::Copy:
      case TablePlan::Action::Head:
        total += padded(e.length);
        break;
      case TablePlan::Action::RebuildGlyf:
        if (!bytes) {
          total += glyf_size_estimate(e.length) + loca_size_bound(UINT16_MAX);
        } else {
          total += rebuilt_glyf_size_bound(*bytes);
        }
        break;
      case TablePlan::Action::HoldHmtx:
        total += hmtx_size_bound(e.length);
        break;
    }
  }
  return total;
}

uint64_t rebuilt_glyf_size_bound(std::span<const uint8_t> table) {
  const std::optional<TransformedGlyfHeader> h = TransformedGlyfHeader::read(table);
  if (!h) return 0;
  return glyf_size_bound(table) + loca_size_bound(h->num_glyphs);
}

}  // namespace unwoff2
