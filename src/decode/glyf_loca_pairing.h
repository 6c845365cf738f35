// Which loca entry belongs to which glyf entry of the table directory.
#pragma once

#include <cassert>
#include <cstddef>
#include <optional>
#include <span>

#include "base/errors.h"
#include "base/result.h"
#include "woff2/collection_directory.h"
#include "woff2/table_directory.h"

namespace unwoff2 {

// Each glyf entry is paired with the loca entry right after it; when the
// whole directory has a single glyf and a single loca entry they pair
// wherever they stand.
class GlyfLocaPairing {
 public:
  explicit GlyfLocaPairing(std::span<const TableDirectoryEntry> entries);
  // The loca entry paired with the glyf entry at `glyf_index`, if any.
  std::optional<size_t> loca_for(size_t glyf_index) const;
  // The same for a glyf entry that was written, which proves it has one.
  size_t loca_for_written(size_t glyf_index) const {
    std::optional<size_t> loca = loca_for(glyf_index);
    assert(loca.has_value());
    return loca.value_or(0);
  }
  // The glyf entry paired with the loca entry at `loca_index`, if any.
  std::optional<size_t> glyf_for(size_t loca_index) const;

 private:
  std::span<const TableDirectoryEntry> entries_;
  std::optional<size_t> single_glyf_, single_loca_;
};

// Refuses a font of a collection that lists a glyf entry but not the loca
// entry paired with it, so that no font is given another font's outlines.
Status<DecodeError> check_collection_glyf_pairs(const CollectionDirectory& collection,
                                                std::span<const TableDirectoryEntry> entries);

}  // namespace unwoff2
