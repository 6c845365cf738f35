/*
 * Runs the staged WOFF2 checks with the Brotli library. Strict decoding and validation both start
 * from begin_woff2_validation, decompress the font data it points to and hand the outcome back to
 * be checked; strict decoding stops at the first fatal problem, while validation goes on to
 * collect the rest and then the metadata. A Woff2Validation carries the problems from stage to
 * stage, so the stages must run in that order. An outcome's bytes point into a vector owned by the
 * caller, which must outlive it. Allocation failures are thrown inside and turned into errors by
 * guard_allocations at the public functions.
 */
#include "inspect/with_brotli.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/allocation_guard.h"
#include "inspect/validate_woff2.h"

namespace unwoff2 {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// Decompresses the request's stream in rounds of kRound bytes of output
// (the size of Node.js's zlib chunks, which the WebAssembly module's host
// decompresses in), keeping the first `keep` bytes in `kept`. In each round
// a failure, or a stream cut short, is seen before the output is counted
// against the bound, as zlib sees them.
StreamOutcome decompress(const StreamRequest& request, std::vector<uint8_t>& kept) {
  constexpr size_t kRound = 16 * 1024;
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) throw std::bad_alloc();
  const uint8_t* next_in = request.stream.data();
  size_t avail_in = request.stream.size();
  uint8_t round[kRound];
  uint64_t size = 0;
  for (;;) {
    uint8_t* next_out = round;
    size_t avail_out = sizeof round;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // An invalid stream, or one cut short (more input wanted, none left).
    if (r == BROTLI_DECODER_RESULT_ERROR || r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return StreamOutcome{};
    const size_t produced = sizeof round - avail_out;
    size += produced;
    // With a bound of 20000, two full rounds count 16384 and then 32768, so the second ends here
    // as longer, unless the decoder reported a failure in that round.
    if (size > request.bound) {
      kept.clear();
      return StreamOutcome{.decoded = true, .ended_early = false, .longer = true, .size = 0, .bytes = {}};
    }
    // With keep at 20000 and 16384 bytes already held, a full round adds only the first 3616;
    // later output is still counted, but dropped.
    if (kept.size() < request.keep) {
      kept.insert(kept.end(), round, round + std::min<uint64_t>(produced, request.keep - kept.size()));
    }
    // Otherwise the decoder wants more output room: the loop goes on with a fresh round, next_in
    // and avail_in holding its place in the input. Input left over at success means the stream
    // ended early.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      return StreamOutcome{.decoded = true, .ended_early = avail_in != 0, .longer = false, .size = size, .bytes = kept};
    }
  }
}

Result<ByteBuffer, StrictError> strict(std::span<const uint8_t> input, const DecodeOptions& options) {
  auto problem = [](const Problem& p) { return Fail{StrictError{p, std::nullopt}}; };
  Woff2Validation v = begin_woff2_validation(input, kDefaultMaxMetadataLength);
  if (const Problem* p = v.first_fatal()) return problem(*p);

  // Relies on the first stage reporting a fatal problem whenever it leaves the directories empty.
  const Woff2Directories& d = *v.directories;
  const OutputLimit limit = OutputLimit::for_caller(options.max_output_length);
  // Asked before decompressing, so a font already known to exceed the caller's limit costs no
  // inflation, but after the file's own fatal problems, which take precedence.
  Status<DecodeError> fits = check_proven_size(d, limit);
  if (!fits) return Fail{StrictError{std::nullopt, std::move(fits).error()}};

  std::vector<uint8_t> block;
  const StreamOutcome outcome = decompress(font_data_request(v), block);
  Result<std::optional<ByteBuffer>, DecodeError> font = check_font_data(v, outcome, limit);
  if (!font) return Fail{StrictError{std::nullopt, std::move(font).error()}};
  // The last stage may have added fatal problems; with none, the optional font must be filled for
  // the double dereference below.
  if (const Problem* p = v.first_fatal()) return problem(*p);
  return std::move(**font);
}

Problems validate(std::span<const uint8_t> input, uint64_t max_metadata_length) {
  Woff2Validation v = begin_woff2_validation(input, max_metadata_length);
  if (!v.directories) return std::move(v.problems);
  std::vector<uint8_t> block;
  const StreamOutcome outcome = decompress(font_data_request(v), block);
  std::vector<uint8_t> none;
  StreamOutcome without_transform_lengths;
  // When this retry is not made, the outcome keeps its default, which reads as not decoded.
  if (!outcome.decoded && !v.data_without_transform_lengths.empty()) {
    without_transform_lengths = decompress(without_transform_lengths_request(v), none);
  }
  if (!validate_font_data(v, outcome, without_transform_lengths)) throw std::bad_alloc();
  if (const StreamRequest metadata = metadata_request(v); !metadata.stream.empty()) {
    std::vector<uint8_t> xml;
    check_metadata(v, decompress(metadata, xml));
  }
  return std::move(v.problems);
}

}  // namespace

Result<std::optional<std::string>, DecodeError> read_metadata(const FileInfo& info, uint64_t max_metadata_length) {
  if (info.format != FileFormat::Woff2 || !info.ranges.metadata_present) return std::optional<std::string>();
  if (info.woff2.meta_orig_length > max_metadata_length) return Fail{Error::MaxMetadataLengthExceeded};
  return guard_allocations([&]() -> Result<std::optional<std::string>, DecodeError> {
    std::vector<uint8_t> xml;
    // Bounded by the caller's maximum, not by metaOrigLength: a block that claims 100 bytes but
    // yields 300 is returned whole if the maximum allows 300. An empty range, as woff2_ranges
    // leaves for a block outside the file, fails as a stream cut short.
    const StreamOutcome outcome =
        decompress(StreamRequest{info.ranges.metadata, max_metadata_length, max_metadata_length}, xml);
    if (!outcome.decoded) return Fail{Error::MetadataDecompressionFailed};
    if (outcome.longer) return Fail{Error::MaxMetadataLengthExceeded};
    return std::optional<std::string>(std::string(xml.begin(), xml.end()));
  });
}

Result<Problems, DecodeError> validate_woff2(std::span<const uint8_t> input, uint64_t max_metadata_length) noexcept {
  return guard_allocations([&]() -> Result<Problems, DecodeError> { return validate(input, max_metadata_length); });
}

Result<ByteBuffer, StrictError> decode_woff2_strict(std::span<const uint8_t> input,
                                                    const DecodeOptions& options) noexcept {
  return guard_allocations([&] { return strict(input, options); },
                           StrictError{std::nullopt, DecodeError(Error::OutOfMemory)});
}

}  // namespace unwoff2
