/*
 * Builds a WOFF 1.0 file in one buffer, in two passes over the tables. The first pass fixes each
 * offset and the total length, which the header needs before any table is written; the last one
 * appends the data. Both must use the same order and padding, or the directory would point at the
 * wrong bytes.
 */
#include "woff/woff_writer.h"

#include <algorithm>
#include <numeric>

#include "base/big_endian.h"
#include "sfnt/table_record.h"
#include "woff/woff_file.h"

namespace unwoff2 {

namespace {

uint8_t* put_u16(uint8_t* p, uint16_t v) {
  store_u16(p, v);
  return p + 2;
}
uint8_t* put_u32(uint8_t* p, uint32_t v) {
  store_u32(p, v);
  return p + 4;
}

}  // namespace

Result<ByteBuffer, Error> write_woff_file(const WoffHeaderOut& header, std::span<const WoffTableOut> tables) {
  const uint64_t directory_end = kWoffHeaderSize + kWoffEntrySize * tables.size();
  std::vector<uint32_t> offsets;
  offsets.reserve(tables.size());
  uint64_t end = directory_end;
  for (const WoffTableOut& t : tables) {
    offsets.push_back(static_cast<uint32_t>(end));
    end += padded(t.data.size());
    // Checked at each step, so the next table's offset fits the 32-bit cast above.
    if (end > UINT32_MAX) return Fail{Error::EncodedTooLarge};
  }
  // Every table is padded, the last one too: the file ends with its
  // padding.
  const uint32_t length = static_cast<uint32_t>(end);

  ByteBuffer out;
  out.reserve(length);
  // The area starts uninitialized, so the writes below must fill all of it: 44 bytes of header,
  // then 20 per table.
  uint8_t* p = out.grow_uninitialized(static_cast<size_t>(directory_end));
  std::copy(kWoffSignature.bytes.begin(), kWoffSignature.bytes.end(), p);
  std::copy(header.flavor.bytes.begin(), header.flavor.bytes.end(), p + 4);
  p = put_u32(p + 8, length);
  p = put_u16(p, static_cast<uint16_t>(tables.size()));
  p = put_u16(p, 0);  // reserved
  p = put_u32(p, header.total_sfnt_size);
  p = put_u16(p, header.major_version);
  p = put_u16(p, header.minor_version);
  for (int i = 0; i < 5; ++i) p = put_u32(p, 0);  // metaOffset, metaLength, metaOrigLength, privOffset, privLength

  // Indices are sorted, not tables, so that offsets[i] still matches tables[i]. Given glyf (10
  // bytes) and then cmap, the directory lists cmap at 96 before glyf at 84.
  std::vector<uint32_t> by_tag(tables.size());
  std::iota(by_tag.begin(), by_tag.end(), 0u);
  std::sort(by_tag.begin(), by_tag.end(), [&](uint32_t a, uint32_t b) { return tables[a].tag < tables[b].tag; });
  for (uint32_t i : by_tag) {
    const WoffTableOut& t = tables[i];
    std::copy(t.tag.bytes.begin(), t.tag.bytes.end(), p);
    p = put_u32(p + 4, offsets[i]);
    p = put_u32(p, static_cast<uint32_t>(t.data.size()));
    p = put_u32(p, t.orig_length);
    p = put_u32(p, t.orig_checksum);
  }
  for (const WoffTableOut& t : tables) {
    out.append(t.data);
    out.pad_to_4();
  }
  return out;
}

}  // namespace unwoff2
