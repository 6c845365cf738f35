// Writing the parts of a WOFF2 file: its variable-length numbers, the
// header, the table directory and the collection directory. The reading
// side of each is beside it (byte_reader.h, table_directory/,
// collection_directory/); the field names are the format's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/byte_buffer.h"
#include "base/tag.h"

namespace unwoff2 {

void put_u8(ByteBuffer& out, uint8_t v);
void put_u16(ByteBuffer& out, uint16_t v);
void put_u32(ByteBuffer& out, uint32_t v);
void put_tag(ByteBuffer& out, Tag t);

// UIntBase128 in its shortest form: no leading 0x80 byte.
void put_uint_base128(ByteBuffer& out, uint32_t v);
// 255UInt16 in its shortest form, one form for each value.
void put_255_uint16(ByteBuffer& out, uint16_t v);

// Bytes taken by put_255_uint16(v).
constexpr uint32_t size_of_255_uint16(uint16_t v) { return v < 253 ? 1 : v < 762 ? 2 : 3; }

// The header fields that the encoder sets; the reserved field, the
// metadata and the private block are written as zeros (none is produced).
struct Woff2HeaderFields {
  Tag flavor;                          // 00 01 00 00, "OTTO" or "ttcf"
  uint32_t length = 0;                 // the whole WOFF2 file
  uint16_t num_tables = 0;             // entries in the table directory
  uint32_t total_sfnt_size = 0;        // totalSfntSize
  uint32_t total_compressed_size = 0;  // the Brotli stream
  uint16_t major_version = 0;          // majorVersion: the font's own version, taken from head
  uint16_t minor_version = 0;
};
void put_woff2_header(ByteBuffer& out, const Woff2HeaderFields& h);

// One table directory entry as it is written.
struct Woff2TableEntry {
  Tag tag;
  uint8_t transform_version = 0;           // 0 (null) for most tables; 3 is null for glyf and loca
  uint32_t orig_length = 0;                // origLength
  std::optional<uint32_t> transform_length;  // present exactly when a non-null transform was applied
};
void put_table_directory_entry(ByteBuffer& out, const Woff2TableEntry& e);

struct Woff2CollectionFont {
  Tag flavor;                     // the font's sfnt version
  std::vector<uint16_t> indices;  // its tables, as indices into the table directory
};
// The CollectionHeader and a CollectionFontEntry for each font.
void put_collection_directory(ByteBuffer& out, uint32_t version, const std::vector<Woff2CollectionFont>& fonts);

}  // namespace unwoff2
