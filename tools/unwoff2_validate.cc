// unwoff2-validate FILE...: the core's validate and strict decoding on their
// own, without Node.js. One JSON line per file: its problems, what strict
// decoding gives (the same bytes as decode, or its first fatal problem), and
// what decode gives. For the conformance runner on the native core and for
// reproducing a validation from the command line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/decode_woff2.h"
#include "inspect/with_brotli.h"

namespace {

std::string json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read\n", argv[i]);
      return 1;
    }
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line = "{\"file\":" + json(argv[i]) + ",\"problems\":[";
    const auto validated = unwoff2::validate_woff2(input);
    if (!validated) {
      std::fprintf(stderr, "%s: %s\n", argv[i], validated.error().display_text().c_str());
      return 1;
    }
    const unwoff2::Problems& problems = *validated;
    for (size_t p = 0; p < problems.size(); ++p) {
      line += (p ? "," : "") + std::string("{\"code\":") + json(problems[p].code) + ",\"message\":" +
              json(problems[p].message) + ",\"fatal\":" + (problems[p].fatal ? "true" : "false") + "}";
    }
    const auto decoded = unwoff2::decode_woff2(input);
    const auto strict = unwoff2::decode_woff2_strict(input);
    line += "],\"decode\":" + (decoded ? std::string("\"ok\"") : json(decoded.error().display_text()));
    if (strict) {
      const bool same = decoded && decoded->size() == strict->size() &&
                        std::equal(decoded->bytes().begin(), decoded->bytes().end(), strict->bytes().begin());
      line += std::string(",\"strict\":") + (same ? "\"same\"" : "\"different\"");
    } else if (strict.error().problem) {
      line += ",\"strict\":{\"conformance\":" + json(strict.error().problem->code) +
              ",\"message\":" + json(strict.error().problem->message) + "}";
    } else {
      line += ",\"strict\":{\"error\":" + json(strict.error().error->display_text()) + "}";
    }
    std::printf("%s}\n", line.c_str());
  }
  return 0;
}
