#include "woff2/woff2_header.h"

namespace unwoff2 {

Result<Woff2Header, DecodeError> read_header(ByteReader& reader) {
  if (reader.remaining() < kWoff2HeaderSize) return Fail{Error::TruncatedHeader};
  // All 48 bytes are present, so none of these reads can fail.
  Tag signature = reader.read_tag_unchecked();
  Woff2Header header;
  header.flavor = reader.read_tag_unchecked();
  (void)reader.read_u32();  // length: not checked against the input
  header.num_tables = reader.read_u16_unchecked();
  (void)reader.read_u16();  // reserved: any value is accepted
  (void)reader.read_u32();  // totalSfntSize: a hint only; the output is sized from what it holds
  (void)reader.read_u32();  // totalCompressedSize: the Brotli stream ends where it ends
  (void)reader.read_u16();  // majorVersion
  (void)reader.read_u16();  // minorVersion
  (void)reader.read_u32();  // metaOffset
  (void)reader.read_u32();  // metaLength
  (void)reader.read_u32();  // metaOrigLength
  (void)reader.read_u32();  // privOffset
  (void)reader.read_u32();  // privLength

  // The signature is tested first: a file wrong in both reports the signature.
  if (signature != kWoff2Signature) return Fail{Error::InvalidMagicWord};
  // Strict on purpose: the TrueType flavor spelled "true" is refused too.
  if (header.flavor != flavors::kTrueType && header.flavor != flavors::kCff &&
      header.flavor != flavors::kCollection) {
    return Fail{Error::InvalidFontFlavor};
  }
  return header;
}

}  // namespace unwoff2
