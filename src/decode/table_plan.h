// The table plan: how the table data of a font or collection are laid out
// in the output, decided once from the table directory before any byte of
// the decompressed block is at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/errors.h"
#include "decode/glyf_loca_pairing.h"
#include "woff2/collection_directory.h"
#include "woff2/table_directory.h"

namespace unwoff2 {

// The plan walks the directory once, in directory order:
// - a glyf entry takes its loca entry with it, right behind it (a
//   transformed pair is rebuilt, an untransformed one copied as stored);
//   a loca entry has no step of its own;
// - a transformed hmtx is held at its place (its stored bytes must be
//   there) and rebuilt after every step, once the glyf it needs is written;
// - head is copied with its checkSumAdjustment cleared, every other table
//   as stored, whatever transform its entry names.
// The walk ends at the first entry that the directory alone proves wrong
// (a glyf without its loca, a loca without its glyf, a pair transformed on
// one side only, an hmtx transform that is not rebuilt, a head too short for
// its checkSumAdjustment): the steps before it still run, and may fail
// first on their bytes, and then the assembly fails with `failure`. No
// table after that point is read.
//
// write_tables executes the plan against the stored bytes, wherever they
// lie; TablePlacer lays a block that comes part by part out in the order
// of the plan, so that its stored tables land where write_tables will write
// them.
struct TablePlan {
  enum class Action : uint8_t {
    Copy,         // the entry's stored bytes, as they are
    Head,         // the stored head, checkSumAdjustment cleared
    RebuildGlyf,  // glyf, and `loca` behind it, rebuilt from the entry's transformed glyf
    HoldHmtx,     // a transformed hmtx: its stored bytes must be there; rebuilt after every step
  };
  struct Step {
    Action action = Action::Copy;
    uint32_t entry = 0;
    uint32_t loca = 0;  // RebuildGlyf: the loca entry whose record the rebuilt loca gets
  };

  std::span<const TableDirectoryEntry> entries;     // the directory, which must outlive the plan
  const CollectionDirectory* collection = nullptr;  // a collection's fonts (outliving the plan), or null
  GlyfLocaPairing pairing;
  std::vector<Step> steps;                          // in the order they run; each but HoldHmtx appends tables
  std::vector<size_t> transformed_hmtx;             // the entries of the HoldHmtx steps, in directory order
  std::optional<Error> failure;                     // what the assembly fails with once the steps have run
};

// `collection` is null for a single font, which is the whole directory; both
// must outlive the plan.
TablePlan plan_tables(std::span<const TableDirectoryEntry> entries, const CollectionDirectory* collection = nullptr);

// An upper bound of what the plan's tables take in the output, padding
// included, from the part of the decompressed block at hand: `known` is the
// whole block when `complete`, else its first bytes with more to come. A
// table that lies in `known` counts what it can take; one that does not
// counts an estimate from its length while more is to come, and nothing
// once the block is complete (it fails).
uint64_t tables_size_bound(const TablePlan& plan, std::span<const uint8_t> known, bool complete);

// What a RebuildGlyf step writes at most from the transformed glyf `table`:
// glyf and loca with their padding. 0 for a table whose header cannot be
// read (decode_glyf writes nothing then).
uint64_t rebuilt_glyf_size_bound(std::span<const uint8_t> table);

}  // namespace unwoff2
