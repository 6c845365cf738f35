// The WebAssembly module's C ABI: the stages of each operation, for the
// runner of that operation's name in lib/wasm.js to call in turn. decode's
// stages leave the block's Brotli decompression to the host (Node.js's
// zlib), encode's the block's compression likewise, and so do the stages of
// strict decoding, inspect and validate with the streams they ask for;
// unwoff2_decode is the whole decode pipeline, the module's own Brotli
// included (the native module's, from third_party/brotli), for the blocks
// that the host leaves to the module. And the memory functions the host
// needs to hand bytes in and take them out.
//
// A WOFF 1.0 file takes the same way with its own stages: the host inflates
// each compressed table, and for encoding compresses each table, with zlib.
//
// One call at a time: a stage's result (or its failure) stays in the module
// until the next first stage or unwoff2_release. Every stage returns 0 on
// success and 1 on a failure, whose code and text are then read with
// unwoff2_error_code and unwoff2_error_text. Running out of memory calls
// the host's out_of_memory (module "env"), which does not return: the host
// drops the instance (its heap may be left in any state) and makes a fresh
// one.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "base/cpu.h"
#include "base/errors.h"
#include "decode/decode_stages.h"
#include "decode/decode_woff.h"
#include "decode/decode_woff2.h"
#include "decode/output_limit.h"
#include "encode/encode_choices.h"
#include "encode/encode_stages.h"
#include "encode/encode_woff.h"
#include "glyf/point_loop.h"
#include "inspect/file_info.h"
#include "inspect/results_json.h"
#include "inspect/validate_woff.h"
#include "inspect/validate_woff2.h"
#include "metadata/metadata_schema.h"
#include "woff2/block_compressor.h"
#include "woff2/extended_blocks.h"

#define UNWOFF2_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The host's; see the top of this file. It throws in JavaScript, which
// unwinds the wasm frames of the call.
extern "C" __attribute__((import_module("env"), import_name("out_of_memory"))) void host_out_of_memory();

// What a failed allocation of the core calls (base/byte_buffer.h).
extern "C" void unwoff2_out_of_memory() {
  host_out_of_memory();
  __builtin_unreachable();
}

