// Writing a WOFF 1.0 file: the header, the table directory in ascending tag
// order, and the tables in the order given, each on a 4-byte boundary and
// padded with zeros. No metadata or private block is written.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "base/errors.h"
#include "base/result.h"
#include "base/tag.h"

namespace unwoff2 {

// One table as it goes into the file.
struct WoffTableOut {
  Tag tag;
  uint32_t orig_length = 0;
  uint32_t orig_checksum = 0;
  std::span<const uint8_t> data;  // the zlib stream, or the table itself when data.size() == orig_length
};

struct WoffHeaderOut {
  Tag flavor;
  uint32_t total_sfnt_size = 0;
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
};

// `tables` in the order in which their bytes follow the directory, with
// distinct tags. EncodedTooLarge when the file would pass 4 GiB.
Result<ByteBuffer, Error> write_woff_file(const WoffHeaderOut& header, std::span<const WoffTableOut> tables);

}  // namespace unwoff2
