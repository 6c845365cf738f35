#include "inspect/woff2_layout.h"

#include <algorithm>
#include <string>

#include "base/big_endian.h"

namespace unwoff2 {

namespace {

constexpr uint64_t align4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

bool all_zero(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

bool overlap(uint64_t a, uint64_t a_end, uint64_t b, uint64_t b_end) { return a < b_end && b < a_end; }

void fatal(Problems& problems, const char* code, std::string message) {
  problems.push_back(Problem{code, std::move(message), true});
}
// A block out of its place or alignment, where no byte of the file is left
// over or claimed twice: the file is invalid, but the format does not ask
// user agents to refuse it.
void misplaced(Problems& problems, const char* code, std::string message) {
  problems.push_back(Problem{code, std::move(message), false});
}

std::string bytes_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

Woff2HeaderBlocks read_woff2_header_blocks(std::span<const uint8_t> header) {
  const uint8_t* p = header.data();
  Woff2HeaderBlocks h;
  h.length = load_u32_unchecked(p + 8);
  h.reserved = load_u16_unchecked(p + 14);
  h.total_sfnt_size = load_u32_unchecked(p + 16);
  h.total_compressed_size = load_u32_unchecked(p + 20);
  h.major_version = load_u16_unchecked(p + 24);
  h.minor_version = load_u16_unchecked(p + 26);
  h.meta_offset = load_u32_unchecked(p + 28);
  h.meta_length = load_u32_unchecked(p + 32);
  h.meta_orig_length = load_u32_unchecked(p + 36);
  h.priv_offset = load_u32_unchecked(p + 40);
  h.priv_length = load_u32_unchecked(p + 44);
  return h;
}

Woff2Ranges woff2_ranges(std::span<const uint8_t> input, const Woff2HeaderBlocks& h, uint64_t block_offset) {
  Woff2Ranges r;
  const uint64_t size = input.size();
  const uint64_t start = std::min(block_offset, size);
  const uint64_t end = std::min(block_offset + h.total_compressed_size, size);
  r.compressed_font_data = input.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
  r.metadata_present = h.meta_length != 0;
  r.metadata_inside = r.metadata_present && uint64_t{h.meta_offset} + h.meta_length <= size;
  if (r.metadata_inside) r.metadata = input.subspan(h.meta_offset, h.meta_length);
  r.private_present = h.priv_length != 0;
  r.private_inside = r.private_present && uint64_t{h.priv_offset} + h.priv_length <= size;
  if (r.private_inside) r.private_data = input.subspan(h.priv_offset, h.priv_length);
  return r;
}

void check_woff2_layout(std::span<const uint8_t> input, const Woff2HeaderBlocks& h, uint64_t block_offset,
                        Problems& problems) {
  const uint64_t size = input.size();
  const uint64_t font_end = block_offset + h.total_compressed_size;
  const bool meta = h.meta_length != 0;
  const bool priv = h.priv_length != 0;
  const uint64_t meta_end = uint64_t{h.meta_offset} + h.meta_length;
  const uint64_t priv_end = uint64_t{h.priv_offset} + h.priv_length;

  if (!meta && (h.meta_offset != 0 || h.meta_orig_length != 0)) {
    misplaced(problems, "conform-metadata-afterfonttable", "metaOffset or metaOrigLength is set, but metaLength is 0");
  }
  if (!priv && h.priv_offset != 0) {
    misplaced(problems, "conform-private-last", "privOffset is set, but privLength is 0");
  }

  bool outside = false;
  if (font_end > size) {
    fatal(problems, "conform-overlap-reject", "The compressed font data run past the end of the file");
    outside = true;
  }
  if (meta && meta_end > size) {
    // A metadata block written right behind the font data, without the
    // padding that would bring it to its offset, ends the file early.
    if (h.meta_offset == align4(font_end) && font_end % 4 != 0 && font_end + h.meta_length == size && !priv) {
      misplaced(problems, "conform-metadata-padalign", "The metadata block follows the font data without padding");
    }
    fatal(problems, "conform-overlap-reject", "The metadata block runs past the end of the file");
    outside = true;
  }
  if (priv && priv_end > size) {
    fatal(problems, "conform-overlap-reject", "The private data block runs past the end of the file");
    outside = true;
  }
  // The header and the directories come first, the font data right after.
  if ((meta && overlap(h.meta_offset, meta_end, 0, font_end)) ||
      (priv && overlap(h.priv_offset, priv_end, 0, font_end)) ||
      (meta && priv && overlap(h.meta_offset, meta_end, h.priv_offset, priv_end))) {
    fatal(problems, "conform-overlap-reject", "Blocks of the file overlap");
    outside = true;
  }
  if (outside) return;

  // Each block where the one before it ends, after its padding. Neither
  // block overlaps the header, the directories, the font data or the other,
  // so each starts at or after the end of those before it.
  uint64_t cursor = font_end;
  if (meta) {
    if (priv && h.priv_offset < h.meta_offset) {
      misplaced(problems, "conform-metadata-afterfonttable", "The metadata block does not follow the font data");
      misplaced(problems, "conform-private-last", "The private data block comes before the metadata block");
      return;
    }
    if (h.meta_offset % 4 != 0) {
      misplaced(problems, "conform-metadata-padalign", "The metadata block does not start on a 4-byte boundary");
    } else if (h.meta_offset > align4(cursor)) {
      fatal(problems, "conform-noextraneous",
            bytes_text(h.meta_offset - cursor) + " between the compressed font data and the metadata block");
    } else if (!all_zero(input.subspan(static_cast<size_t>(cursor), static_cast<size_t>(h.meta_offset - cursor)))) {
      // Padding is null bytes; any other byte is extraneous data.
      fatal(problems, "conform-metadata-padalign", "The padding before the metadata block is not zero");
    }
    cursor = meta_end;
  }
  if (priv) {
    if (h.priv_offset % 4 != 0) {
      misplaced(problems, "conform-private-padalign", "The private data block does not start on a 4-byte boundary");
    } else if (h.priv_offset > align4(cursor)) {
      fatal(problems, "conform-noextraneous",
            bytes_text(h.priv_offset - cursor) + " between the block before and the private data block");
    } else if (!all_zero(input.subspan(static_cast<size_t>(cursor), static_cast<size_t>(h.priv_offset - cursor)))) {
      fatal(problems, "conform-private-padalign", "The padding before the private data block is not zero");
    }
    if (size > priv_end) {
      fatal(problems, "conform-noextraneous", bytes_text(size - priv_end) + " after the private data block");
      fatal(problems, "conform-private-end", "The private data block does not end the file");
    }
    return;
  }
  // The last block is followed by its padding at most: for the font data
  // the padding that any later block would need; for metadata, which ends
  // the file, none is wanted, but a user agent accepts it.
  const std::span<const uint8_t> tail = input.subspan(static_cast<size_t>(cursor));
  if (tail.empty()) return;
  const bool padding = cursor + tail.size() == align4(cursor) && all_zero(tail);
  if (!padding) {
    fatal(problems, "conform-noextraneous",
          bytes_text(tail.size()) + (meta ? " after the metadata block" : " after the compressed font data"));
  } else if (meta) {
    problems.push_back(Problem{"conform-metadata-noprivatepad", "The metadata block that ends the file is padded", false});
  }
}

}  // namespace unwoff2
