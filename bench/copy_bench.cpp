// A plain copy of one 640x480 frame, the yardstick other figures are quoted against.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/bitmap.h"

static void BM_CopyFrame(benchmark::State& state) {
  std::vector<uint32_t> src(kFramePixels, 0x123456), dst(kFramePixels);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kFrameBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_CopyFrame);
