// Unpacking speed: our table-driven UnpackEntry against zlib's inflate on the same
// payload (clip-like and picture-like bytes), zlib compressed at level 9.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "assets/pack.h"
#include "assets/unpack.h"

namespace {

// A few MB resembling the show's assets: smooth 24-bit picture rows (gradients with
// noise), and clip-like data (small coefficients, many zeros, repeated blocks).
const std::vector<uint8_t>& Payload() {
  static const std::vector<uint8_t> payload = [] {
    std::vector<uint8_t> d;
    std::mt19937 rng(42);
    const int w = 640, h = 480;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int n = int(rng() % 5) - 2;
        d.push_back(uint8_t((x * 255 / w + n) & 0xFF));
        d.push_back(uint8_t((y * 255 / h + (x * y >> 10) + n) & 0xFF));
        d.push_back(uint8_t(((x + y) / 5 + n) & 0xFF));
      }
    std::vector<uint8_t> block(256);
    for (int b = 0; b < 8000; ++b) {
      if (b % 4 != 0) {
        for (auto& v : block) {
          unsigned r = rng() % 100;
          v = r < 70 ? 0 : r < 90 ? uint8_t(rng() % 8) : uint8_t(rng());
        }
      }
      d.insert(d.end(), block.begin(), block.end());
    }
    return d;
  }();
  return payload;
}

void BM_UnpackEntry(benchmark::State& state) {
  const auto& data = Payload();
  static const std::vector<uint8_t> packed = PackEntry(data.data(), data.size());
  for (auto _ : state) {
    size_t n = 0;
    uint8_t* out = UnpackEntry(packed.data(), packed.size(), &n, nullptr);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["packed_ratio"] = double(packed.size()) / double(data.size());
}
BENCHMARK(BM_UnpackEntry)->Unit(benchmark::kMillisecond);

void BM_UnpackEntryTreeWalk(benchmark::State& state) {
  const auto& data = Payload();
  static const std::vector<uint8_t> packed = PackEntry(data.data(), data.size());
  for (auto _ : state) {
    size_t n = 0;
    uint8_t* out = UnpackEntryTreeWalk(packed.data(), packed.size(), &n, nullptr);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_UnpackEntryTreeWalk)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
  const auto& data = Payload();
  static const std::vector<uint8_t> compressed = [&] {
    uLongf n = compressBound(uLong(data.size()));
    std::vector<uint8_t> c(n);
    compress2(c.data(), &n, data.data(), uLong(data.size()), 9);
    c.resize(n);
    return c;
  }();
  for (auto _ : state) {
    // Same allocation pattern as UnpackEntry: a fresh output buffer per call.
    auto* out = static_cast<uint8_t*>(std::malloc(data.size()));
    uLongf n = uLongf(data.size());
    int rc = uncompress(out, &n, compressed.data(), uLong(compressed.size()));
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["packed_ratio"] = double(compressed.size()) / double(data.size());
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

}  // namespace
