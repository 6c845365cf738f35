// bench_encode PAIRS FILE...: encode_woff2 at quality 11 against one pass
// of Brotli alone over the same block with the first candidate's settings
// (quality 11, its mode, the same window), with the same library, call by
// call in turns (which goes first alternates), PAIRS pairs per file; and
// after each pair the encoder's own work alone for one candidate
// (prepare_woff2 and assemble_woff2, everything but the compression), which
// is what encode adds to each pass. Prints one JSON line per file: the
// sizes, the number of candidates encode compresses (passes) and each
// pair's three times. bench/run.js drives it.
#include <brotli/encode.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encode/encode_choices.h"
#include "encode/encode_woff2.h"
#include "woff2/block_compressor.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_since(Clock::time_point t) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_encode PAIRS FILE...\n");
    return 2;
  }
  const int pairs = std::stoi(argv[1]);
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const unwoff2::EncodeCandidate& first = unwoff2::kEncodeCandidates[0];
    auto prepared = unwoff2::prepare_woff2(font, first.layout());
    if (!prepared) {
      std::fprintf(stderr, "%s: %s\n", argv[a], std::string(unwoff2::text(prepared.error())).c_str());
      return 1;
    }
    const std::span<const uint8_t> block = prepared->block.bytes();
    const int lgwin = unwoff2::brotli_window_bits(block.size());
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(block.size()));
    size_t woff2_size = 0, compressed_size = 0;
    auto brotli_alone = [&] {
      size_t size = out.size();
      const bool ok = BrotliEncoderCompress(11, lgwin, static_cast<BrotliEncoderMode>(first.mode), block.size(),
                                            block.data(), &size, out.data());
      compressed_size = ok ? size : 0;
    };
    auto encode = [&] {
      auto w = unwoff2::encode_woff2(font);
      woff2_size = w ? w->size() : 0;
    };
    auto stages = [&] {
      auto p = unwoff2::prepare_woff2(font, first.layout());
      if (p) {
        auto w = unwoff2::assemble_woff2(*p, std::span<const uint8_t>(out.data(), compressed_size));
        (void)w;
      }
    };
    std::string line = "{\"file\":\"" + std::string(argv[a]) + "\",\"pairs\":[";
    for (int i = 0; i < pairs; ++i) {
      double e = 0, b = 0;
      for (int k = 0; k < 2; ++k) {
        const bool encode_now = (k == 0) == (i % 2 == 0);
        const auto t = Clock::now();
        encode_now ? encode() : brotli_alone();
        (encode_now ? e : b) = ns_since(t);
      }
      const auto t = Clock::now();
      stages();
      const double own = ns_since(t);
      char pair[128];
      std::snprintf(pair, sizeof pair, "%s[%.0f,%.0f,%.0f]", i ? "," : "", e, b, own);
      line += pair;
    }
    char tail[192];
    std::snprintf(tail, sizeof tail,
                  "],\"input\":%zu,\"block\":%zu,\"compressed\":%zu,\"output\":%zu,\"lgwin\":%d,\"passes\":%zu}",
                  font.size(), block.size(), compressed_size, woff2_size, lgwin,
                  unwoff2::candidates_to_try(block.size()));
    line += tail;
    std::puts(line.c_str());
  }
  return 0;
}
