// decode_woff: one WOFF 1.0 file in, the sfnt font it holds out, as a
// conforming user agent reads it: every defect that the format says makes
// the file invalid is refused, with an Invalid error that names it, before
// the font is used.
//
// The stages, for a caller that inflates the tables itself (the WebAssembly
// module, which leaves zlib to Node.js):
//   read_woff_stage: the header and directory read and checked, the output
//     laid out and, under maxOutputLength, refused when too long;
//   write_woff_sfnt_frame (woff/woff_sfnt.h) into layout.size bytes;
//   each compressed table inflated, in layout order, into its place;
// decode_woff runs the same stages with libdeflate.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "decode/decode_woff2.h"
#include "decode/output_limit.h"
#include "woff/woff_file.h"
#include "woff/woff_sfnt.h"

namespace unwoff2 {

struct WoffDecodePlan {
  WoffFile file;
  WoffSfntLayout layout;
};

// The output's length is totalSfntSize, which the layout check holds to the
// tables' origLengths: a font longer than the limit fails here, before any
// memory is taken for it.
Result<WoffDecodePlan, DecodeError> read_woff_stage(std::span<const uint8_t> input, OutputLimit limit);

// The input is borrowed for the call and never changed; nothing is thrown.
// `memory`, as for decode_woff2, is asked once for the output's length.
Result<ByteBuffer, DecodeError> decode_woff(std::span<const uint8_t> input, const DecodeOptions& options = {}) noexcept;
Result<ByteBuffer, DecodeError> decode_woff(std::span<const uint8_t> input, OutputMemory& memory,
                                            const DecodeOptions& options = {}) noexcept;

}  // namespace unwoff2