// Without exceptions, libc++'s operator new would abort on failure, which
// the host could not tell from a fault: it goes the same way as a failed
// ByteBuffer growth.
void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) host_out_of_memory();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace unwoff2 {
namespace {

// The streams that a stage may ask the host to decompress, by number.
enum Stream : uint32_t { kFontData = 0, kWithoutTransformLengths = 1, kMetadata = 2, kStreams = 3 };

// The output's memory for unwoff2_decode, asked for with the output's
// bound: memory of the module's own, whose pages the host commits only as
// they are written, so that a large output is built where it ends, without
// the copies of its growth. Bounds from kGrownDirectly on are taken from
// memory.grow past the heap, since the C library's allocator takes no more
// than 2 GiB at once; the host drops an instance whose memory has grown that
// far (lib/wasm.js), so that memory is never given back here.
class HeapOutputMemory final : public OutputMemory {
 public:
  static constexpr size_t kPage = 65536;
  static constexpr size_t kGrownDirectly = 64 * 1024 * 1024;

  HeapOutputMemory() = default;
  HeapOutputMemory(const HeapOutputMemory&) = delete;
  HeapOutputMemory& operator=(const HeapOutputMemory&) = delete;
  HeapOutputMemory(HeapOutputMemory&& other) noexcept : memory_(std::exchange(other.memory_, nullptr)) {}
  HeapOutputMemory& operator=(HeapOutputMemory&& other) noexcept {
    std::swap(memory_, other.memory_);
    return *this;
  }
  ~HeapOutputMemory() { std::free(memory_); }

  std::span<uint8_t> provide(size_t bound) override {
    std::free(memory_);
    memory_ = nullptr;
    if (bound >= kGrownDirectly) {
      const size_t first = __builtin_wasm_memory_grow(0, (bound + kPage - 1) / kPage);
      if (first == SIZE_MAX) return {};
      return {reinterpret_cast<uint8_t*>(first * kPage), bound};
    }
    memory_ = static_cast<uint8_t*>(std::malloc(bound == 0 ? 1 : bound));
    if (memory_ == nullptr) return {};
    return {memory_, bound};
  }
  bool takes_any_bound() const override { return true; }

 private:
  uint8_t* memory_ = nullptr;  // from the heap; null for memory grown directly
};

// What the calls leave behind for the host.
struct CallState {
  HeapOutputMemory output_memory;  // unwoff2_decode's output, which borrows it
  std::optional<Woff2Directories> directories;
  OutputLimit limit;
  std::optional<PreparedWoff2> prepared;  // between the encoding stages
  std::optional<Woff2Validation> validation;  // between the stages of validate and strict decoding
  std::optional<WoffValidation> woff_validation;  // likewise for WOFF 1.0
  std::vector<ByteBuffer> woff_inflated;          // the tables the host inflated for it
  std::vector<StreamOutcome> woff_outcomes;       // and what became of their streams
  std::optional<FileInfo> info;               // between the stages of inspect
  std::array<StreamRequest, kStreams> requests;  // what the last stage asks the host to decompress
  std::optional<WoffDecodePlan> woff;     // between the WOFF decoding stages
  std::optional<PreparedWoff> woff_prepared;  // between the WOFF encoding stages
  std::vector<uint32_t> woff_tables;      // the host's list of tables, 4 numbers each
  ByteBuffer output;
  std::optional<DecodeError> error;
  std::optional<Problem> problem;  // strict decoding's refusal, thrown as an Invalid error
};

CallState& state() {
  static CallState s;
  return s;
}

int failed(DecodeError e) {
  state().error = std::move(e);
  return 1;
}

std::span<const uint8_t> bytes_at(const uint8_t* p, size_t length) {
  if (length == 0) return {};
  return {p, length};
}

// A whole number that the host passes as a double.
uint64_t whole(double d) { return d >= 1 ? static_cast<uint64_t>(std::min(d, 0x1p53)) : 0; }

// What became of a stream that the host decompressed: `bytes` are the
// first of what it yielded, at most the request's keep.
StreamOutcome outcome_of(const uint8_t* bytes, size_t length, int decoded, int ended_early, int longer, double size) {
  StreamOutcome o;
  o.decoded = decoded != 0;
  o.ended_early = ended_early != 0;
  o.longer = longer != 0;
  o.size = whole(size);
  o.bytes = bytes_at(bytes, length);
  return o;
}

// The problems of the validation under way, WOFF 1.0's or WOFF2's.
const Problems& problems() {
  CallState& s = state();
  return s.woff_validation ? s.woff_validation->problems : s.validation->problems;
}

void output_text(const std::string& text) {
  ByteBuffer out;
  out.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  state().output = std::move(out);
}

}  // namespace
}  // namespace unwoff2

using namespace unwoff2;

// Runs the static constructors (built with -nostartfiles, the module has
// no start code of its own); the host calls it once per instance, first.
extern "C" void __wasm_call_ctors();
UNWOFF2_EXPORT(_initialize) void _initialize() { __wasm_call_ctors(); }

// Memory for the host to write into; 0 when there is none to be had.
UNWOFF2_EXPORT(unwoff2_alloc) uint8_t* unwoff2_alloc(size_t n) {
  return static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
}
UNWOFF2_EXPORT(unwoff2_free) void unwoff2_free(uint8_t* p) { std::free(p); }

// Drops what the last call left behind.
UNWOFF2_EXPORT(unwoff2_release) void unwoff2_release() { state() = CallState(); }

