#include "inspect/with_zlib.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/allocation_guard.h"
#include "inspect/validate_woff.h"

namespace unwoff2 {

namespace {

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates the request's zlib stream as Node.js's zlib does in the
// WebAssembly module's host, in rounds of kRound bytes of output, a
// failure seen before the output is counted against the bound: into room
// for every round up to the one that passes the bound, so that a stream
// that fails in that round is a failed one, and one that needs more room
// is longer. Bytes after the end of the stream are left as zlib leaves
// them: `ended_early` tells of them.
StreamOutcome inflate(const StreamRequest& request, std::vector<uint8_t>& out) {
  constexpr uint64_t kRound = 16 * 1024;
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
  if (!d) throw std::bad_alloc();
  const uint64_t room = (request.bound / kRound + 1) * kRound;
  // Room for what the stream is likely to give first, doubled while it
  // needs more, up to all the room: a bound far above what the stream gives
  // (maxMetadataLength, or a metaOrigLength of 4 GiB) is not memory to take
  // and clear. A stream's outcome is the same in any room that holds its
  // output, so running out of room costs a retry and changes nothing else.
  uint64_t size = std::min(room, (std::max<uint64_t>(16 * request.stream.size(), 4 * kRound) / kRound + 1) * kRound);
  size_t in = 0, written = 0;
  libdeflate_result r = LIBDEFLATE_INSUFFICIENT_SPACE;
  for (;;) {
    out.resize(static_cast<size_t>(size));
    r = libdeflate_zlib_decompress_ex(d.get(), request.stream.data(), request.stream.size(), out.data(), out.size(),
                                      &in, &written);
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE || size == room) break;
    size = std::min(room, 2 * size);
  }
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE || (r == LIBDEFLATE_SUCCESS && written > request.bound)) {
    out.clear();
    return StreamOutcome{.decoded = true, .ended_early = false, .longer = true, .size = 0, .bytes = {}};
  }
  if (r != LIBDEFLATE_SUCCESS) return StreamOutcome{};
  out.resize(std::min<size_t>(written, static_cast<size_t>(request.keep)));
  return StreamOutcome{
      .decoded = true, .ended_early = in < request.stream.size(), .longer = false, .size = written, .bytes = out};
}

// The tables' outcomes, inflated where the validation asks.
std::vector<StreamOutcome> inflate_tables(const WoffValidation& v, std::vector<std::vector<uint8_t>>& tables) {
  tables.resize(v.tables.size());
  std::vector<StreamOutcome> outcomes(v.tables.size());
  for (size_t i = 0; i < v.tables.size(); ++i) {
    if (!v.tables[i].stream.empty()) outcomes[i] = inflate(v.tables[i], tables[i]);
  }
  return outcomes;
}

Problems validate(std::span<const uint8_t> input, uint64_t max_metadata_length) {
  WoffValidation v = begin_woff_validation(input, max_metadata_length);
  if (!v.file) return std::move(v.problems);
  std::vector<std::vector<uint8_t>> tables;
  const std::vector<StreamOutcome> outcomes = inflate_tables(v, tables);
  Result<std::optional<ByteBuffer>, DecodeError> font = check_woff_tables(v, outcomes);
  if (!font && font.error().error() == Error::OutOfMemory) throw std::bad_alloc();
  if (!v.metadata.stream.empty()) {
    std::vector<uint8_t> xml;
    check_woff_metadata(v, inflate(v.metadata, xml));
  }
  return std::move(v.problems);
}

Result<ByteBuffer, StrictError> strict(std::span<const uint8_t> input, const DecodeOptions& options) {
  auto problem = [](const Problem& p) { return Fail{StrictError{p, std::nullopt}}; };
  WoffValidation v = begin_woff_validation(input, kDefaultMaxMetadataLength);
  if (const Problem* p = v.first_fatal()) return problem(*p);
  const OutputLimit limit = OutputLimit::for_caller(options.max_output_length);
  if (!limit.allows(v.file->header.total_sfnt_size)) return Fail{StrictError{std::nullopt, DecodeError(limit.error)}};
  std::vector<std::vector<uint8_t>> tables;
  const std::vector<StreamOutcome> outcomes = inflate_tables(v, tables);
  Result<std::optional<ByteBuffer>, DecodeError> font = check_woff_tables(v, outcomes, limit);
  if (!font) return Fail{StrictError{std::nullopt, std::move(font).error()}};
  if (const Problem* p = v.first_fatal()) return problem(*p);
  return std::move(**font);
}

}  // namespace

Result<std::optional<std::string>, DecodeError> read_woff_metadata(const FileInfo& info, uint64_t max_metadata_length) {
  if (info.format != FileFormat::Woff || !info.ranges.metadata_present) return std::optional<std::string>();
  if (info.woff.meta_orig_length > max_metadata_length) return Fail{Error::MaxMetadataLengthExceeded};
  return guard_allocations([&]() -> Result<std::optional<std::string>, DecodeError> {
    std::vector<uint8_t> xml;
    const StreamOutcome outcome =
        inflate(StreamRequest{info.ranges.metadata, max_metadata_length, max_metadata_length}, xml);
    if (!outcome.decoded) return Fail{Error::MetadataDecompressionFailed};
    if (outcome.longer) return Fail{Error::MaxMetadataLengthExceeded};
    return std::optional<std::string>(std::string(xml.begin(), xml.end()));
  });
}

Result<Problems, DecodeError> validate_woff(std::span<const uint8_t> input, uint64_t max_metadata_length) noexcept {
  return guard_allocations([&]() -> Result<Problems, DecodeError> { return validate(input, max_metadata_length); });
}

Result<ByteBuffer, StrictError> decode_woff_strict(std::span<const uint8_t> input,
                                                   const DecodeOptions& options) noexcept {
  return guard_allocations([&] { return strict(input, options); },
                           StrictError{std::nullopt, DecodeError(Error::OutOfMemory)});
}

}  // namespace unwoff2
