/*
 * Finds glyf and loca partners by their positions in the directory. The constructor scans the
 * entries once and leaves two indices that are either both set or both empty. The lookups in
 * either direction test one of them to choose between the single pair and the neighbour rule, and
 * the collection check builds on the same lookup.
 */
#include "decode/glyf_loca_pairing.h"

#include <vector>

namespace unwoff2 {

GlyfLocaPairing::GlyfLocaPairing(std::span<const TableDirectoryEntry> entries) : entries_(entries) {
  size_t glyf_count = 0, loca_count = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].tag == tags::kGlyf) ++glyf_count, single_glyf_ = i;
    if (entries[i].tag == tags::kLoca) ++loca_count, single_loca_ = i;
  }
  // Two glyf entries and one loca clear both indices, so only neighbours can pair.
  if (glyf_count != 1 || loca_count != 1) single_glyf_ = single_loca_ = std::nullopt;
}

std::optional<size_t> GlyfLocaPairing::loca_for(size_t glyf_index) const {
  if (single_glyf_) return single_loca_;
  if (glyf_index + 1 < entries_.size() && entries_[glyf_index + 1].tag == tags::kLoca) return glyf_index + 1;
  return std::nullopt;
}

std::optional<size_t> GlyfLocaPairing::glyf_for(size_t loca_index) const {
  if (single_loca_) return single_glyf_;
  if (loca_index > 0 && entries_[loca_index - 1].tag == tags::kGlyf) return loca_index - 1;
  return std::nullopt;
}

Status<DecodeError> check_collection_glyf_pairs(const CollectionDirectory& collection,
                                                std::span<const TableDirectoryEntry> entries) {
  const GlyfLocaPairing pairing(entries);
  // listed_by[j] == f + 1 when font f lists entry j: one pass per font over
  // its own indices, however many fonts and entries there are.
  std::vector<uint32_t> listed_by(entries.size(), 0);
  for (uint32_t f = 0; f < collection.fonts.size(); ++f) {
    const std::vector<uint16_t>& indices = collection.fonts[f].table_indices;
    // Marks need no reset between fonts: font 0 leaves 1, which font 1 does not mistake for its
    // own 2. Each index must be below entries.size().
    for (uint16_t index : indices) listed_by[index] = f + 1;
    // A second pass, since a font may list its loca after its glyf.
    for (uint16_t index : indices) {
      if (entries[index].tag != tags::kGlyf) continue;
      std::optional<size_t> loca = pairing.loca_for(index);
      if (!loca || listed_by[*loca] != f + 1) return Fail{Error::MissingLoca};
    }
  }
  return Ok{};
}

}  // namespace unwoff2
