#include "decode/decode_woff2.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/byte_reader.h"
#include "decode/glyf_loca_pairing.h"
#include "decode/table_data.h"
#include "decode/tables_size_bound.h"
#include "sfnt/checksum_adjustment.h"
#include "sfnt/collection_header.h"
#include "sfnt/sfnt_header.h"
#include "woff2/collection_directory.h"
#include "woff2/compressed_block.h"
#include "woff2/table_directory.h"
#include "woff2/woff2_header.h"

namespace unwoff2 {

namespace {

// The stages run one after the other, each to completion, so a file with
// several defects reports the one of the earliest stage.
Result<ByteBuffer, DecodeError> run_pipeline(std::span<const uint8_t> input, OutputMemory* memory) {
  ByteReader reader(input);
  Result<Woff2Header, DecodeError> header = read_header(reader);
  if (!header) return Fail{std::move(header).error()};

  Result<TableDirectory, DecodeError> directory = read_table_directory(reader, header->num_tables);
  if (!directory) return Fail{std::move(directory).error()};

  std::optional<CollectionDirectory> collection;
  if (header->flavor == flavors::kCollection) {
    Result<CollectionDirectory, DecodeError> c = read_collection_directory(reader, header->num_tables);
    if (!c) return Fail{std::move(c).error()};
    collection = std::move(*c);
  }

  Result<DecompressedBlock, DecodeError> block = decompress_block(reader, directory->total_length);
  if (!block) return Fail{std::move(block).error()};

  // Headers first, data after: the header area is kept free and filled in
  // place once every offset, length and checksum is known. totalSfntSize is
  // not used as the capacity: the table assembly reserves what the directory
  // and the block prove the output can need.
  const uint64_t header_size =
      collection ? collection->calculate_header_size() : calculate_header_size(directory->entries.size());
  if (header_size > kMaxOutputSize) return Fail{Error::OutputTooLarge};
  ByteBuffer out;
  if (memory != nullptr) {
    const uint64_t bound =
        std::min(header_size + tables_size_bound(directory->entries, block->bytes()), kMaxOutputSize);
    const std::span<uint8_t> given = memory->provide(static_cast<size_t>(bound));
    if (given.size() >= bound) out = ByteBuffer::borrowing(given.data(), given.size());
  }
  out.append_zeros(static_cast<size_t>(header_size));

  Result<std::vector<TableRecord>, DecodeError> records =
      write_tables(directory->entries, block->bytes(), out, collection ? &*collection : nullptr);
  if (!records) return Fail{std::move(records).error()};
  block = DecompressedBlock();  // the decompressed block has served

  HeaderWindow window(out.bytes().first(static_cast<size_t>(header_size)));
  if (collection) {
    Status<DecodeError> pairs = check_collection_glyf_pairs(*collection, directory->entries);
    if (!pairs) return Fail{std::move(pairs).error()};
    write_collection_header(collection->fonts, *records, window);
    return out;
  }
  SfntHeader sfnt = SfntHeader::from_records(header->flavor, std::move(*records));
  sfnt.write_into(window);
  Status<DecodeError> adjusted = apply_checksum_adjustment(sfnt, out);
  if (!adjusted) return Fail{std::move(adjusted).error()};
  return out;
}

Result<ByteBuffer, DecodeError> guarded_pipeline(std::span<const uint8_t> input, OutputMemory* memory) noexcept {
  try {
    return run_pipeline(input, memory);
  } catch (const std::bad_alloc&) {
    return Fail{Error::OutOfMemory};
  } catch (const std::length_error&) {
    return Fail{Error::OutOfMemory};
  }
}

}  // namespace

Result<ByteBuffer, DecodeError> decode_woff2(std::span<const uint8_t> input) noexcept {
  return guarded_pipeline(input, nullptr);
}

Result<ByteBuffer, DecodeError> decode_woff2(std::span<const uint8_t> input, OutputMemory& memory) noexcept {
  return guarded_pipeline(input, &memory);
}

}  // namespace unwoff2
