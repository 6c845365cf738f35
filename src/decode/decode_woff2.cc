#include "decode/decode_woff2.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "base/byte_reader.h"
#include "decode/decode_stages.h"
#include "woff2/compressed_block.h"

namespace unwoff2 {

namespace {

// Brotli between the stages; the block is freed once the font is built.
Result<ByteBuffer, DecodeError> run_pipeline(std::span<const uint8_t> input, OutputMemory* memory) {
  Result<Woff2Directories, DecodeError> directories = read_directories(input);
  if (!directories) return Fail{std::move(directories).error()};

  ByteReader reader(input.subspan(static_cast<size_t>(directories->block_offset)));
  Result<DecompressedBlock, DecodeError> block = decompress_block(reader, directories->directory.total_length);
  if (!block) return Fail{std::move(block).error()};

  return assemble_font(*directories, block->bytes(), memory);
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