// Decoding, first stage: the header and directories of the whole WOFF2
// file at input, and the caller's maxOutputLength (0 for none; a double, as
// JavaScript's numbers are). On success, the compressed block starts at
// unwoff2_block_offset and its decompression must give
// unwoff2_total_length bytes; a font that the directories prove longer
// than maxOutputLength fails here, before the block is decompressed.
UNWOFF2_EXPORT(unwoff2_read_directories) int unwoff2_read_directories(const uint8_t* input, size_t length,
                                                                      double max_output_length) {
  unwoff2_release();
  std::span<const uint8_t> bytes;
  if (length != 0) bytes = {input, length};
  Result<Woff2Directories, DecodeError> d = read_directories(bytes);
  if (!d) return failed(std::move(d).error());
  const uint64_t max = max_output_length >= 1 ? static_cast<uint64_t>(std::min(max_output_length, 0x1p53)) : 0;
  state().limit = OutputLimit::for_caller(max);
  Status<DecodeError> fits = check_proven_size(*d, state().limit);
  if (!fits) return failed(std::move(fits).error());
  state().directories = std::move(*d);
  return 0;
}
UNWOFF2_EXPORT(unwoff2_block_offset) uint32_t unwoff2_block_offset() {
  return static_cast<uint32_t>(state().directories->block_offset);
}
UNWOFF2_EXPORT(unwoff2_total_length) uint32_t unwoff2_total_length() {
  return state().directories->directory.total_length;
}

// Decoding, last stage: the font built from the decompressed block, cut to
// at most unwoff2_total_length bytes. The result is at unwoff2_output_data.
UNWOFF2_EXPORT(unwoff2_assemble_font) int unwoff2_assemble_font(const uint8_t* block, size_t length) {
  CallState& s = state();
  std::span<const uint8_t> bytes;
  if (length != 0) bytes = {block, length};
  Result<ByteBuffer, DecodeError> font = assemble_font(*s.directories, bytes, nullptr, s.limit);
  s.directories.reset();
  if (!font) return failed(std::move(font).error());
  s.output = std::move(*font);
  return 0;
}

// Decoding in one call, Brotli included: the font built from the WOFF2 file
// at input as its block is decompressed, part by part into place, as the
// native module decodes; maxOutputLength as for unwoff2_read_directories.
// The result is at unwoff2_output_data.
UNWOFF2_EXPORT(unwoff2_decode) int unwoff2_decode(const uint8_t* input, size_t length, double max_output_length) {
  unwoff2_release();
  std::span<const uint8_t> bytes;
  if (length != 0) bytes = {input, length};
  DecodeOptions options;
  options.max_output_length =
      max_output_length >= 1 ? static_cast<uint64_t>(std::min(max_output_length, 0x1p53)) : 0;
  Result<ByteBuffer, DecodeError> font = decode_woff2(bytes, state().output_memory, options);
  if (!font) return failed(std::move(font).error());
  state().output = std::move(*font);
  return 0;
}

UNWOFF2_EXPORT(unwoff2_output_data) const uint8_t* unwoff2_output_data() { return state().output.data(); }
UNWOFF2_EXPORT(unwoff2_output_size) size_t unwoff2_output_size() { return state().output.size(); }

