// Hand-built test inputs: a byte builder whose calls name the fields they
// write, a Brotli encoder for compressed blocks, and a WOFF2 container writer.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/big_endian.h"
#include "woff2/table_directory.h"

namespace unwoff2::test {

using Bytes = std::vector<uint8_t>;

class Builder {
 public:
  Builder& u8(uint8_t v) { b_.push_back(v); return *this; }
  Builder& u16(uint16_t v) { u8(static_cast<uint8_t>(v >> 8)); return u8(static_cast<uint8_t>(v)); }
  Builder& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  Builder& u32(uint32_t v) { u16(static_cast<uint16_t>(v >> 16)); return u16(static_cast<uint16_t>(v)); }
  Builder& tag(const char (&t)[5]) { for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(t[i])); return *this; }
  Builder& tag(Tag t) { for (uint8_t c : t.bytes) u8(c); return *this; }
  Builder& bytes(std::span<const uint8_t> s) { b_.insert(b_.end(), s.begin(), s.end()); return *this; }
  Builder& zeros(size_t n) { b_.insert(b_.end(), n, 0); return *this; }
  // UIntBase128, shortest form.
  Builder& base128(uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do { groups[n++] = v & 0x7F; v >>= 7; } while (v != 0);
    while (n > 1) u8(static_cast<uint8_t>(groups[--n] | 0x80));
    return u8(groups[0]);
  }
  // 255UInt16, shortest form.
  Builder& u255(uint16_t v) {
    if (v < 253) return u8(static_cast<uint8_t>(v));
    if (v < 506) return u8(255).u8(static_cast<uint8_t>(v - 253));
    if (v < 762) return u8(254).u8(static_cast<uint8_t>(v - 506));
    return u8(253).u16(v);
  }
  size_t size() const { return b_.size(); }
  Bytes& get() { return b_; }
  operator Bytes() const { return b_; }

 private:
  Bytes b_;
};

inline Bytes brotli(std::span<const uint8_t> data, int quality = BROTLI_DEFAULT_QUALITY,
                    int window = BROTLI_DEFAULT_WINDOW) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = 16;
  Bytes out(size);
  if (!BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, data.size(),
                             data.data(), &size, out.data())) {
    return {};
  }
  out.resize(size);
  return out;
}

// One table directory entry and its stored bytes.
struct TableSpec {
  Tag tag;
  Bytes data;                     // what the decompressed block holds for it
  bool transformed = false;       // glyf/loca: version 0; others: version 1
  std::optional<uint8_t> version; // overrides the transform version
  std::optional<uint32_t> orig_length;
  bool explicit_tag = false;      // flags 63 and the four tag bytes
};

inline uint8_t known_tag_index(Tag t) {
  for (size_t i = 0; i < kKnownTags.size(); ++i)
    if (kKnownTags[i] == t) return static_cast<uint8_t>(i);
  return 63;
}

inline void write_directory_entry(Builder& b, const TableSpec& t) {
  const bool glyf_or_loca = t.tag == tags::kGlyf || t.tag == tags::kLoca;
  uint8_t version = t.version ? *t.version : glyf_or_loca ? (t.transformed ? 0 : 3) : (t.transformed ? 1 : 0);
  uint8_t index = t.explicit_tag ? 63 : test::known_tag_index(t.tag);
  b.u8(static_cast<uint8_t>(version << 6 | index));
  if (index == 63) b.tag(t.tag);
  bool transformed = glyf_or_loca ? version != 3 : version != 0;
  b.base128(t.orig_length ? *t.orig_length : static_cast<uint32_t>(t.data.size()));
  if (transformed) b.base128(static_cast<uint32_t>(t.data.size()));
}

struct Woff2Spec {
  Tag flavor = flavors::kTrueType;
  std::vector<TableSpec> tables;
  Bytes collection_directory;          // written after the table directory when not empty
  std::optional<Bytes> compressed;     // replaces the Brotli stream of the tables' data
  Bytes trailing;                      // after the compressed block
  uint32_t total_sfnt_size = 0;
  std::optional<uint16_t> num_tables;  // overrides the header's numTables
};

inline Bytes block_of(const std::vector<TableSpec>& tables) {
  Bytes block;
  for (const TableSpec& t : tables) block.insert(block.end(), t.data.begin(), t.data.end());
  return block;
}

inline Bytes build_woff2(const Woff2Spec& spec) {
  Builder dir;
  for (const TableSpec& t : spec.tables) write_directory_entry(dir, t);
  dir.bytes(spec.collection_directory);
  Bytes compressed = spec.compressed ? *spec.compressed : brotli(block_of(spec.tables));
  Builder b;
  b.tag("wOF2").tag(spec.flavor);
  b.u32(static_cast<uint32_t>(48 + dir.size() + compressed.size() + spec.trailing.size()));  // length
  b.u16(spec.num_tables ? *spec.num_tables : static_cast<uint16_t>(spec.tables.size()));
  b.u16(0);                                              // reserved
  b.u32(spec.total_sfnt_size);                           // totalSfntSize
  b.u32(static_cast<uint32_t>(compressed.size()));       // totalCompressedSize
  b.u16(1).u16(0);                                       // majorVersion, minorVersion
  b.u32(0).u32(0).u32(0).u32(0).u32(0);                  // meta and private blocks
  b.bytes(dir.get()).bytes(compressed).bytes(spec.trailing);
  return b;
}

// A head table of the usual 54 bytes; checkSumAdjustment (bytes 8 to 11) is
// deliberately non-zero so that tests see it cleared.
inline Bytes head_table(int16_t index_to_loc_format = 0) {
  Builder b;
  b.u32(0x00010000).u32(0x00010000);  // version, fontRevision
  b.u32(0xDEADBEEF);                  // checkSumAdjustment
  b.u32(0x5F0F3CF5);                  // magicNumber
  b.u16(0).u16(1000);                 // flags, unitsPerEm
  b.zeros(16);                        // created, modified
  b.i16(0).i16(0).i16(100).i16(100);  // xMin, yMin, xMax, yMax
  b.u16(0).u16(8).i16(2);             // macStyle, lowestRecPPEM, fontDirectionHint
  b.i16(index_to_loc_format).i16(0);  // indexToLocFormat, glyphDataFormat
  return b;
}

inline Bytes bytes_of(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

}  // namespace unwoff2::test
