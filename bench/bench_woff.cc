// bench_woff: WOFF 1.0 in the core, for bench/run.js.
//
//   bench_woff decode PAIRS FILE...
//     decode_woff against inflating the file's tables alone with the same
//     library (libdeflate, one decompressor, into one buffer of the font's
//     size), call by call in turns (which goes first alternates), PAIRS
//     pairs per file. One JSON line per file with each pair's two times.
//   bench_woff encode QUALITY FILE...
//     each WOFF (or WOFF2) file decoded, then encoded to WOFF 1.0 at
//     QUALITY, once: one JSON line per file with the shipped size, the
//     encoded size and the encoding's time.
#include <libdeflate.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/decode_font.h"
#include "decode/decode_woff.h"
#include "encode/encode_woff.h"
#include "woff/woff_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t) { return std::chrono::duration<double, std::nano>(Clock::now() - t).count(); }

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int decode_pairs(int pairs, int argc, char** argv) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (int a = 3; a < argc; ++a) {
    const std::vector<uint8_t> file = read_file(argv[a]);
    auto woff = unwoff2::read_woff_file(file);
    if (!woff) {
      std::fprintf(stderr, "%s: %s\n", argv[a], woff.error().display_text().c_str());
      return 1;
    }
    std::vector<uint8_t> scratch(woff->header.total_sfnt_size);
    size_t output = 0;
    auto decode = [&] {
      auto out = unwoff2::decode_woff(file);
      output = out ? out->size() : 0;
    };
    auto inflate_alone = [&] {
      size_t at = 0;
      for (const unwoff2::WoffTableEntry& e : woff->entries) {
        if (e.compressed()) {
          size_t n = 0;
          libdeflate_zlib_decompress(d, file.data() + e.offset, e.comp_length, scratch.data() + at, e.orig_length, &n);
        }
        at += e.orig_length;
      }
    };
    std::string line = "{\"file\":\"" + std::string(argv[a]) + "\",\"pairs\":[";
    for (int i = 0; i < pairs; ++i) {
      double t_decode = 0, t_inflate = 0;
      for (int k = 0; k < 2; ++k) {
        const bool decode_now = (k == 0) == (i % 2 == 0);
        const auto t = Clock::now();
        decode_now ? decode() : inflate_alone();
        (decode_now ? t_decode : t_inflate) = ns_since(t);
      }
      char pair[96];
      std::snprintf(pair, sizeof pair, "%s[%.0f,%.0f]", i ? "," : "", t_decode, t_inflate);
      line += pair;
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, "],\"input\":%zu,\"output\":%zu}", file.size(), output);
    line += tail;
    std::puts(line.c_str());
  }
  libdeflate_free_decompressor(d);
  return 0;
}

int encode_sizes(int quality, int argc, char** argv) {
  for (int a = 3; a < argc; ++a) {
    const std::vector<uint8_t> file = read_file(argv[a]);
    auto font = unwoff2::decode_font(file);
    if (!font) {
      std::fprintf(stderr, "%s: %s\n", argv[a], font.error().display_text().c_str());
      return 1;
    }
    const auto t = Clock::now();
    auto woff = unwoff2::encode_woff(font->bytes(), {quality});
    const double ns = ns_since(t);
    if (!woff) {
      std::fprintf(stderr, "%s: %s\n", argv[a], std::string(unwoff2::text(woff.error())).c_str());
      return 1;
    }
    std::printf("{\"file\":\"%s\",\"shipped\":%zu,\"sfnt\":%zu,\"output\":%zu,\"ns\":%.0f}\n", argv[a], file.size(),
                font->size(), woff->size(), ns);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_woff decode PAIRS FILE... | bench_woff encode QUALITY FILE...\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int n = std::stoi(argv[2]);
  if (mode == "decode") return decode_pairs(n, argc, argv);
  if (mode == "encode") return encode_sizes(n, argc, argv);
  std::fprintf(stderr, "bench_woff: unknown mode %s\n", mode.c_str());
  return 2;
}