// Encoding, first stage: the font or collection at input read, its tables
// transformed, and the uncompressed block and the directories built in the
// layout of candidate `candidate` of encode_choices.h. On success the block
// is at unwoff2_block_data (unwoff2_block_size bytes), for the host to
// compress in the mode unwoff2_brotli_mode gives, with a window of
// unwoff2_window_bits. The host prepares, compresses and assembles
// candidates 0 to unwoff2_candidates_to_try() - 1 (as candidate 0's block
// gives it) in turn and keeps the smallest file, the earliest on a tie, as
// encode_woff2 does.
UNWOFF2_EXPORT(unwoff2_prepare_woff2)
int unwoff2_prepare_woff2(const uint8_t* input, size_t length, size_t candidate) {
  unwoff2_release();
  std::span<const uint8_t> bytes;
  if (length != 0) bytes = {input, length};
  Result<PreparedWoff2, Error> p =
      build_woff2_parts(bytes, kEncodeCandidates[std::min(candidate, kEncodeCandidates.size() - 1)].layout());
  if (!p) return failed(p.error());
  state().prepared = std::move(*p);
  return 0;
}
UNWOFF2_EXPORT(unwoff2_block_data) const uint8_t* unwoff2_block_data() { return state().prepared->block.data(); }
UNWOFF2_EXPORT(unwoff2_block_size) size_t unwoff2_block_size() { return state().prepared->block.size(); }
UNWOFF2_EXPORT(unwoff2_window_bits) int unwoff2_window_bits() {
  return brotli_window_bits(state().prepared->block.size());
}
UNWOFF2_EXPORT(unwoff2_candidates_to_try) size_t unwoff2_candidates_to_try() {
  return candidates_to_try(state().prepared->block.size());
}
// BROTLI_PARAM_MODE's value for a candidate.
UNWOFF2_EXPORT(unwoff2_brotli_mode) int unwoff2_brotli_mode(size_t candidate) {
  return static_cast<int>(kEncodeCandidates[std::min(candidate, kEncodeCandidates.size() - 1)].mode);
}

// Encoding, last stage: the WOFF2 file around the compressed block, at
// unwoff2_output_data.
UNWOFF2_EXPORT(unwoff2_assemble_woff2) int unwoff2_assemble_woff2(const uint8_t* compressed, size_t length) {
  CallState& s = state();
  std::span<const uint8_t> bytes;
  if (length != 0) bytes = {compressed, length};
  Result<ByteBuffer, Error> file = assemble_woff2_file(*s.prepared, bytes);
  s.prepared.reset();
  if (!file) return failed(file.error());
  s.output = std::move(*file);
  return 0;
}

// The window that the core chooses for a Brotli stream of `size` bytes,
// for the host to compress the metadata with.
UNWOFF2_EXPORT(unwoff2_window_bits_for) int unwoff2_window_bits_for(double size) {
  return brotli_window_bits(whole(size));
}

// Encoding, after the candidates: the WOFF2 file (with `woff`, the WOFF
// 1.0 file) at `file`, the one the host kept, with the metadata's XML
// compressed at `compressed` (its length before, `xml_length`) and the
// private data appended, at unwoff2_output_data. Either may be empty, for
// no such block.
UNWOFF2_EXPORT(unwoff2_append_extended_blocks)
int unwoff2_append_extended_blocks(const uint8_t* file, size_t file_length, const uint8_t* compressed, size_t length,
                                   size_t xml_length, const uint8_t* private_data, size_t private_length, int woff) {
  unwoff2_release();
  if (xml_length > UINT32_MAX) return failed(Error::EncodedTooLarge);
  ByteBuffer out;
  out.append(bytes_at(file, file_length));
  Status<Error> appended = append_extended_blocks(out, bytes_at(compressed, length), static_cast<uint32_t>(xml_length),
                                                  bytes_at(private_data, private_length),
                                                  woff != 0 ? kWoffBlockFields : kWoff2BlockFields);
  if (!appended) return failed(appended.error());
  state().output = std::move(out);
  return 0;
}

// The streams that the last stage asks for: where a stream lies (in the
// input, which the host keeps in the module's memory until the call ends),
// its length, and how much of it to keep and to decompress at most
// (validate_woff2.h's StreamRequest). A stream of length 0 is not asked
// for, but for the font data of a file whose directories were read.
UNWOFF2_EXPORT(unwoff2_request_data) const uint8_t* unwoff2_request_data(uint32_t stream) {
  return stream < kStreams ? state().requests[stream].stream.data() : nullptr;
}
UNWOFF2_EXPORT(unwoff2_request_length) size_t unwoff2_request_length(uint32_t stream) {
  return stream < kStreams ? state().requests[stream].stream.size() : 0;
}
UNWOFF2_EXPORT(unwoff2_request_keep) double unwoff2_request_keep(uint32_t stream) {
  return stream < kStreams ? static_cast<double>(state().requests[stream].keep) : 0;
}
UNWOFF2_EXPORT(unwoff2_request_bound) double unwoff2_request_bound(uint32_t stream) {
  return stream < kStreams ? static_cast<double>(state().requests[stream].bound) : 0;
}

