// The zlib streams of WOFF 1.0 tables: inflating one into its place in the
// output, and compressing one at a quality from 0 to 11. libdeflate does
// the inflating and the lower qualities, Zopfli the top one; both write the
// zlib format (RFC 1950) that the file format asks for. The WebAssembly
// build leaves these steps to its host (Node.js's zlib) and does not link
// this file.
#pragma once

#include <cstdint>
#include <span>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"

namespace unwoff2 {

inline constexpr int kWoffMaxQuality = 11;
// Without a quality of the caller's: libdeflate's slowest level, which
// comes within a few per cent of the top quality at a small part of its
// time.
inline constexpr int kWoffDefaultQuality = 10;
// Zopfli's passes at the top quality (its own default is 15): fonts that
// publishers ship compressed this way are matched only with more of them.
inline constexpr int kZopfliIterations = 100;

// The libdeflate level of a quality below the top: 0 to 9 give levels 1 to
// 10, 10 gives 12.
constexpr int libdeflate_level(int quality) { return quality >= 10 ? 12 : quality + 1; }

// Inflates the zlib stream `stream` into `out`, which it must fill exactly:
// WoffInflateFailed for a stream that is not valid zlib (or whose Adler-32
// is wrong), WoffInflatedLength for one that gives fewer or more bytes.
// Bytes after the end of the stream are ignored, as zlib's uncompress()
// ignores them. Each thread keeps one decompressor for its next table.
Status<DecodeError> inflate_table(std::span<const uint8_t> stream, std::span<uint8_t> out);

// The table compressed as a zlib stream at `quality` (0 to 11; clamped).
// At the top quality, Zopfli's stream or libdeflate's at level 12,
// whichever is smaller.
Result<ByteBuffer, Error> deflate_table(std::span<const uint8_t> table, int quality);

}  // namespace unwoff2
