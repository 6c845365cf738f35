// bench_decode [benchmark flags] FILE.woff2...: Google Benchmark over the
// core. For each file, decode/NAME times decode_woff2 on the whole file and
// brotli/NAME times Brotli alone on the file's compressed block, with the
// same Brotli library, into an output buffer of the block's size allocated
// once beforehand: the floor that decoding cannot go below. block/NAME, the
// core's own block decompression, splits the difference between the two
// into Brotli as the core drives it and the table assembly.
//
// bench_decode --memory FILE.woff2... instead prints one JSON line per file
// with its sizes and the peak heap of one decode_woff2 call and of Brotli
// alone, counted by the malloc family below. bench/run.js drives both.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decode/decode_woff2.h"
#include "woff2/compressed_block.h"

// ---------------------------------------------------------------------------
// Heap counting. The malloc family is replaced for the whole process and
// forwards to glibc's own allocator; while counting is on, it keeps the bytes
// in use (as malloc_usable_size reports them) and their high-water mark.
// operator new, Brotli and ByteBuffer all allocate through it.

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace heap {

std::atomic<bool> counting{false};
std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};

void raise_peak(int64_t candidate) {
  int64_t seen = peak.load(std::memory_order_relaxed);
  while (candidate > seen && !peak.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
  }
}

void* added(void* p) {
  if (p != nullptr && counting.load(std::memory_order_relaxed)) {
    const auto n = static_cast<int64_t>(malloc_usable_size(p));
    raise_peak(live.fetch_add(n, std::memory_order_relaxed) + n);
  }
  return p;
}

void removed(void* p) {
  if (p != nullptr && counting.load(std::memory_order_relaxed)) {
    live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
}

// The bytes in use at most while f runs, beyond those in use when it starts.
template <class F>
int64_t peak_of(F&& f) {
  live.store(0);
  peak.store(0);
  counting.store(true);
  f();
  counting.store(false);
  return peak.load();
}

}  // namespace heap