// Validation and strict decoding, first stage: the header, the directories
// and the layout of the blocks of the WOFF2 file at input, whose problems
// are kept. Returns 1 when the directories could not be read (nothing
// further to check), 0 otherwise; the streams to decompress are then
// asked for, the metadata only when its metaOrigLength is at most
// max_metadata_length (validate's maxMetadataLength).
UNWOFF2_EXPORT(unwoff2_begin_validation) int unwoff2_begin_validation(const uint8_t* input, size_t length,
                                                                        double max_metadata_length) {
  unwoff2_release();
  CallState& s = state();
  s.validation = begin_woff2_validation(bytes_at(input, length), whole(max_metadata_length));
  if (!s.validation->directories) return 1;
  s.requests[kFontData] = font_data_request(*s.validation);
  s.requests[kWithoutTransformLengths] = without_transform_lengths_request(*s.validation);
  s.requests[kMetadata] = metadata_request(*s.validation);
  return 0;
}

// Strict decoding: 1, with the file's first fatal problem as the failure,
// when it has one.
UNWOFF2_EXPORT(unwoff2_refuse_fatal) int unwoff2_refuse_fatal() {
  for (const Problem& p : problems()) {
    if (!p.fatal) continue;
    state().problem = p;
    return 1;
  }
  return 0;
}

// Strict decoding, before the font data are decompressed: a font that the
// directories prove longer than maxOutputLength (0 for none) fails here.
UNWOFF2_EXPORT(unwoff2_check_proven_size) int unwoff2_check_proven_size(double max_output_length) {
  CallState& s = state();
  s.limit = OutputLimit::for_caller(whole(max_output_length));
  Status<DecodeError> fits = check_proven_size(*s.validation->directories, s.limit);
  if (!fits) return failed(std::move(fits).error());
  return 0;
}

// Validation, second stage: what became of the font data, and, where they
// failed and the stream without transformLengths was asked for, of that
// one; the font rebuilt from them (under the limit of
// unwoff2_check_proven_size, if it ran) goes to unwoff2_output_data. A
// failure that is the caller's, not the file's (the limit), returns 1.
UNWOFF2_EXPORT(unwoff2_check_font_data) int unwoff2_check_font_data(const uint8_t* block, size_t length, int decoded,
                                                                      int ended_early, int longer, double size,
                                                                      int other_decoded, int other_ended_early,
                                                                      int other_longer) {
  CallState& s = state();
  const StreamOutcome font_data = outcome_of(block, length, decoded, ended_early, longer, size);
  const StreamOutcome other = outcome_of(nullptr, 0, other_decoded, other_ended_early, other_longer, 0);
  Result<std::optional<ByteBuffer>, DecodeError> font = check_font_data(*s.validation, font_data, s.limit, &other);
  if (!font) return failed(std::move(font).error());
  if (*font) s.output = std::move(**font);
  return 0;
}

// Validation, the same stage for validate: the font data checked without a
// limit, every failure the file's problem.
UNWOFF2_EXPORT(unwoff2_validate_font_data) int unwoff2_validate_font_data(const uint8_t* block, size_t length,
                                                                            int decoded, int ended_early, int longer,
                                                                            double size, int other_decoded,
                                                                            int other_ended_early, int other_longer) {
  CallState& s = state();
  const StreamOutcome font_data = outcome_of(block, length, decoded, ended_early, longer, size);
  const StreamOutcome other = outcome_of(nullptr, 0, other_decoded, other_ended_early, other_longer, 0);
  Status<DecodeError> checked = validate_font_data(*s.validation, font_data, other);
  if (!checked) return failed(std::move(checked).error());
  return 0;
}

