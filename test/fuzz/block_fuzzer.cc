// libFuzzer target: the input is a table directory and a decompressed block,
// which the target compresses and wraps in a WOFF2 file before decoding it.
//
// A mutation of a real WOFF2 file almost always breaks its Brotli stream, so
// the decoder stops at decompression. Here the fuzzer edits the directory
// and the table bytes directly and every input reaches the table assembly
// and the glyf decoder. The input layout (block-input.js reads and writes
// the same one):
//
//   byte 0      options: bits 0-1 the flavor (0: 00 01 00 00, 1: "OTTO",
//               2: "ttcf", 3: "true", which the decoder refuses); bit 2:
//               Brotli quality 1 instead of 0; bit 3: Brotli's smallest
//               window (1 KiB), so that a block of more than 1 KiB is
//               decompressed into place, part by part
//   bytes 1-2   numTables, big-endian
//   bytes 3-4   D, the directory's length in bytes, big-endian
//   D bytes     the table directory, then for "ttcf" the collection directory
//   the rest    the decompressed block
//
// A D that runs past the input takes what there is. Inputs shorter than the
// five fixed bytes are ignored.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_decode.h"

namespace {

constexpr size_t kFixedBytes = 5;
constexpr size_t kWoff2HeaderSize = 48;
constexpr uint32_t kFlavors[4] = {0x00010000, 0x4F54544F /* OTTO */, 0x74746366 /* ttcf */, 0x74727565 /* true */};

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v >> 16));
  put16(b, static_cast<uint16_t>(v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kFixedBytes) return 0;
  const uint8_t options = data[0];
  const uint16_t num_tables = static_cast<uint16_t>(data[1] << 8 | data[2]);
  size_t directory_length = static_cast<size_t>(data[3] << 8 | data[4]);
  if (directory_length > size - kFixedBytes) directory_length = size - kFixedBytes;
  const uint8_t* directory = data + kFixedBytes;
  const uint8_t* block = directory + directory_length;
  const size_t block_length = size - kFixedBytes - directory_length;

  size_t compressed_length = BrotliEncoderMaxCompressedSize(block_length);
  if (compressed_length == 0) compressed_length = 16;  // room for the empty stream
  std::vector<uint8_t> compressed(compressed_length);
  const int quality = (options & 4) ? 1 : 0;
  const int window = (options & 8) ? BROTLI_MIN_WINDOW_BITS : BROTLI_DEFAULT_WINDOW;
  if (!BrotliEncoderCompress(quality, window, BROTLI_MODE_FONT, block_length, block,
                             &compressed_length, compressed.data())) {
    std::abort();  // the encoder has room for any input: a failure is a harness fault
  }
  compressed.resize(compressed_length);

  std::vector<uint8_t> woff2;
  const size_t body = kWoff2HeaderSize + directory_length + compressed_length;
  woff2.reserve(body + 3);
  put32(woff2, 0x774F4632);  // signature "wOF2"
  put32(woff2, kFlavors[options & 3]);
  put32(woff2, static_cast<uint32_t>((body + 3) & ~size_t{3}));  // length
  put16(woff2, num_tables);
  put16(woff2, 0);  // reserved
  put32(woff2, static_cast<uint32_t>(12 + 16 * size_t{num_tables} + block_length));  // totalSfntSize, a hint
  put32(woff2, static_cast<uint32_t>(compressed_length));  // totalCompressedSize
  put16(woff2, 1);  // majorVersion
  put16(woff2, 0);  // minorVersion
  for (int i = 0; i < 5; ++i) put32(woff2, 0);  // no metadata or private block
  woff2.insert(woff2.end(), directory, directory + directory_length);
  woff2.insert(woff2.end(), compressed.begin(), compressed.end());
  woff2.resize((woff2.size() + 3) & ~size_t{3}, 0);

  unwoff2::fuzz::decode_and_check(woff2);
  return 0;
}
