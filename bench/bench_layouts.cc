// bench_layouts [--quality Q] FILE...: the size of the WOFF2 file that
// encode_woff2 writes, and of the ones that each way of laying out a font
// gives, for choosing among them by measurement (bench/sizes.js drives it).
// A WOFF2 file is decoded first, and its own size and glyf transform are
// printed beside ours; any other file is encoded as it is. One JSON line a
// file: encode_woff2's file size, glyf transform and block size, and the
// file sizes of every layout (glyf and hmtx transformed or not, each table
// order) in font and generic mode, and of the first one with other windows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "decode/decode_woff2.h"
#include "encode/encode_stages.h"
#include "encode/encode_woff2.h"
#include "woff2/block_compressor.h"
#include "woff2/table_directory.h"
#include "woff2/woff2_header.h"

namespace {

using namespace unwoff2;

// The transform version of the glyf entry of a WOFF2 file, or -1 without one.
int glyf_transform(std::span<const uint8_t> woff2) {
  ByteReader r(woff2);
  Result<Woff2Header, DecodeError> header = read_header(r);
  if (!header) return -1;
  Result<TableDirectory, DecodeError> directory = read_table_directory(r, header->num_tables);
  if (!directory) return -1;
  for (const TableDirectoryEntry& e : directory->entries) {
    if (e.tag == tags::kGlyf) return e.transformed ? 0 : 3;
  }
  return -1;
}

struct Encoded {
  ByteBuffer file;
  size_t block_size = 0;
};

// The WOFF2 file of one layout, mode and window (brotli_window_bits' plus
// lgwin_change, or 24 for 24).
std::optional<Encoded> encode_with(std::span<const uint8_t> font, const Woff2Layout& layout, BrotliMode mode,
                                   int lgwin_change, int quality) {
  Result<PreparedWoff2, Error> p = build_woff2_parts(font, layout);
  if (!p) return std::nullopt;
  const int spanning = brotli_window_bits(p->block.size());
  const int lgwin = lgwin_change == 24 ? 24 : std::clamp(spanning + lgwin_change, 10, 24);
  Result<ByteBuffer, Error> c = compress_block(p->block.bytes(), quality, mode, lgwin);
  if (!c) return std::nullopt;
  Result<ByteBuffer, Error> w = assemble_woff2_file(*p, c->bytes());
  if (!w) return std::nullopt;
  return Encoded{std::move(*w), p->block.size()};
}

}  // namespace

int main(int argc, char** argv) {
  int quality = 11;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--quality") {
    quality = std::stoi(argv[2]);
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: bench_layouts [--quality Q] FILE...\n");
    return 2;
  }
  const char* kOrderNames[] = {"F", "O", "R"};  // FieldsFirst, Recommended (OpenType's), Records
  for (int a = first; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line = "{\"file\":\"" + std::string(argv[a]) + "\"";
    std::vector<uint8_t> font = file;
    if (file.size() >= 4 && file[0] == 'w' && file[1] == 'O' && file[2] == 'F' && file[3] == '2') {
      Result<ByteBuffer, DecodeError> decoded = decode_woff2(file);
      if (!decoded) {
        std::printf("%s,\"error\":\"%s\"}\n", line.c_str(), decoded.error().display_text().c_str());
        continue;
      }
      font.assign(decoded->bytes().begin(), decoded->bytes().end());
      line += ",\"shipped\":" + std::to_string(file.size());
      line += ",\"shipped_glyf\":" + std::to_string(glyf_transform(file));
    }
    Result<ByteBuffer, Error> ours = encode_woff2(font, EncodeOptions{quality});
    Result<PreparedWoff2, Error> prepared = build_woff2_parts(font);
    if (!ours || !prepared) {
      const std::string why(text(ours ? prepared.error() : ours.error()));
      std::printf("%s,\"error\":\"%s\"}\n", line.c_str(), why.c_str());
      continue;
    }
    line += ",\"font\":" + std::to_string(font.size()) + ",\"block\":" + std::to_string(prepared->block.size()) +
            ",\"encode\":" + std::to_string(ours->size()) +
            ",\"ours_glyf\":" + std::to_string(glyf_transform(ours->bytes())) + ",\"sizes\":{";
    bool first_size = true;
    auto add = [&](const std::string& name, const Woff2Layout& layout, BrotliMode mode, int lgwin_change) {
      const std::optional<Encoded> e = encode_with(font, layout, mode, lgwin_change, quality);
      if (!first_size) line += ",";
      line += "\"" + name + "\":";
      line += e ? std::to_string(e->file.size()) : "null";
      first_size = false;
    };
    for (int g = 1; g >= 0; --g) {
      for (int h = 1; h >= 0; --h) {
        for (int o = 0; o < 3; ++o) {
          const Woff2Layout layout{g == 1, h == 1, static_cast<TableOrder>(o)};
          std::string name = "g";
          name += std::to_string(g);
          name += "h";
          name += std::to_string(h);
          name += kOrderNames[o];
          add(name + "-font", layout, BrotliMode::Font, 0);
          add(name + "-generic", layout, BrotliMode::Generic, 0);
        }
      }
    }
    add("g1h1F-font-w-1", Woff2Layout{}, BrotliMode::Font, -1);
    add("g1h1F-font-w+1", Woff2Layout{}, BrotliMode::Font, 1);
    add("g1h1F-font-w24", Woff2Layout{}, BrotliMode::Font, 24);
    std::printf("%s}}\n", line.c_str());
    std::fflush(stdout);
  }
  return 0;
}