// Validation, third stage: what became of the metadata stream.
UNWOFF2_EXPORT(unwoff2_check_metadata) void unwoff2_check_metadata(const uint8_t* xml, size_t length, int decoded,
                                                                    int ended_early, int longer, double size) {
  check_metadata(*state().validation, outcome_of(xml, length, decoded, ended_early, longer, size));
}

// Validation, last stage: validate's value as JSON text, at
// unwoff2_output_data.
UNWOFF2_EXPORT(unwoff2_validation_json) void unwoff2_validation_json() { output_text(problems_json(problems())); }

// WOFF 1.0's validation and strict decoding, first stage: the header, the
// table directory and the layout of the file at input, whose problems are
// kept. Returns 1 when the directory could not be read (nothing further to
// check), 0 otherwise; the tables' streams are then asked for
// (unwoff2_woff_request_*), and the metadata's as the metadata stream,
// bounded as unwoff2_begin_validation bounds it.
UNWOFF2_EXPORT(unwoff2_begin_woff_validation) int unwoff2_begin_woff_validation(const uint8_t* input, size_t length,
                                                                                  double max_metadata_length) {
  unwoff2_release();
  CallState& s = state();
  s.woff_validation = begin_woff_validation(bytes_at(input, length), whole(max_metadata_length));
  if (!s.woff_validation->file) return 1;
  s.requests[kMetadata] = s.woff_validation->metadata;
  s.woff_inflated.resize(s.woff_validation->tables.size());
  s.woff_outcomes.resize(s.woff_validation->tables.size());
  return 0;
}

// The tables' streams, one for each directory entry (length 0: not asked
// for), as unwoff2_request_* gives the others.
UNWOFF2_EXPORT(unwoff2_woff_request_count) size_t unwoff2_woff_request_count() {
  return state().woff_validation->tables.size();
}
UNWOFF2_EXPORT(unwoff2_woff_request_data) const uint8_t* unwoff2_woff_request_data(uint32_t i) {
  return state().woff_validation->tables[i].stream.data();
}
UNWOFF2_EXPORT(unwoff2_woff_request_length) size_t unwoff2_woff_request_length(uint32_t i) {
  return state().woff_validation->tables[i].stream.size();
}
UNWOFF2_EXPORT(unwoff2_woff_request_keep) double unwoff2_woff_request_keep(uint32_t i) {
  return static_cast<double>(state().woff_validation->tables[i].keep);
}
UNWOFF2_EXPORT(unwoff2_woff_request_bound) double unwoff2_woff_request_bound(uint32_t i) {
  return static_cast<double>(state().woff_validation->tables[i].bound);
}

// What became of table i's stream; its bytes are copied.
UNWOFF2_EXPORT(unwoff2_woff_table_outcome) void unwoff2_woff_table_outcome(uint32_t i, const uint8_t* bytes,
                                                                            size_t length, int decoded, int longer,
                                                                            double size) {
  CallState& s = state();
  ByteBuffer kept;
  kept.append(bytes_at(bytes, length));
  s.woff_inflated[i] = std::move(kept);
  s.woff_outcomes[i] = outcome_of(s.woff_inflated[i].data(), length, decoded, 0, longer, size);
}

// WOFF 1.0's validation, second stage: the tables checked and the font
// rebuilt from them, under maxOutputLength (0 for none), at
// unwoff2_output_data. A failure that is the caller's (the limit) returns 1.
UNWOFF2_EXPORT(unwoff2_check_woff_tables) int unwoff2_check_woff_tables(double max_output_length) {
  CallState& s = state();
  Result<std::optional<ByteBuffer>, DecodeError> font =
      check_woff_tables(*s.woff_validation, s.woff_outcomes, OutputLimit::for_caller(whole(max_output_length)));
  s.woff_inflated.clear();
  if (!font) return failed(std::move(font).error());
  if (*font) s.output = std::move(**font);
  return 0;
}

// WOFF 1.0's validation, third stage: what became of the metadata stream.
UNWOFF2_EXPORT(unwoff2_check_woff_metadata) void unwoff2_check_woff_metadata(const uint8_t* xml, size_t length,
                                                                              int decoded, int ended_early, int longer,
                                                                              double size) {
  check_woff_metadata(*state().woff_validation, outcome_of(xml, length, decoded, ended_early, longer, size));
}

