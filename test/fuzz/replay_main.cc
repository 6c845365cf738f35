// A main() for a libFuzzer target where libFuzzer is not at hand, as in a
// cross build run under qemu-user: it runs the target on every file named
// (a directory: every file in it) and on `--mutations N` random mutations of
// each (bytes changed, inserted, dropped or copied from elsewhere in the
// input, a few at a time). The target aborts on a finding, so a run that
// ends with status 0 found nothing; it prints what it ran.
//
//   glyf_replay [--mutations N] [--seed S] FILE_OR_DIR...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void mutate(std::vector<uint8_t>& b, std::mt19937_64& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    const size_t at = b.empty() ? 0 : random() % b.size();
    switch (random() % 5) {
      case 0:  // a byte changed
        if (!b.empty()) b[at] = static_cast<uint8_t>(random());
        break;
      case 1:  // a bit flipped
        if (!b.empty()) b[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 2:  // a byte inserted
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
        break;
      case 3:  // a few bytes dropped
        if (!b.empty()) {
          const size_t n = std::min<size_t>(b.size() - at, 1 + random() % 8);
          b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      default:  // a few bytes copied from elsewhere in the input
        if (b.size() > 8) {
          const size_t from = random() % (b.size() - 4), n = 1 + random() % 4;
          for (size_t k = 0; k < n && at + k < b.size(); ++k) b[at + k] = b[from + k];
        }
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long mutations = 0;
  uint64_t seed = 1;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mutations" && i + 1 < argc) {
      mutations = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& e : std::filesystem::directory_iterator(arg)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
    } else {
      files.emplace_back(arg);
    }
  }
  std::mt19937_64 random(seed);
  uint64_t runs = 0;
  for (const auto& file : files) {
    const std::vector<uint8_t> input = read_file(file);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ++runs;
    for (long m = 0; m < mutations; ++m) {
      std::vector<uint8_t> b = input;
      mutate(b, random);
      LLVMFuzzerTestOneInput(b.data(), b.size());
      ++runs;
    }
  }
  std::printf("%zu inputs, %llu runs, nothing found\n", files.size(), static_cast<unsigned long long>(runs));
  return 0;
}