extern "C" {

void* malloc(size_t size) noexcept { return heap::added(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) noexcept { return heap::added(__libc_calloc(count, size)); }
void free(void* p) noexcept {
  heap::removed(p);
  __libc_free(p);
}
void* realloc(void* p, size_t size) noexcept {
  if (!heap::counting.load(std::memory_order_relaxed)) return __libc_realloc(p, size);
  const auto before = static_cast<int64_t>(p != nullptr ? malloc_usable_size(p) : 0);
  void* q = __libc_realloc(p, size);
  if (q == nullptr) {
    // Size 0 frees p; any other failure leaves it as it was.
    if (size == 0) heap::live.fetch_sub(before, std::memory_order_relaxed);
    return q;
  }
  const auto after = static_cast<int64_t>(malloc_usable_size(q));
  // A moved block is copied while both exist.
  if (q != p) heap::raise_peak(heap::live.load(std::memory_order_relaxed) + after);
  heap::raise_peak(heap::live.fetch_add(after - before, std::memory_order_relaxed) + after - before);
  return q;
}
void* memalign(size_t alignment, size_t size) noexcept { return heap::added(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return heap::added(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  void* p = heap::added(__libc_memalign(alignment, size));
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The few fields of a WOFF2 file that locate its compressed block.

namespace {

struct Font {
  std::string name;
  std::vector<uint8_t> file;
  size_t block_offset = 0;
  size_t block_size = 0;     // totalCompressedSize
  uint64_t total_length = 0;  // the decompressed block, from the table directory
};

class Walker {
 public:
  explicit Walker(const std::vector<uint8_t>& b) : b_(b) {}
  size_t pos() const { return pos_; }
  std::optional<uint32_t> u8() {
    if (pos_ >= b_.size()) return std::nullopt;
    return b_[pos_++];
  }
  std::optional<uint32_t> be(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      std::optional<uint32_t> b = u8();
      if (!b) return std::nullopt;
      v = v << 8 | *b;
    }
    return v;
  }
  std::optional<uint32_t> base128() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      std::optional<uint32_t> b = u8();
      if (!b) return std::nullopt;
      v = v << 7 | (*b & 0x7F);
      if ((*b & 0x80) == 0) return v;
    }
    return std::nullopt;
  }
  std::optional<uint32_t> uint255() {
    std::optional<uint32_t> code = u8();
    if (!code) return std::nullopt;
    if (*code == 253) return be(2);
    if (*code == 254 || *code == 255) {
      std::optional<uint32_t> b = u8();
      if (!b) return std::nullopt;
      return (*code == 254 ? 506 : 253) + *b;
    }
    return code;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

constexpr uint32_t kFlavorCollection = 0x74746366;  // 'ttcf'
constexpr uint32_t kGlyfIndex = 10, kLocaIndex = 11;  // in the known-tag table

bool locate_block(Font& f) {
  Walker w(f.file);
  if (w.be(4) != 0x774F4632) return false;  // 'wOF2'
  std::optional<uint32_t> flavor = w.be(4);
  w.be(4);
  std::optional<uint32_t> num_tables = w.be(2);
  w.be(2);
  w.be(4);
  std::optional<uint32_t> compressed = w.be(4);
  for (int i = 0; i < 12; ++i) w.be(2);  // versions, metadata and private block
  if (!flavor || !num_tables || !compressed) return false;
  for (uint32_t t = 0; t < *num_tables; ++t) {
    std::optional<uint32_t> flags = w.u8();
    if (!flags) return false;
    const uint32_t index = *flags & 0x3F, version = *flags >> 6;
    if (index == 0x3F && !w.be(4)) return false;
    std::optional<uint32_t> length = w.base128();
    if (!length) return false;
    const bool glyf_or_loca = index == kGlyfIndex || index == kLocaIndex;
    if (glyf_or_loca ? version == 0 : version != 0) {
      length = w.base128();
      if (!length) return false;
    }
    f.total_length += *length;
  }
  if (*flavor == kFlavorCollection) {
    w.be(4);
    std::optional<uint32_t> num_fonts = w.uint255();
    if (!num_fonts) return false;
    for (uint32_t i = 0; i < *num_fonts; ++i) {
      std::optional<uint32_t> n = w.uint255();
      if (!n || !w.be(4)) return false;
      for (uint32_t k = 0; k < *n; ++k) {
        if (!w.uint255()) return false;
      }
    }
  }
  f.block_offset = w.pos();
  f.block_size = *compressed;
  return f.block_offset + f.block_size <= f.file.size();
}

std::string base_name(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::string ext = ".woff2";
  if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
    name.resize(name.size() - ext.size());
  }
  return name;
}

std::optional<Font> load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Font f;
  f.name = base_name(path);
  f.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!locate_block(f)) return std::nullopt;
  return f;
}

// Brotli alone: the block into `out`, which has the block's size. True when
// the stream yields exactly that.
bool brotli_alone(const Font& f, std::vector<uint8_t>& out) {
  size_t size = out.size();
  return BrotliDecoderDecompress(f.block_size, f.file.data() + f.block_offset, &size, out.data()) ==
             BROTLI_DECODER_RESULT_SUCCESS &&
         size == out.size();
}

void bench_decode(benchmark::State& state, const Font* f) {
  for (auto _ : state) {
    auto out = unwoff2::decode_woff2(f->file);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f->total_length));
}

// The core's own block decompression, part by part, without the table assembly.
void bench_block(benchmark::State& state, const Font* f) {
  const std::span<const uint8_t> from = std::span<const uint8_t>(f->file).subspan(f->block_offset);
  for (auto _ : state) {
    unwoff2::BlockStream stream(from, static_cast<uint32_t>(f->total_length));
    for (;;) {
      auto part = stream.next();
      if (!part || part->empty()) break;
      benchmark::DoNotOptimize(part->data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f->total_length));
}

void bench_brotli(benchmark::State& state, const Font* f) {
  std::vector<uint8_t> out(f->total_length);
  for (auto _ : state) {
    bool ok = brotli_alone(*f, out);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f->total_length));
}

// decode_woff2 and Brotli alone call by call, in turns (each going first
// every other time, twice an iteration), so that both see the machine in
// the same state however its speed drifts. Reports the median time of
// each, and the median of the ratios of the two calls of each turn.
void bench_pair(benchmark::State& state, const Font* f) {
  std::vector<uint8_t> out(f->total_length);
  std::vector<double> decode_ns, brotli_ns, ratios;
  auto time_ns = [](auto&& call) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  };
  auto decode = [&] {
    auto decoded = unwoff2::decode_woff2(f->file);
    benchmark::DoNotOptimize(decoded);
  };
  auto brotli = [&] {
    bool ok = brotli_alone(*f, out);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  };
  // One untimed turn first, and both orders in every iteration: a
  // repetition of a large font may run a single iteration, whose first
  // calls would meet what the benchmark before left (cold caches, and a
  // heap that has handed its free memory back, so that decode's output
  // takes fresh pages where Brotli's buffer was touched beforehand).
  decode();
  brotli();
  for (auto _ : state) {
    for (const bool decode_first : {true, false}) {
      double d, b;
      if (decode_first) {
        d = time_ns(decode);
        b = time_ns(brotli);
      } else {
        b = time_ns(brotli);
        d = time_ns(decode);
      }
      decode_ns.push_back(d);
      brotli_ns.push_back(b);
      ratios.push_back(d / b);
    }
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  state.counters["decode_ns"] = median(decode_ns);
  state.counters["brotli_ns"] = median(brotli_ns);
  state.counters["ratio"] = median(ratios);
}

// The heap peak of one call of f, made in a thread of its own: the core
// keeps a thread's last decompressed block for the thread's next call, and
// a peak taken on a thread that holds one would not count it.
template <class F>
int64_t fresh_thread_peak(F&& f) {
  int64_t peak = 0;
  std::thread([&] { peak = heap::peak_of(f); }).join();
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool memory = false;
  std::vector<Font> fonts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--memory") {
      memory = true;
      continue;
    }
    std::optional<Font> f = load(arg);
    if (!f) {
      std::fprintf(stderr, "%s: cannot read or not a WOFF2 file\n", arg.c_str());
      return 1;
    }
    fonts.push_back(std::move(*f));
  }
  if (fonts.empty()) {
    std::fprintf(stderr, "usage: %s [--memory] [--benchmark_...] FILE.woff2...\n", argv[0]);
    return 2;
  }

  // Both sides must succeed, or their times mean nothing.
  for (const Font& f : fonts) {
    std::vector<uint8_t> block(f.total_length);
    if (!brotli_alone(f, block)) {
      std::fprintf(stderr, "%s: the block does not decompress to its %llu bytes\n", f.name.c_str(),
                   static_cast<unsigned long long>(f.total_length));
      return 1;
    }
    auto out = unwoff2::decode_woff2(f.file);
    if (!out) {
      std::fprintf(stderr, "%s: %s\n", f.name.c_str(), out.error().display_text().c_str());
      return 1;
    }
  }

  if (memory) {
    for (const Font& f : fonts) {
      size_t output = 0;
      const int64_t decode_peak = fresh_thread_peak([&] {
        auto out = unwoff2::decode_woff2(f.file);
        output = out ? out->size() : 0;
      });
      std::vector<uint8_t> block(f.total_length);
      const int64_t brotli_peak = fresh_thread_peak([&] { brotli_alone(f, block); });
      std::printf(
          "{\"name\":\"%s\",\"input\":%zu,\"block_offset\":%zu,\"compressed\":%zu,\"block\":%llu,"
          "\"output\":%zu,\"decode_peak\":%lld,\"brotli_peak\":%lld}\n",
          f.name.c_str(), f.file.size(), f.block_offset, f.block_size,
          static_cast<unsigned long long>(f.total_length), output, static_cast<long long>(decode_peak),
          static_cast<long long>(brotli_peak));
    }
    return 0;
  }

  for (const Font& f : fonts) {
    benchmark::RegisterBenchmark(("decode/" + f.name).c_str(), bench_decode, &f);
    benchmark::RegisterBenchmark(("block/" + f.name).c_str(), bench_block, &f);
    benchmark::RegisterBenchmark(("brotli/" + f.name).c_str(), bench_brotli, &f);
    benchmark::RegisterBenchmark(("pair/" + f.name).c_str(), bench_pair, &f);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