// inspect, first stage: the headers and directories of the file at input
// (the host keeps it in the module's memory until the call ends); a
// metadata block is asked for as the metadata stream, with
// maxMetadataLength as its bound (a Brotli stream in WOFF2, a zlib one in
// WOFF 1.0).
UNWOFF2_EXPORT(unwoff2_inspect) int unwoff2_inspect(const uint8_t* input, size_t length, double max_metadata_length) {
  unwoff2_release();
  CallState& s = state();
  Result<FileInfo, DecodeError> info = inspect_file(bytes_at(input, length));
  if (!info) return failed(std::move(info).error());
  s.info = std::move(*info);
  const uint64_t max = whole(max_metadata_length);
  const bool woff = s.info->format == FileFormat::Woff;
  if ((woff || s.info->format == FileFormat::Woff2) && s.info->ranges.metadata_present) {
    const uint32_t orig = woff ? s.info->woff.meta_orig_length : s.info->woff2.meta_orig_length;
    if (orig > max) return failed(Error::MaxMetadataLengthExceeded);
    s.requests[kMetadata] = StreamRequest{s.info->ranges.metadata, max, max};
  }
  return 0;
}

// inspect, last stage: what became of the metadata stream, if it was asked
// for; inspect's value as JSON text at unwoff2_output_data.
UNWOFF2_EXPORT(unwoff2_finish_inspect) int unwoff2_finish_inspect(const uint8_t* xml, size_t length, int decoded,
                                                                   int longer) {
  CallState& s = state();
  std::optional<std::string> metadata;
  if (!s.requests[kMetadata].stream.empty()) {
    if (!decoded) return failed(Error::MetadataDecompressionFailed);
    if (longer) return failed(Error::MaxMetadataLengthExceeded);
    metadata.emplace(reinterpret_cast<const char*>(xml), length);
  }
  output_text(inspect_json(*s.info, metadata));
  return 0;
}

// The problems of the XML document at input as extended metadata,
// validate's value for them, at unwoff2_output_data (the package's own
// check of encode's metadata).
UNWOFF2_EXPORT(unwoff2_check_metadata_xml) void unwoff2_check_metadata_xml(const uint8_t* input, size_t length) {
  const std::span<const uint8_t> xml = bytes_at(input, length);
  output_text(problems_json(check_metadata_xml(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()))));
}

// WOFF 1.0 decoding, first stage: the header and directory of the whole
// file at input read and checked, and the caller's maxOutputLength (as for
// unwoff2_read_directories). On success the output (unwoff2_output_data,
// unwoff2_output_size bytes) holds the font but its compressed tables, and
// unwoff2_woff_tables lists those, unwoff2_woff_table_count of them, in
// order, as 4 numbers each: where the zlib stream lies in the input (offset,
// compLength) and where its table goes in the output (offset, origLength).
// The host inflates each into its place in turn, and reports the first that
// fails with unwoff2_woff_table_failed.
UNWOFF2_EXPORT(unwoff2_read_woff) int unwoff2_read_woff(const uint8_t* input, size_t length, double max_output_length) {
  unwoff2_release();
  CallState& s = state();
  std::span<const uint8_t> bytes;
  if (length != 0) bytes = {input, length};
  const uint64_t max = max_output_length >= 1 ? static_cast<uint64_t>(std::min(max_output_length, 0x1p53)) : 0;
  Result<WoffDecodePlan, DecodeError> plan = read_woff_stage(bytes, OutputLimit::for_caller(max));
  if (!plan) return failed(std::move(plan).error());
  s.output.grow_uninitialized(static_cast<size_t>(plan->layout.size));
  write_woff_sfnt_frame(plan->file, plan->layout, bytes, s.output.bytes());
  for (const WoffPlacedTable& t : plan->layout.tables) {
    const WoffTableEntry& e = plan->file.entries[t.entry];
    if (e.compressed()) s.woff_tables.insert(s.woff_tables.end(), {e.offset, e.comp_length, t.out_offset, e.orig_length});
  }
  s.woff = std::move(*plan);
  return 0;
}
UNWOFF2_EXPORT(unwoff2_woff_tables) const uint32_t* unwoff2_woff_tables() { return state().woff_tables.data(); }
UNWOFF2_EXPORT(unwoff2_woff_table_count) size_t unwoff2_woff_table_count() { return state().woff_tables.size() / 4; }

