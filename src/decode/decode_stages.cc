#include "decode/decode_stages.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "base/byte_reader.h"
#include "decode/glyf_loca_pairing.h"
#include "decode/table_data.h"
#include "decode/tables_size_bound.h"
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

Result<ByteBuffer, DecodeError> assemble_font(const Woff2Directories& d, std::span<const uint8_t> block,
                                              OutputMemory* memory, OutputLimit limit) {
  // Headers first, data after: the header area is kept free and filled in
  // place once every offset, length and checksum is known. totalSfntSize is
  // not used as the capacity: the table assembly reserves what the directory
  // and the block prove the output can need.
  const std::optional<CollectionDirectory>& collection = d.collection;
  const uint64_t size = header_size(d);
  if (!limit.allows(size)) return Fail{limit.error};
  ByteBuffer out;
  if (memory != nullptr) {
    const uint64_t bound = std::min(size + tables_size_bound(d.directory.entries, block), limit.max);
    const std::span<uint8_t> given = memory->provide(static_cast<size_t>(bound));
    if (given.size() >= bound) out = ByteBuffer::borrowing(given.data(), given.size());
  }
  out.append_zeros(static_cast<size_t>(size));

  Result<std::vector<TableRecord>, DecodeError> records =
      write_tables(d.directory.entries, block, out, collection ? &*collection : nullptr, limit);
  if (!records) return Fail{std::move(records).error()};
  return write_headers(d, std::move(*records), std::move(out));
}

Result<ByteBuffer, DecodeError> write_headers(const Woff2Directories& d, std::vector<TableRecord> records,
                                              ByteBuffer out) {
  const std::optional<CollectionDirectory>& collection = d.collection;
  HeaderWindow window(out.bytes().first(static_cast<size_t>(header_size(d))));
  if (collection) {
    Status<DecodeError> pairs = check_collection_glyf_pairs(*collection, d.directory.entries);
    if (!pairs) return Fail{std::move(pairs).error()};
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

}  // namespace unwoff2
