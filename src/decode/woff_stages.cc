// The first stage of WOFF 1.0 decoding, which needs no zlib: the
// WebAssembly build runs it before the host inflates the tables.
#include <utility>

#include "decode/decode_woff.h"

namespace unwoff2 {

Result<WoffDecodePlan, DecodeError> read_woff_stage(std::span<const uint8_t> input, OutputLimit limit) {
  Result<WoffFile, DecodeError> file = read_woff_file(input);
  if (!file) return Fail{std::move(file).error()};
  Status<DecodeError> layout_ok = check_woff_layout(*file, input);
  if (!layout_ok) return Fail{std::move(layout_ok).error()};
  if (!limit.allows(file->header.total_sfnt_size)) return Fail{limit.error};
  WoffSfntLayout layout = plan_woff_sfnt(*file);
  return WoffDecodePlan{std::move(*file), std::move(layout)};
}

}  // namespace unwoff2