// A table that did not inflate: 0 when zlib refused its stream, 1 when it
// gave fewer or more bytes than origLength. Returns 1, as a failed stage.
UNWOFF2_EXPORT(unwoff2_woff_table_failed) int unwoff2_woff_table_failed(int why) {
  state().output = ByteBuffer();
  return failed(why == 0 ? Error::WoffInflateFailed : Error::WoffInflatedLength);
}

// WOFF 1.0 encoding, first stage: the font at input read and its tables
// prepared. The input stays the host's, unchanged, until
// unwoff2_assemble_woff: the tables are read from it. unwoff2_woff_tables
// then lists the tables, unwoff2_woff_table_count of them, as 4 numbers
// each (the table's address in the module's memory, its length, and two
// zeros), for the host to compress each with zlib.
UNWOFF2_EXPORT(unwoff2_prepare_woff) int unwoff2_prepare_woff(const uint8_t* input, size_t length) {
  unwoff2_release();
  CallState& s = state();
  std::span<const uint8_t> bytes;
  if (length != 0) bytes = {input, length};
  Result<PreparedWoff, Error> p = build_woff_parts(bytes);
  if (!p) return failed(p.error());
  for (const WoffTableOut& t : p->tables) {
    s.woff_tables.insert(s.woff_tables.end(), {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t.data.data())),
                                               static_cast<uint32_t>(t.data.size()), 0, 0});
  }
  s.woff_prepared = std::move(*p);
  return 0;
}

// WOFF 1.0 encoding, last stage: the file from the tables' zlib streams,
// one after the other at `compressed`, lengths[i] bytes for the table i (0
// for a table left uncompressed). The result is at unwoff2_output_data.
UNWOFF2_EXPORT(unwoff2_assemble_woff) int unwoff2_assemble_woff(const uint8_t* compressed, const uint32_t* lengths) {
  CallState& s = state();
  const size_t n = s.woff_prepared->tables.size();
  std::vector<std::span<const uint8_t>> streams(n);
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) streams[i] = {compressed + at, lengths[i]};
    at += lengths[i];
  }
  Result<ByteBuffer, Error> file = assemble_woff_file(*s.woff_prepared, streams);
  s.woff_prepared.reset();
  if (!file) return failed(file.error());
  s.output = std::move(*file);
  return 0;
}

// The point loop in use ("simd128" or "portable"), a string that ends in a
// zero byte.
UNWOFF2_EXPORT(unwoff2_simd) const char* unwoff2_simd() { return simd_level_name(point_loop_in_use().level); }

// The last failure's code ("Invalid", ...) and text, as the native module
// throws them, and the conformance statement of a strict refusal (empty
// for any other failure), each a string that ends in a zero byte.
UNWOFF2_EXPORT(unwoff2_error_code) const char* unwoff2_error_code() {
  static std::string code;
  code = state().problem ? std::string("Invalid") : std::string(state().error->code_name());
  return code.c_str();
}
UNWOFF2_EXPORT(unwoff2_error_text) const char* unwoff2_error_text() {
  static std::string text;
  text = state().problem ? state().problem->message : state().error->display_text();
  return text.c_str();
}
UNWOFF2_EXPORT(unwoff2_error_conformance) const char* unwoff2_error_conformance() {
  static std::string conformance;
  conformance = state().problem ? state().problem->code : std::string();
  return conformance.c_str();
}
