// The ways of writing one font that encode compares. Where the format
// leaves a choice whose effect only compressing can tell (the order of the
// tables, Brotli's mode: a few tenths of a percent either way, from font to
// font, at quality 11 as at the lower ones), encode compresses the block in
// several of these ways and keeps the smallest file. Both backends compress
// the same candidates in the same order and keep the same one, so that
// where their Brotli libraries give the same streams, they give the same
// file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encode/encode_stages.h"
#include "woff2/block_compressor.h"

namespace unwoff2 {

struct EncodeCandidate {
  TableOrder order;
  BrotliMode mode;
  Woff2Layout layout() const { return Woff2Layout{true, true, order}; }
};

// The candidates, in the order they are tried. The first is the one used
// alone: of the six, the one that gave the smallest files in all on 297
// shipped WOFF2 files of 30 font packages (bench/sizes.js), and on 101 of
// nine others. The rest follow in the order, of the 120 there are, that
// gave the smallest files in all on the first set when each font tries as
// many as kTryBudget allows.
inline constexpr std::array<EncodeCandidate, 6> kEncodeCandidates = {{
    {TableOrder::FieldsFirst, BrotliMode::Generic},
    {TableOrder::Recommended, BrotliMode::Generic},
    {TableOrder::Recommended, BrotliMode::Font},
    {TableOrder::Records, BrotliMode::Generic},
    {TableOrder::Records, BrotliMode::Font},
    {TableOrder::FieldsFirst, BrotliMode::Font},
}};

// What the tries may compress in all: a block of up to 32 KiB is
// compressed two to six times, one of more than 32 KiB once. Every
// candidate's block has the same size (the same tables, in another order),
// so that the first one's tells how many fit.
inline constexpr uint64_t kTryBudget = 64 * 1024;

// How many of kEncodeCandidates, from the first, encode compresses for a
// block of block_size bytes: as many as kTryBudget holds, and at least one.
constexpr size_t candidates_to_try(uint64_t block_size) {
  const uint64_t fit = block_size == 0 ? kEncodeCandidates.size() : kTryBudget / block_size;
  return fit < 1 ? 1 : fit > kEncodeCandidates.size() ? kEncodeCandidates.size() : static_cast<size_t>(fit);
}
static_assert(candidates_to_try(32 * 1024) == 2 && candidates_to_try(32 * 1024 + 1) == 1 &&
              candidates_to_try(10 * 1024) == 6 && candidates_to_try(0) == 6);

}  // namespace unwoff2
