// How long the output may grow, and the failure past that length.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "base/errors.h"
#include "sfnt/table_record.h"
#include "woff2/table_directory.h"

namespace unwoff2 {

// The 4 GiB that 32-bit table offsets reach, or less where the caller asks
// for less (maxOutputLength). Past the format's limit a font is invalid;
// past the caller's it is only too large for this caller.
struct OutputLimit {
  uint64_t max = kMaxOutputSize;
  Error error = Error::OutputTooLarge;

  // max_output_length 0 sets no limit of the caller's.
  static OutputLimit for_caller(uint64_t max_output_length) {
    if (max_output_length == 0 || max_output_length >= kMaxOutputSize) return {};
    return {max_output_length, Error::MaxOutputLengthExceeded};
  }
  bool set_by_caller() const { return error == Error::MaxOutputLengthExceeded; }
  bool allows(uint64_t size) const { return size <= max; }
};

// The output's length that the directory proves, before any decompression:
// the header and every table stored as it is (none of them changes length
// on its way to the output). A caller's limit below it fails right away.
inline uint64_t proven_output_size(uint64_t header_size, std::span<const TableDirectoryEntry> entries) {
  uint64_t total = header_size;
  for (const TableDirectoryEntry& e : entries) {
    const bool rebuilt = e.transformed && (e.tag == tags::kGlyf || e.tag == tags::kLoca || e.tag == tags::kHmtx);
    if (!rebuilt) total += padded(e.length);
  }
  return total;
}

}  // namespace unwoff2
