#include "inspect/with_brotli.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "inspect/validate_woff2.h"

namespace unwoff2 {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// Decompresses `stream` into `out`, stopping once `max_out` bytes are out.
StreamOutcome decompress(std::span<const uint8_t> stream, uint64_t max_out, std::vector<uint8_t>& out) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) throw std::bad_alloc();
  const uint8_t* next_in = stream.data();
  size_t avail_in = stream.size();
  uint8_t chunk[16384];
  StreamOutcome outcome;
  for (;;) {
    uint8_t* next_out = chunk;
    size_t avail_out = sizeof chunk;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const size_t produced = sizeof chunk - avail_out;
    const size_t room = static_cast<size_t>(std::min<uint64_t>(max_out - out.size(), produced));
    out.insert(out.end(), chunk, chunk + room);
    if (out.size() >= max_out && (produced > room || r != BROTLI_DECODER_RESULT_SUCCESS)) {
      outcome.decoded = true;  // more than was asked for: wrong already, and not inflated further
      break;
    }
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      outcome.decoded = true;
      outcome.ended_early = avail_in != 0;
      break;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    break;  // an invalid stream, or one cut short (NEEDS_MORE_INPUT with none left)
  }
  outcome.bytes = out;
  return outcome;
}

Result<ByteBuffer, StrictError> strict(std::span<const uint8_t> input, const DecodeOptions& options) {
  auto problem = [](const Problem& p) { return Fail{StrictError{p, std::nullopt}}; };
  Woff2Validation v = begin_woff2_validation(input);
  if (const Problem* p = v.first_fatal()) return problem(*p);

  const Woff2Directories& d = *v.directories;
  const OutputLimit limit = OutputLimit::for_caller(options.max_output_length);
  Status<DecodeError> fits = check_proven_size(d, limit);
  if (!fits) return Fail{StrictError{std::nullopt, std::move(fits).error()}};

  std::vector<uint8_t> block;
  const StreamOutcome outcome =
      decompress(v.ranges.compressed_font_data, uint64_t{d.directory.total_length} + kValidationExcess, block);
  Result<std::optional<ByteBuffer>, DecodeError> font = check_font_data(v, outcome, limit);
  if (!font) return Fail{StrictError{std::nullopt, std::move(font).error()}};
  if (const Problem* p = v.first_fatal()) return problem(*p);
  return std::move(**font);
}

}  // namespace

Result<std::optional<std::string>, DecodeError> read_metadata(const FileInfo& info, uint64_t max_metadata_length) {
  if (info.format != FileFormat::Woff2 || !info.ranges.metadata_present) return std::optional<std::string>();
  if (info.woff2.meta_orig_length > max_metadata_length) return Fail{Error::MaxMetadataLengthExceeded};
  try {
    std::vector<uint8_t> xml;
    const StreamOutcome outcome = decompress(info.ranges.metadata, max_metadata_length + 1, xml);
    if (!outcome.decoded) return Fail{Error::MetadataDecompressionFailed};
    if (xml.size() > max_metadata_length) return Fail{Error::MaxMetadataLengthExceeded};
    return std::optional<std::string>(std::string(xml.begin(), xml.end()));
  } catch (const std::bad_alloc&) {
    return Fail{Error::OutOfMemory};
  }
}

Problems validate_woff2(std::span<const uint8_t> input) noexcept {
  try {
    Woff2Validation v = begin_woff2_validation(input);
    if (!v.directories) return std::move(v.problems);
    std::vector<uint8_t> block;
    const StreamOutcome outcome = decompress(
        v.ranges.compressed_font_data, uint64_t{v.directories->directory.total_length} + kValidationExcess, block);
    std::vector<uint8_t> other;
    StreamOutcome without_transform_lengths;
    if (!outcome.decoded && !v.data_without_transform_lengths.empty()) {
      without_transform_lengths = decompress(v.data_without_transform_lengths,
                                             uint64_t{v.directories->directory.total_length} + kValidationExcess, other);
    }
    Result<std::optional<ByteBuffer>, DecodeError> font = check_font_data(v, outcome, {}, &without_transform_lengths);
    if (!font) v.problems.push_back(Problem{std::string(entry(font.error().error()).name), font.error().display_text(), true});
    if (v.ranges.metadata_inside) {
      std::vector<uint8_t> xml;
      check_metadata(v, decompress(v.ranges.metadata, uint64_t{v.header.meta_orig_length} + kValidationExcess, xml));
    }
    return std::move(v.problems);
  } catch (const std::bad_alloc&) {
    return Problems{Problem{"OutOfMemory", "Out of memory", true}};
  } catch (const std::length_error&) {
    return Problems{Problem{"OutOfMemory", "Out of memory", true}};
  }
}

Result<ByteBuffer, StrictError> decode_woff2_strict(std::span<const uint8_t> input,
                                                    const DecodeOptions& options) noexcept {
  try {
    return strict(input, options);
  } catch (const std::bad_alloc&) {
    return Fail{StrictError{std::nullopt, DecodeError(Error::OutOfMemory)}};
  } catch (const std::length_error&) {
    return Fail{StrictError{std::nullopt, DecodeError(Error::OutOfMemory)}};
  }
}

}  // namespace unwoff2
