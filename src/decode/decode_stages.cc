#include "decode/decode_stages.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <utility>
#include <vector>

#include "base/byte_reader.h"
#include "decode/stored_tables.h"
#include "decode/table_data.h"
#include "decode/table_placer.h"
#include "decode/table_plan.h"
#include "sfnt/checksum_adjustment.h"
#include "sfnt/collection_header.h"
#include "sfnt/sfnt_header.h"
#include "sfnt/table_checksum.h"

namespace unwoff2 {

Result<Woff2Directories, DecodeError> read_directories(std::span<const uint8_t> input) {
  ByteReader reader(input);
  Result<Woff2Header, DecodeError> header = read_header(reader);
  if (!header) return Fail{std::move(header).error()};

  Result<TableDirectory, DecodeError> directory = read_table_directory(reader, header->num_tables);
  if (!directory) return Fail{std::move(directory).error()};

  Woff2Directories d{*header, std::move(*directory), std::nullopt, 0};
  if (header->flavor == flavors::kCollection) {
    Result<CollectionDirectory, DecodeError> c = read_collection_directory(reader, header->num_tables);
    if (!c) return Fail{std::move(c).error()};
    d.collection = std::move(*c);
  }
  d.block_offset = input.size() - reader.remaining();
  return d;
}

uint64_t header_size(const Woff2Directories& d) {
  return d.collection ? d.collection->calculate_header_size() : calculate_header_size(d.directory.entries.size());
}

Status<DecodeError> check_proven_size(const Woff2Directories& d, OutputLimit limit) {
  if (limit.set_by_caller() && !limit.allows(proven_output_size(header_size(d), d.directory.entries))) {
    return Fail{limit.error};
  }
  return Ok{};
}

namespace {

// The first reservation for a block that comes part by part is what the
// plan says the output can need, where the input justifies it: a generous
// ratio over the compressed bytes, or over the part of the block that the
// stream has delivered. An output that needs more grows as the stream
// delivers it, in memory of the decoder's own.
constexpr uint64_t kMinInitialReserve = 64 * 1024;
constexpr uint64_t kInputExpansionRatio = 16;
constexpr uint64_t kFirstPartExpansionRatio = 4;

// Hands the parts that follow the first to `take`, until the stream ends.
// A stream that runs more than max_bytes_past bytes past total_length fails
// as corrupt: it is a Brotli bomb.
template <class Take>
Status<DecodeError> take_later_parts(const DecompressedBlock& block, uint64_t total_length, Take&& take) {
  uint64_t taken = block.first.size();
  for (;;) {
    if (taken > total_length + block.max_bytes_past) return Fail{Error::DecompressionFailed};
    Result<std::span<const uint8_t>, DecodeError> part = block.later->next();
    if (!part) return Fail{std::move(part).error()};
    if (part->empty()) return Ok{};
    take(*part);
    taken += part->size();
  }
}

// The headers written into the header area in front of the tables.
Result<ByteBuffer, DecodeError> write_headers(const Woff2Directories& d, std::vector<TableRecord> records,
                                              ByteBuffer out) {
  const std::optional<CollectionDirectory>& collection = d.collection;
  HeaderWindow window(out.bytes().first(static_cast<size_t>(header_size(d))));
  if (collection) {
    write_collection_header(collection->fonts, records, window);
    return out;
  }
  // The file's checksum without another pass over it: behind the header
  // area the tables lie back to back, each zero-padded to 4 bytes, and each
  // record holds its table's sum (head's with checkSumAdjustment at 0, as
  // the output holds it still).
  uint32_t file_checksum = 0;
  uint64_t tables_size = 0;
  for (const TableRecord& r : records) {
    file_checksum += r.checksum;
    tables_size += padded(r.length);
  }
  SfntHeader sfnt = SfntHeader::from_records(d.header.flavor, std::move(records));
  sfnt.write_into(window);
  const uint64_t size = header_size(d);
  file_checksum += table_checksum(out.bytes().first(static_cast<size_t>(size)));
  if (out.size() != size + tables_size) file_checksum = table_checksum(out.bytes());  // laid out otherwise: summed whole
  assert(file_checksum == table_checksum(out.bytes()));
  Status<DecodeError> adjusted = apply_checksum_adjustment(sfnt, file_checksum, out);
  if (!adjusted) return Fail{std::move(adjusted).error()};
  return out;
}

}  // namespace

Result<ByteBuffer, DecodeError> assemble_font(const Woff2Directories& d, const DecompressedBlock& block,
                                              OutputMemory* memory, OutputLimit limit) {
  const bool streamed = block.later != nullptr;
  const uint64_t size = header_size(d);
  if (!limit.allows(size)) {
    // No table can be written; a stream is still decoded to its end, so
    // that a corrupt one reports that first, as a whole block does.
    if (streamed) {
      Status<DecodeError> drained = take_later_parts(block, d.directory.total_length, [](std::span<const uint8_t>) {});
      if (!drained) return Fail{std::move(drained).error()};
    }
    return Fail{limit.error};
  }
  const TablePlan plan = plan_tables(d.directory.entries, d.collection ? &*d.collection : nullptr);

  // Headers first, data after: the header area is kept free and filled in
  // place once every offset, length and checksum is known. totalSfntSize is
  // not used as the capacity: the output reserves what the plan and the
  // block (or its first part) prove it can need.
  const uint64_t bound = std::min(size + tables_size_bound(plan, block.first, !streamed), limit.max);
  const uint64_t justified =
      streamed ? std::max({kMinInitialReserve, kInputExpansionRatio * block.input_size,
                           kFirstPartExpansionRatio * uint64_t{block.first.size()}})
               : bound;
  ByteBuffer out;
  if (memory != nullptr && (bound <= justified || memory->takes_any_bound())) {
    const std::span<uint8_t> given = memory->provide(static_cast<size_t>(bound));
    if (given.size() >= bound) out = ByteBuffer::borrowing(given.data(), given.size());
  }
  out.reserve(static_cast<size_t>(std::min(bound, justified)));
  out.append_zeros(static_cast<size_t>(size));

  std::optional<TablePlacer> placer;
  if (streamed) {
    // Each part goes straight to its place in the output (or to scratch
    // memory, for a transformed table), and the tables are written from
    // there, behind the header area.
    placer.emplace(plan, size, out, limit.max);
    placer->take(block.first);
    Status<DecodeError> taken =
        take_later_parts(block, d.directory.total_length, [&](std::span<const uint8_t> part) { placer->take(part); });
    if (!taken) return Fail{std::move(taken).error()};
    out.truncate(static_cast<size_t>(size));
  }
  const StoredTables stored = placer ? StoredTables(*placer) : StoredTables(block.first);
  Result<std::vector<TableRecord>, DecodeError> records =
      write_tables(plan, stored, out, limit);
  if (!records) return Fail{std::move(records).error()};
  return write_headers(d, std::move(*records), std::move(out));
}

}  // namespace unwoff2
