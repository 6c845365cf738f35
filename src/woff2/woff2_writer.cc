/*
 * Appends the parts of a WOFF2 file to a growing buffer, building the larger parts from the small
 * number writers. Nothing is patched afterwards, so lengths and counts must be final when passed
 * in. The header goes first, then one entry per table, then a collection's directory.
 */
#include "woff2/woff2_writer.h"

#include "base/big_endian.h"
#include "woff2/table_directory.h"
#include "woff2/woff2_header.h"

namespace unwoff2 {

void put_u8(ByteBuffer& out, uint8_t v) { out.push_back(v); }
void put_u16(ByteBuffer& out, uint16_t v) { store_u16(out.grow_uninitialized(2), v); }
void put_u32(ByteBuffer& out, uint32_t v) { store_u32(out.grow_uninitialized(4), v); }
void put_tag(ByteBuffer& out, Tag t) { out.append(t.bytes.data(), t.bytes.size()); }

// Splits v into 7-bit groups, lowest first, and emits them in reverse: 300 gives 44 and 2, written
// as 0x82 0x2C.
void put_uint_base128(ByteBuffer& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  // Runs at least once, so zero still yields a byte; 32 bits fill at most five groups.
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void put_255_uint16(ByteBuffer& out, uint16_t v) {
  constexpr uint8_t kOneMoreByteCode1 = 255;  // 253 + the next byte
  constexpr uint8_t kOneMoreByteCode2 = 254;  // 506 + the next byte
  constexpr uint8_t kWordCode = 253;          // the next two bytes
  constexpr uint16_t kLowestUCode = 253;
  if (v < kLowestUCode) {
    out.push_back(static_cast<uint8_t>(v));
  } else if (v < 2 * kLowestUCode) {
    out.push_back(kOneMoreByteCode1);
    out.push_back(static_cast<uint8_t>(v - kLowestUCode));
  } else if (v < 2 * kLowestUCode + 256) {
    // Code 255 could reach 508, but values from 506 take this form, which keeps the encoding
    // unique: 506 becomes 254, 0.
    out.push_back(kOneMoreByteCode2);
    out.push_back(static_cast<uint8_t>(v - 2 * kLowestUCode));
  } else {
    out.push_back(kWordCode);
    put_u16(out, v);
  }
}

void put_woff2_header(ByteBuffer& out, const Woff2HeaderFields& h) {
  put_tag(out, kWoff2Signature);
  put_tag(out, h.flavor);
  put_u32(out, h.length);
  put_u16(out, h.num_tables);
  put_u16(out, 0);  // reserved
  put_u32(out, h.total_sfnt_size);
  put_u32(out, h.total_compressed_size);
  put_u16(out, h.major_version);
  put_u16(out, h.minor_version);
  put_u32(out, 0);  // metaOffset
  put_u32(out, 0);  // metaLength
  put_u32(out, 0);  // metaOrigLength
  put_u32(out, 0);  // privOffset
  put_u32(out, 0);  // privLength
}

void put_table_directory_entry(ByteBuffer& out, const Woff2TableEntry& e) {
  const uint8_t index = known_tag_index(e.tag);
  out.push_back(static_cast<uint8_t>(e.transform_version << 6 | index));
  if (index == kExplicitTagIndex) put_tag(out, e.tag);
  put_uint_base128(out, e.orig_length);
  // The reader infers this number's presence from tag and version, so a mismatch would shift every
  // later entry.
  if (e.transform_length) put_uint_base128(out, *e.transform_length);
}

void put_collection_directory(ByteBuffer& out, uint32_t version, const std::vector<Woff2CollectionFont>& fonts) {
  put_u32(out, version);
  // Counts are narrowed to 16 bits, so neither may exceed 65535.
  put_255_uint16(out, static_cast<uint16_t>(fonts.size()));
  for (const Woff2CollectionFont& f : fonts) {
    put_255_uint16(out, static_cast<uint16_t>(f.indices.size()));
    put_tag(out, f.flavor);
    for (uint16_t i : f.indices) put_255_uint16(out, i);
  }
}

}  // namespace unwoff2
