// Unpacking speed: our table-driven UnpackEntry against zlib's inflate on the same
// payload (clip-like and picture-like bytes), zlib compressed at level 9; and on the
// default show's own packed entries against libdeflate (level 12) and zlib (level 9)
// decompressing the same unpacked bytes, timed side by side in one loop.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "assets/pack.h"
#include "assets/unpack.h"
#include "show_data.h"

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

// The show's packed entries, each with its unpacked bytes recompressed by the
// yardsticks.
struct ShowStreams {
  std::vector<std::vector<uint8_t>> packed, zlib9, deflate12;
  std::vector<size_t> unpackedSize;
  size_t unpackedTotal = 0, packedTotal = 0, zlibTotal = 0, deflateTotal = 0;
};

const ShowStreams& ShowPacked() {
  static const ShowStreams streams = [] {
    ShowStreams s;
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    for (const bench::StoredEntry& e : bench::ShowEntries()) {
      if (!e.packed) continue;
      size_t n = 0;
      uint8_t* out = UnpackEntry(e.stored.data(), e.stored.size(), &n, nullptr);
      if (!out) continue;
      uLongf zn = compressBound(uLong(n));
      std::vector<uint8_t> z(zn);
      compress2(z.data(), &zn, out, uLong(n), 9);
      z.resize(zn);
      std::vector<uint8_t> d(libdeflate_deflate_compress_bound(compressor, n));
      d.resize(libdeflate_deflate_compress(compressor, out, n, d.data(), d.size()));
      std::free(out);
      s.packed.push_back(e.stored);
      s.zlib9.push_back(std::move(z));
      s.deflate12.push_back(std::move(d));
      s.unpackedSize.push_back(n);
      s.unpackedTotal += n;
      s.packedTotal += e.stored.size();
      s.zlibTotal += s.zlib9.back().size();
      s.deflateTotal += s.deflate12.back().size();
    }
    libdeflate_free_compressor(compressor);
    return s;
  }();
  return streams;
}

// Every packed entry of the default show's archive, unpacked by UnpackEntry (the
// timed work, in CPU time), then decompressed by libdeflate and by zlib in the same iteration.
// Every decoder gets a fresh output buffer per entry, as UnpackEntry allocates one.
// x_libdeflate12 and x_zlib9 are our throughput over theirs (above 1: we are faster).
void BM_UnpackShow(benchmark::State& state) {
  const ShowStreams& s = ShowPacked();
  if (s.packed.empty()) {
    state.SkipWithError("no packed entries: build the default show (target default_show)");
    return;
  }
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  double ours = 0, deflate = 0, zlib = 0;
  for (auto _ : state) {
    const double t = bench::CpuSecondsOf([&] {
      for (const auto& p : s.packed) {
        size_t n = 0;
        uint8_t* out = UnpackEntry(p.data(), p.size(), &n, nullptr);
        benchmark::DoNotOptimize(out);
        std::free(out);
      }
    });
    state.SetIterationTime(t);
    ours += t;
    deflate += bench::CpuSecondsOf([&] {
      for (size_t k = 0; k < s.deflate12.size(); ++k) {
        auto* out = static_cast<uint8_t*>(std::malloc(s.unpackedSize[k]));
        size_t n = 0;
        libdeflate_result rc = libdeflate_deflate_decompress(decompressor, s.deflate12[k].data(),
                                                             s.deflate12[k].size(), out, s.unpackedSize[k], &n);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
        std::free(out);
      }
    });
    zlib += bench::CpuSecondsOf([&] {
      for (size_t k = 0; k < s.zlib9.size(); ++k) {
        auto* out = static_cast<uint8_t*>(std::malloc(s.unpackedSize[k]));
        uLongf n = uLongf(s.unpackedSize[k]);
        int rc = uncompress(out, &n, s.zlib9[k].data(), uLong(s.zlib9[k].size()));
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out);
        std::free(out);
      }
    });
  }
  libdeflate_free_decompressor(decompressor);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.unpackedTotal));
  state.counters["x_libdeflate12"] = deflate / ours;
  state.counters["x_zlib9"] = zlib / ours;
  state.counters["entries"] = double(s.packed.size());
  state.counters["unpacked_MB"] = double(s.unpackedTotal) / 1e6;
  state.counters["packed_ratio"] = double(s.packedTotal) / double(s.unpackedTotal);
  state.counters["deflate12_ratio"] = double(s.deflateTotal) / double(s.unpackedTotal);
  state.counters["zlib9_ratio"] = double(s.zlibTotal) / double(s.unpackedTotal);
}
BENCHMARK(BM_UnpackShow)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
